// Every byte value through the telnet codec both ways, with BINARY agreed and with BINARY
// refused by the server, against the stream rules of Debian's telnet server.
#include "platform/desktop/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char IAC = '\xff';

// Every byte value, and the runs that the line-end rules turn on.
std::string awkwardBytes() {
    std::string data;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
    }
    data += std::string("\r\n\r\0\r\r\n\n\xff\xff\r\xff\r\n", 14);
    data += '\r';  // a CR at the very end
    return data;
}

// What the server puts on the wire for its program's bytes: IAC doubled; outside binary a CR
// before an LF goes as it is and any other CR as CR NUL.
std::string serverSends(const std::string& data, bool binary) {
    std::string wire;
    for (std::size_t i = 0; i < data.size(); ++i) {
        wire += data[i];
        if (data[i] == IAC) wire += IAC;
        if (!binary && data[i] == '\r' && (i + 1 == data.size() || data[i + 1] != '\n'))
            wire += '\0';
    }
    return wire;
}

// What the server hands its program from our wire: IAC IAC is one 255; outside binary the NUL
// or LF after a CR is dropped.
std::string serverReceives(const std::string& wire, bool binary) {
    std::string data;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == IAC) {
            ++i;  // the doubled IAC (no negotiation follows the opening)
            data += IAC;
            continue;
        }
        data += wire[i];
        if (!binary && wire[i] == '\r' && i + 1 < wire.size() &&
            (wire[i + 1] == '\0' || wire[i + 1] == '\n'))
            ++i;
    }
    return data;
}

class TelnetCodecModes : public ::testing::TestWithParam<bool> {
  protected:
    TelnetCodecModes()
        : codec_([this](const char* b, size_t n) { wire_.append(b, n); },
                 [this](const char* b, size_t n) { terminal_.append(b, n); }) {
        codec_.open();
        const bool binary = GetParam();
        const char answer[] = {IAC, static_cast<char>(binary ? 251 : 252), 0,   // WILL / WONT
                               IAC, static_cast<char>(binary ? 253 : 254), 0};  // DO / DONT
        codec_.fromNetwork(answer, sizeof answer);
        wire_.clear();
    }
    platform::host::TelnetCodec codec_;
    std::string wire_;
    std::string terminal_;
};

TEST_P(TelnetCodecModes, EveryByteValueArrivesFromTheServer) {
    const std::string data = awkwardBytes();
    const std::string wire = serverSends(data, GetParam());
    // In small pieces, so that CR NUL and IAC IAC are cut apart too.
    for (std::size_t at = 0; at < wire.size(); at += 7) {
        codec_.fromNetwork(wire.data() + at, std::min<std::size_t>(7, wire.size() - at));
    }
    EXPECT_EQ(terminal_, data);
}

TEST_P(TelnetCodecModes, EveryByteValueReachesTheServer) {
    const std::string data = awkwardBytes();
    for (std::size_t at = 0; at < data.size(); at += 5) {
        codec_.fromTerminal(data.data() + at, std::min<std::size_t>(5, data.size() - at));
    }
    EXPECT_EQ(serverReceives(wire_, GetParam()), data);
}

INSTANTIATE_TEST_SUITE_P(BothModes, TelnetCodecModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "NetworkVirtualTerminal");
                         });

}  // namespace
