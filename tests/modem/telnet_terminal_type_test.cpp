// The terminal types the telnet side gives a server that asks again and again.
#include <gtest/gtest.h>

#include <string>

#include "platform/desktop/telnet_codec.h"

namespace {

TEST(TelnetTerminalType, CyclesThroughItsNamesMarkingTheEndByRepeatingTheLast) {
    std::string wire;
    platform::host::TelnetCodec codec([&](const char* b, size_t n) { wire.append(b, n); },
                                      [](const char*, size_t) {});
    codec.open();
    const std::string doTtype = "\xff\xfd\x18";
    codec.fromNetwork(doTtype.data(), doTtype.size());
    const std::string send = "\xff\xfa\x18\x01\xff\xf0";  // IAC SB TTYPE SEND IAC SE
    std::string answers;
    for (int k = 0; k < 4; ++k) {
        wire.clear();
        codec.fromNetwork(send.data(), send.size());
        const std::size_t is = wire.find("\xff\xfa\x18\x00", 0, 4);
        ASSERT_NE(is, std::string::npos) << k;
        answers += wire.substr(is + 4, wire.find("\xff\xf0", is) - is - 4) + " ";
    }
    EXPECT_EQ(answers, "ANSI PCANSI PCANSI ANSI ");
}

}  // namespace
