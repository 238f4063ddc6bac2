#include "protocols/zmodem_transmitter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "protocols/zmodem.h"
#include "protocols/zmodem_frames.h"
#include "tests/protocols/engine_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One thing the transmitter put on the line, as the receiver reads it.
struct Frame {
    enum Kind { Header, Subpacket } kind = Header;
    uint8_t type = 0;      // headers: the frame type
    int32_t position = 0;  // headers: the four data bytes as a position
    Bytes data;            // subpackets: the data, unescaped
    uint8_t end = 0;       // subpackets: the end code
    int64_t atMs = 0;      // the clock when it was complete
};

// Reads the transmitter's output as it is written, frame by frame. The checks are not verified
// here (the frame layer has tests of its own); only the structure is followed.
class LineReader {
  public:
    // Appends bytes and answers the frames they complete.
    std::vector<Frame> take(const uint8_t* bytes, int count) {
        line_.insert(line_.end(), bytes, bytes + count);
        std::vector<Frame> frames;
        for (;;) {
            std::size_t at = next_;
            Frame frame;
            if (!(inFrame_ ? readSubpacket(at, frame) : readHeader(at, frame))) break;
            next_ = at;
            frames.push_back(frame);
        }
        return frames;
    }

    // A receiver that has asked for a reposition reads the next header, not more data.
    void huntForHeader() { inFrame_ = false; }

  private:
    // One unescaped byte at at; false when the line does not hold it yet. A ZDLE before an end
    // code gives the code with endCode set.
    bool unescaped(std::size_t& at, uint8_t& byte, bool& endCode) const {
        endCode = false;
        if (at >= line_.size()) return false;
        if (line_[at] != protocols::zm::ZDLE) {
            byte = line_[at++];
            return true;
        }
        if (at + 1 >= line_.size()) return false;
        const uint8_t c = line_[at + 1];
        at += 2;
        if (c >= protocols::zm::ZCRCE && c <= protocols::zm::ZCRCW) {
            byte = c;
            endCode = true;
        } else if (c == protocols::zm::ZRUB0) {
            byte = 0x7F;
        } else if (c == protocols::zm::ZRUB1) {
            byte = 0xFF;
        } else {
            byte = static_cast<uint8_t>(c ^ 0x40);
        }
        return true;
    }

    bool readHeader(std::size_t& at, Frame& frame) {
        for (;;) {
            while (at < line_.size() && line_[at] != protocols::zm::ZPAD) ++at;
            while (at < line_.size() && line_[at] == protocols::zm::ZPAD) ++at;
            if (at + 1 >= line_.size()) return false;
            if (line_[at] != protocols::zm::ZDLE) continue;
            const uint8_t format = line_[at + 1];
            std::size_t p = at + 2;
            uint8_t header[5] = {};
            if (format == protocols::zm::ZHEX) {
                if (p + 14 > line_.size()) return false;
                for (int i = 0; i < 5; ++i) {
                    const std::string digits(line_.begin() + static_cast<long>(p + 2 * i),
                                             line_.begin() + static_cast<long>(p + 2 * i + 2));
                    header[i] = static_cast<uint8_t>(std::strtoul(digits.c_str(), nullptr, 16));
                }
                at = p + 14;
            } else if (format == protocols::zm::ZBIN || format == protocols::zm::ZBIN32) {
                const int checkBytes = format == protocols::zm::ZBIN32 ? 4 : 2;
                bool endCode = false;
                for (int i = 0; i < 5 + checkBytes; ++i) {
                    uint8_t byte = 0;
                    if (!unescaped(p, byte, endCode)) return false;
                    if (i < 5) header[i] = byte;
                }
                at = p;
                if (header[0] == protocols::zm::ZFILE || header[0] == protocols::zm::ZDATA) {
                    inFrame_ = true;
                    checkBytes_ = checkBytes;
                }
            } else {
                at += 1;
                continue;
            }
            frame.kind = Frame::Header;
            frame.type = header[0];
            frame.position = protocols::headerPosition(header + 1);
            return true;
        }
    }

    bool readSubpacket(std::size_t& at, Frame& frame) {
        frame.kind = Frame::Subpacket;
        bool endCode = false;
        for (;;) {
            uint8_t byte = 0;
            if (!unescaped(at, byte, endCode)) return false;
            if (endCode) {
                frame.end = byte;
                break;
            }
            frame.data.push_back(byte);
        }
        for (int i = 0; i < checkBytes_; ++i) {
            uint8_t byte = 0;
            if (!unescaped(at, byte, endCode)) return false;
        }
        if (frame.end == protocols::zm::ZCRCE || frame.end == protocols::zm::ZCRCW)
            inFrame_ = false;
        return true;
    }

    Bytes line_;
    std::size_t next_ = 0;
    bool inFrame_ = false;
    int checkBytes_ = 2;
};

// A hex header as a receiver sends it (lower-case digits, CR LF, XON but after ZACK and ZFIN).
Bytes hexHeader(uint8_t type, int32_t position) {
    uint8_t header[5] = {type};
    protocols::setHeaderPosition(header + 1, position);
    const uint16_t check = protocols::crc16Of(header, 5);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text =
        "**\x18"
        "B";
    const auto put = [&](uint8_t byte) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    };
    for (uint8_t byte : header) put(byte);
    put(static_cast<uint8_t>(check >> 8));
    put(static_cast<uint8_t>(check & 0xFF));
    text += "\r\n";
    if (type != protocols::zm::ZACK && type != protocols::zm::ZFIN)
        text.push_back(static_cast<char>(protocols::zm::XON));
    return Bytes(text.begin(), text.end());
}

// The position a hex header carries.
int32_t headerPositionOf(const Bytes& hex) {
    uint8_t header[4] = {};
    for (int i = 0; i < 4 && 6 + 2 * i + 2 <= static_cast<int>(hex.size()); ++i) {
        const std::string digits(hex.begin() + 6 + 2 * i, hex.begin() + 8 + 2 * i);
        header[i] = static_cast<uint8_t>(std::strtoul(digits.c_str(), nullptr, 16));
    }
    return protocols::headerPosition(header);
}

// ZRINIT of a full-duplex receiver without a buffer limit, checking with CRC-16.
Bytes zrinit() {
    return hexHeader(
        protocols::zm::ZRINIT,
        static_cast<int32_t>(uint32_t{protocols::zm::CANFDX | protocols::zm::CANOVIO} << 24));
}

// The transmitter on the scripted line, with a receiver scripted as a function of each frame it
// reads: what the function answers arrives on the line at once.
class ZmodemTransmit : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        z = std::make_unique<protocols::ZmodemProtocol>(port.get());
        ASSERT_NE(z, nullptr);
        z->retryLimit = 5;
        z->headerTimeout = protocols::Ticks{182};
        protocols::setFileEventCallback(
            *z, [this](protocols::TransferProtocol&, protocols::FileEvent code) {
                events.push_back(code);
            });
        comm.setWriteHook([this](int, const uint8_t* bytes, int count) {
            int dataInWrite = 0;
            framesByWrite.emplace_back();
            for (Frame frame : reader.take(bytes, count)) {
                frame.atMs = clock.millisecondOfDay();
                frames.push_back(frame);
                framesByWrite.back().push_back(frame);
                if (frame.kind == Frame::Header) inData = frame.type == protocols::zm::ZDATA;
                if (frame.kind == Frame::Subpacket && inData) ++dataInWrite;
                if (!answer) continue;
                // A receiver that has asked for a position passes over everything until a
                // header at that position (a ZEOF elsewhere is ignored, as rz ignores it).
                if (repositionedTo >= 0) {
                    const bool atPosition =
                        frame.kind == Frame::Header &&
                        (frame.type == protocols::zm::ZDATA || frame.type == protocols::zm::ZEOF) &&
                        frame.position == repositionedTo;
                    if (!atPosition) continue;
                    repositionedTo = -1;
                }
                const Bytes reply = answer(frame);
                if (reply.empty()) continue;
                if (reply == hexHeader(protocols::zm::ZRPOS, headerPositionOf(reply))) {
                    reader.huntForHeader();
                    repositionedTo = headerPositionOf(reply);
                }
                comm.feed(reply, handle);
            }
            if (dataInWrite > 0) dataSubpacketsPerWrite.push_back(dataInWrite);
        });
    }
    void TearDown() override {
        comm.setWriteHook(nullptr);
        z.reset();
        EngineTest::TearDown();
    }

    void listFiles(const std::vector<std::string>& names) {
        protocols::TransferFileList& list = z->sendList;
        list = protocols::TransferFileList{};
        for (const std::string& name : names) list.entries[list.fileCount++] = name;
    }

    // A receiver that takes every file whole: ZRINIT, ZRPOS 0, ZRINIT after ZEOF, ZFIN.
    static Bytes wellBehaved(const Frame& frame) {
        if (frame.kind == Frame::Subpacket) return {};
        switch (frame.type) {
            case protocols::zm::ZRQINIT:
                return zrinit();
            case protocols::zm::ZFILE:
                return {};  // answered after its subpacket
            case protocols::zm::ZEOF:
                return zrinit();
            case protocols::zm::ZFIN:
                return hexHeader(protocols::zm::ZFIN, 0);
            default:
                return {};
        }
    }

    // Every subpacket sent under a ZDATA header, in order.
    std::vector<const Frame*> dataSubpackets() const {
        std::vector<const Frame*> out;
        bool inData = false;
        for (const Frame& f : frames) {
            if (f.kind == Frame::Header) inData = f.type == protocols::zm::ZDATA;
            if (f.kind == Frame::Subpacket && inData) out.push_back(&f);
        }
        return out;
    }
    std::vector<uint8_t> headerTypes() const {
        std::vector<uint8_t> out;
        for (const Frame& f : frames) {
            if (f.kind == Frame::Header) out.push_back(f.type);
        }
        return out;
    }
    // Whether a ZFILE subpacket offers the file `name`.
    static bool offers(const Frame& subpacket, const std::string& name) {
        const std::string text(subpacket.data.begin(), subpacket.data.end());
        return text.compare(0, name.size() + 1, std::string(name + '\0')) == 0;
    }

    // The file as a receiver would write it: every subpacket at the position of its ZDATA.
    Bytes assembled() const {
        Bytes out;
        std::size_t at = 0;
        bool inData = false;
        for (const Frame& f : frames) {
            if (f.kind == Frame::Header) {
                inData = f.type == protocols::zm::ZDATA;
                if (inData) at = static_cast<std::size_t>(f.position);
                continue;
            }
            if (!inData) continue;
            if (out.size() < at + f.data.size()) out.resize(at + f.data.size());
            std::copy(f.data.begin(), f.data.end(), out.begin() + static_cast<long>(at));
            at += f.data.size();
        }
        return out;
    }
    // A receiver that asks for each file from the start, and answers a data subpacket with
    // onData (its count since the start, from 1) when that gives bytes.
    void receiverWith(std::function<Bytes(const Frame&, int)> onData) {
        answer = [this, onData](const Frame& f) -> Bytes {
            const bool wasZfile = previousWasZfile;
            previousWasZfile = f.kind == Frame::Header && f.type == protocols::zm::ZFILE;
            if (f.kind == Frame::Subpacket && wasZfile) return hexHeader(protocols::zm::ZRPOS, 0);
            if (f.kind == Frame::Subpacket) {
                const Bytes reply = onData ? onData(f, ++dataCount) : Bytes{};
                if (!reply.empty()) return reply;
                if (f.end == protocols::zm::ZCRCW) return hexHeader(protocols::zm::ZACK, 0);
                return {};
            }
            return wellBehaved(f);
        };
    }

    // Another transfer of the named files in the same test: the receiver, the line and what
    // was seen start afresh.
    void offerAgain(const std::vector<std::string>& names) {
        listFiles(names);
        frames.clear();
        events.clear();
        reader = LineReader{};
        repositionedTo = -1;
        dataCount = 0;
        previousWasZfile = false;
        port->readAhead = protocols::ReadAheadBuffer{};
        comm.line(handle).incoming.clear();
    }

    // The data of one batch at most: the subpackets that fill it and the one that passes its
    // target.
    static std::size_t firstBatchAtMost() {
        return protocols::zmodemBatchTarget + protocols::zmodemDataSize;
    }

    std::unique_ptr<protocols::ZmodemProtocol> z;
    // For every write that carried data subpackets, how many it carried whole.
    std::vector<int> dataSubpacketsPerWrite;
    // For every write, the frames it completed.
    std::vector<std::vector<Frame>> framesByWrite;
    bool inData = false;
    int dataCount = 0;
    // The position the scripted receiver last asked for, until a header there comes (-1: none).
    int32_t repositionedTo = -1;
    LineReader reader;
    std::vector<Frame> frames;
    std::vector<protocols::FileEvent> events;
    std::function<Bytes(const Frame&)> answer;
    bool previousWasZfile = false;
};

TEST_F(ZmodemTransmit, StartsTheReceiverAndOffersTheFileByItsLowerCaseNameSizeAndDate) {
    std::filesystem::create_directories(host("DL"));
    const Bytes contents = pattern(3000);
    writeHostFile("DL/REPORT.TXT", contents);
    setModificationTimeForTest(host("DL/REPORT.TXT"), 769176000);
    listFiles({"C:\\DL\\REPORT.TXT"});
    answer = [this](const Frame& f) -> Bytes {
        if (f.kind == Frame::Subpacket && previousWasZfile) {
            previousWasZfile = false;
            return hexHeader(protocols::zm::ZRPOS, 0);
        }
        previousWasZfile = f.kind == Frame::Header && f.type == protocols::zm::ZFILE;
        return wellBehaved(f);
    };
    const int64_t startMs = clock.millisecondOfDay();
    (void)protocols::transmit(*z);
    EXPECT_EQ(z->outcome, protocols::StatusCode::none);
    EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::sending,
                                                         protocols::FileEvent::sent}));

    const Bytes line = comm.line(handle).written;
    ASSERT_GE(line.size(), 3u);
    ASSERT_GE(line.size(), 9u);
    // ZRQINIT right after "rz", without waiting for the receiver to speak first.
    EXPECT_EQ(std::string(line.begin(), line.begin() + 9), std::string("rz\r**\x18"
                                                                       "B00"));
    const std::vector<uint8_t> types = headerTypes();
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types[0], protocols::zm::ZRQINIT);
    EXPECT_LT(frames[0].atMs - startMs, 1000);
    EXPECT_EQ(types[1], protocols::zm::ZFILE);
    EXPECT_EQ(types[2], protocols::zm::ZDATA);
    EXPECT_EQ(types.back(), protocols::zm::ZFIN);
    EXPECT_EQ(std::string(line.end() - 2, line.end()), "OO");

    // The file information: name, size, octal date, and nothing after it.
    ASSERT_GE(frames.size(), 3u);
    const Frame& info = frames[2];
    ASSERT_EQ(info.kind, Frame::Subpacket);
    EXPECT_EQ(info.end, protocols::zm::ZCRCW);
    const std::string text(info.data.begin(), info.data.end());
    const std::string expectedDate = protocols::toOctal12(
        static_cast<uint32_t>(protocols::unixFromPacked(protocols::packedFromUnix(
            static_cast<int32_t>(769176000 - localOffsetForTest(769176000))))));
    EXPECT_EQ(text, std::string("report.txt\0"
                                "3000 ",
                                16) +
                        expectedDate + std::string(1, '\0'));

    // The data, whole and in order, the last subpacket ending the frame.
    Bytes sent;
    const std::vector<const Frame*> data = dataSubpackets();
    ASSERT_FALSE(data.empty());
    for (const Frame* f : data) sent.insert(sent.end(), f->data.begin(), f->data.end());
    EXPECT_EQ(sent, contents);
    EXPECT_EQ(data.back()->end, protocols::zm::ZCRCE);
}

TEST_F(ZmodemTransmit, RepositionResendsFromTheAskedOffsetInSmallerSubpackets) {
    // After the reposition: 16 subpackets of 256, 9 of 512, then 1024 and the last 500.
    const Bytes contents = pattern(2000 + 16 * 256 + 9 * 512 + 1024 + 500);
    writeHostFile("BIG.BIN", contents);
    listFiles({"BIG.BIN"});
    receiverWith([](const Frame&, int count) -> Bytes {
        return count == 2 ? hexHeader(protocols::zm::ZRPOS, 2000) : Bytes{};
    });
    (void)protocols::transmit(*z);
    EXPECT_EQ(z->outcome, protocols::StatusCode::none);
    EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::sending,
                                                         protocols::FileEvent::sent}));
    EXPECT_EQ(assembled(), contents);

    std::vector<int32_t> dataPositions;
    for (const Frame& f : frames) {
        if (f.kind == Frame::Header && f.type == protocols::zm::ZDATA)
            dataPositions.push_back(f.position);
    }
    ASSERT_GE(dataPositions.size(), 2u);
    EXPECT_EQ(dataPositions[0], 0);
    EXPECT_EQ(dataPositions[1], 2000);

    // The subpackets from the second ZDATA on.
    std::vector<std::size_t> lengths;
    std::vector<uint8_t> ends;
    int zdataSeen = 0;
    for (const Frame& f : frames) {
        if (f.kind == Frame::Header) {
            if (f.type == protocols::zm::ZDATA) ++zdataSeen;
            continue;
        }
        if (zdataSeen >= 2) {
            lengths.push_back(f.data.size());
            ends.push_back(f.end);
        }
    }
    std::vector<std::size_t> expected(16, 256);
    expected.insert(expected.end(), 9, 512);
    expected.push_back(1024);
    expected.push_back(500);
    EXPECT_EQ(lengths, expected);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.front(),
              protocols::zm::ZCRCW);  // the first after a reposition waits for the receiver
    EXPECT_EQ(ends.back(), protocols::zm::ZCRCE);
}

TEST_F(ZmodemTransmit, StreamedSubpacketsReachTheDriverInBatches) {
    const Bytes contents = pattern(40 * 1024 + 300);
    writeHostFile("BIG.BIN", contents);
    listFiles({"BIG.BIN"});
    receiverWith(nullptr);
    (void)protocols::transmit(*z);
    EXPECT_EQ(z->outcome, protocols::StatusCode::none);
    EXPECT_EQ(assembled(), contents);
    // 41 subpackets, each a little over 1 KB escaped: batches of 16 KB take them in three
    // writes, the last one short.
    ASSERT_EQ(dataSubpacketsPerWrite.size(), 3u);
    EXPECT_GE(dataSubpacketsPerWrite[0], 14);
    EXPECT_GE(dataSubpacketsPerWrite[1], 14);
}

TEST_F(ZmodemTransmit, ARepositionIsHeardWithinABatchAndWhileTheDriverIsFull) {
    struct Case {
        int writeLimit;        // most bytes the driver takes at a time (0: all)
        std::size_t mostSent;  // line bytes that may follow the reposition before its ZDATA
    };
    // The receiver asks again from 2048 after the second subpacket. A driver that takes all of
    // a batch at once has had it before the sender listens; one that is full is left as soon as
    // the receiver has spoken. (The ZDATA header itself is a few bytes more.)
    const std::size_t header = 32;
    const std::vector<Case> cases = {
        {0, protocols::zmodemBatchSize + header},
        {512, 512 + header},
    };
    const Bytes contents = pattern(4 * protocols::zmodemBatchTarget);
    writeHostFile("BIG.BIN", contents);
    for (const Case& c : cases) {
        listFiles({"BIG.BIN"});
        frames.clear();
        reader = LineReader{};
        repositionedTo = -1;
        dataCount = 0;
        previousWasZfile = false;
        comm.line(handle).writeLimit = c.writeLimit;
        // How much of the line was written when the receiver spoke, and when the data resumed.
        std::size_t answeredAt = 0;
        std::size_t resumedAt = 0;
        receiverWith([&](const Frame&, int count) -> Bytes {
            if (count != 2) return {};
            answeredAt = comm.line(handle).written.size();
            return hexHeader(protocols::zm::ZRPOS, 2048);
        });
        const auto receiver = answer;
        answer = [&, receiver](const Frame& f) -> Bytes {
            if (answeredAt != 0 && resumedAt == 0 && f.kind == Frame::Header &&
                f.type == protocols::zm::ZDATA) {
                resumedAt = comm.line(handle).written.size();
            }
            return receiver(f);
        };
        (void)protocols::transmit(*z);
        EXPECT_EQ(z->outcome, protocols::StatusCode::none) << c.writeLimit;
        EXPECT_EQ(assembled(), contents) << c.writeLimit;
        ASSERT_GT(resumedAt, answeredAt) << c.writeLimit;
        EXPECT_LE(resumedAt - answeredAt, c.mostSent) << c.writeLimit;
        std::vector<int32_t> dataPositions;
        for (const Frame& f : frames) {
            if (f.kind == Frame::Header && f.type == protocols::zm::ZDATA)
                dataPositions.push_back(f.position);
        }
        ASSERT_GE(dataPositions.size(), 2u) << c.writeLimit;
        EXPECT_EQ(dataPositions[1], 2048) << c.writeLimit;
    }
    comm.line(handle).writeLimit = 0;
}

// The shape of a write: its frames, a header as its type's number, a subpacket as "d" and its
// end code's letter.
std::string shapeOf(const std::vector<Frame>& write) {
    std::string shape;
    for (const Frame& f : write) {
        if (!shape.empty()) shape += ' ';
        shape += f.kind == Frame::Header ? std::to_string(f.type) : "d" + std::string(1, f.end);
    }
    return shape;
}

TEST_F(ZmodemTransmit, ShortFilesGoOutInTwoWritesEachWithNoEmptyReadBeforeTheAnswer) {
    using namespace protocols;
    const std::vector<std::size_t> sizes = {500, 1000, 1024};
    std::vector<std::string> names;
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        names.push_back("S" + std::to_string(i) + ".BIN");
        contents.push_back(pattern(sizes[i], static_cast<uint8_t>(i + 3)));
        writeHostFile(names.back(), contents.back());
    }
    listFiles(names);
    receiverWith(nullptr);
    // Reads that find nothing, from a file's data going out until the answer to its ZEOF.
    bool dataOut = false;
    int emptyReads = 0;
    comm.setReadHook([&](int) {
        if (!comm.line(handle).incoming.empty()) {
            dataOut = false;
        } else if (dataOut) {
            ++emptyReads;
        }
    });
    const auto receiver = answer;
    answer = [&, receiver](const Frame& f) {
        if (f.kind == Frame::Header && f.type == zm::ZDATA) dataOut = true;
        return receiver(f);
    };
    (void)transmit(*z);
    comm.setReadHook(nullptr);
    EXPECT_EQ(z->outcome, StatusCode::none);
    EXPECT_EQ(emptyReads, 0);

    // Each file: its offer whole in one write, then its ZDATA, its data and its ZEOF in one (a
    // file of exactly a subpacket ends with an empty one, since its end is seen only then).
    const std::string offer = std::to_string(zm::ZFILE) + " d" + std::string(1, zm::ZCRCW);
    const std::string zdata = std::to_string(zm::ZDATA) + " ";
    const std::string last = "d" + std::string(1, zm::ZCRCE) + " " + std::to_string(zm::ZEOF);
    const std::string full = "d" + std::string(1, zm::ZCRCG) + " ";
    std::vector<std::string> fileWrites;
    std::vector<std::vector<Frame>> dataWrites;
    for (const std::vector<Frame>& write : framesByWrite) {
        if (write.empty() || write[0].kind != Frame::Header) continue;
        const uint8_t type = write[0].type;
        if (type != zm::ZFILE && type != zm::ZDATA && type != zm::ZEOF) continue;
        fileWrites.push_back(shapeOf(write));
        if (type == zm::ZDATA) dataWrites.push_back(write);
    }
    std::vector<std::string> expected;
    for (const std::size_t size : sizes) {
        expected.push_back(offer);
        expected.push_back(zdata + (size == zmodemDataSize ? full : "") + last);
    }
    EXPECT_EQ(fileWrites, expected);
    ASSERT_EQ(dataWrites.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::vector<Frame>& write = dataWrites[i];
        EXPECT_EQ(write.front().position, 0);
        Bytes sent;
        for (const Frame& f : write) {
            if (f.kind == Frame::Subpacket) sent.insert(sent.end(), f.data.begin(), f.data.end());
        }
        EXPECT_EQ(sent, contents[i]);
        EXPECT_EQ(write.back().position, static_cast<int32_t>(sizes[i]));
    }
}

// A receiver that speaks while the driver is full stops the write of the frame in the middle,
// but never in the middle of a header: one cut short would take the next header's bytes for its
// rest. It speaks as the ZDATA header or the data has reached it, with the driver taking any
// number of bytes at a time (around both headers of the write too).
TEST_F(ZmodemTransmit, ARepositionDuringTheWriteOfAShortFileNeverCutsAHeader) {
    using namespace protocols;
    const std::size_t size = 1000;
    const Bytes contents = pattern(size, 7);
    writeHostFile("SHORT.BIN", contents);
    std::vector<int> limits;
    for (int limit = 1; limit <= 40; ++limit) limits.push_back(limit);
    for (int limit = 990; limit <= 1070; ++limit) limits.push_back(limit);
    limits.push_back(0);
    for (const bool onHeader : {true, false}) {
        for (const int limit : limits) {
            SCOPED_TRACE(testing::Message() << (onHeader ? "header " : "data ") << limit);
            offerAgain({"SHORT.BIN"});
            comm.line(handle).writeLimit = limit;
            bool spoken = false;
            receiverWith(nullptr);
            const auto receiver = answer;
            answer = [&, receiver](const Frame& f) -> Bytes {
                const bool now = onHeader ? f.kind == Frame::Header && f.type == zm::ZDATA
                                          : f.kind == Frame::Subpacket && inData;
                if (now && !spoken) {
                    spoken = true;
                    receiver(f);
                    return hexHeader(zm::ZRPOS, 0);
                }
                return receiver(f);
            };
            (void)transmit(*z);
            EXPECT_EQ(z->outcome, StatusCode::none);
            EXPECT_EQ(events, (std::vector<FileEvent>{FileEvent::sending, FileEvent::sent}));
            EXPECT_EQ(assembled(), contents);
            // The data goes again from the start the receiver asked for; every ZEOF names the end.
            std::vector<int32_t> dataAt;
            for (const Frame& f : frames) {
                if (f.kind != Frame::Header) continue;
                if (f.type == zm::ZEOF) {
                    EXPECT_EQ(f.position, static_cast<int32_t>(size));
                }
                if (f.type == zm::ZDATA) dataAt.push_back(f.position);
            }
            ASSERT_GE(dataAt.size(), 2u);
            EXPECT_EQ(dataAt[0], 0);
            EXPECT_EQ(dataAt[1], 0);
        }
    }
    comm.line(handle).writeLimit = 0;
}

TEST_F(ZmodemTransmit, SkippedOfferMovesOnToTheNextFile) {
    writeHostFile("A.TXT", pattern(500, 1));
    const Bytes second = pattern(700, 2);
    writeHostFile("B.TXT", second);
    listFiles({"A.TXT", "B.TXT"});
    answer = [this](const Frame& f) -> Bytes {
        const bool wasZfile = previousWasZfile;
        previousWasZfile = f.kind == Frame::Header && f.type == protocols::zm::ZFILE;
        if (f.kind == Frame::Subpacket && wasZfile) {
            return hexHeader(offers(f, "a.txt") ? protocols::zm::ZSKIP : protocols::zm::ZRPOS, 0);
        }
        return wellBehaved(f);
    };
    (void)protocols::transmit(*z);
    EXPECT_EQ(z->outcome, protocols::StatusCode::none);
    EXPECT_EQ(events, (std::vector<protocols::FileEvent>{
                          protocols::FileEvent::sending, protocols::FileEvent::skippedByReceiver,
                          protocols::FileEvent::sending, protocols::FileEvent::sent}));
    // No data for the skipped file: the frames after its offer are the next offer.
    const std::vector<uint8_t> types = headerTypes();
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(types[1], protocols::zm::ZFILE);
    EXPECT_EQ(types[2], protocols::zm::ZFILE);
    EXPECT_EQ(assembled(), second);
}

TEST_F(ZmodemTransmit, AFileCheckRequestIsAnsweredForTheLengthTheReceiverHolds) {
    const Bytes contents = pattern(3000, 7);
    writeHostFile("PART.BIN", contents);
    listFiles({"PART.BIN"});
    // A receiver holding the first 1000 bytes asks for their check, then takes the file.
    bool asked = false;
    answer = [this, &asked](const Frame& f) -> Bytes {
        const bool wasZfile = previousWasZfile;
        previousWasZfile = f.kind == Frame::Header && f.type == protocols::zm::ZFILE;
        if (f.kind == Frame::Subpacket && wasZfile && !asked) {
            asked = true;
            return hexHeader(protocols::zm::ZCRC, 1000);
        }
        if (f.kind == Frame::Subpacket && wasZfile) return hexHeader(protocols::zm::ZRPOS, 0);
        return wellBehaved(f);
    };
    (void)protocols::transmit(*z);
    uint32_t first1000 = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < 1000; ++i)
        first1000 = protocols::crc32Update(first1000, contents[i]);
    uint32_t whole = 0xFFFFFFFFu;
    for (uint8_t b : contents) whole = protocols::crc32Update(whole, b);
    std::vector<uint32_t> answers;
    for (const Frame& f : frames) {
        if (f.kind == Frame::Header && f.type == protocols::zm::ZCRC) {
            answers.push_back(static_cast<uint32_t>(f.position));
        }
    }
    ASSERT_EQ(answers.size(), 1u);
    // Either form of the check names the first 1000 bytes, not the whole file.
    EXPECT_TRUE(answers[0] == first1000 || answers[0] == ~first1000) << std::hex << answers[0];
    EXPECT_NE(answers[0], whole);
    EXPECT_NE(answers[0], ~whole);
    EXPECT_EQ(assembled(), contents);
}

TEST_F(ZmodemTransmit, ReceiverLeavingTheFileEarlyIsNotCountedAsSent) {
    struct Case {
        const char* name;
        uint8_t answer;  // sent by the receiver after the second data subpacket
        protocols::TransferStatus status;
        protocols::FileEvent event;
    };
    const std::vector<Case> cases = {
        {"next file asked for", protocols::zm::ZRINIT, protocols::StatusCode::zmodemError,
         protocols::FileEvent::sendFailed},
        {"batch ended", protocols::zm::ZFIN, protocols::StatusCode::zmodemError,
         protocols::FileEvent::sendFailed},
        {"file skipped", protocols::zm::ZSKIP, protocols::StatusCode::none,
         protocols::FileEvent::skippedByReceiver},
    };
    // Longer than a few of the batches the data goes out in.
    const std::size_t length = 4 * protocols::zmodemBatchTarget;
    writeHostFile("LONG.BIN", pattern(length));
    for (const Case& c : cases) {
        offerAgain({"LONG.BIN"});
        const uint8_t type = c.answer;
        receiverWith([type](const Frame&, int count) -> Bytes {
            return count == 2 ? hexHeader(type, 0) : Bytes{};
        });
        (void)protocols::transmit(*z);
        EXPECT_EQ(z->outcome, c.status) << c.name;
        EXPECT_EQ(protocols::statusText(z->outcome),
                  c.status == protocols::StatusCode::none ? "" : "Zmodem Error")
            << c.name;
        EXPECT_EQ(events,
                  (std::vector<protocols::FileEvent>{protocols::FileEvent::sending, c.event}))
            << c.name;
        // Nothing went out after the batch that the receiver answered.
        EXPECT_LE(assembled().size(), firstBatchAtMost()) << c.name;
    }
}

TEST_F(ZmodemTransmit, UserAbortDuringTheDataCancelsAndFailsTheFile) {
    writeHostFile("LONG.BIN", pattern(4 * protocols::zmodemBatchTarget));
    listFiles({"LONG.BIN"});
    receiverWith([](const Frame&, int count) -> Bytes {
        if (count == 2) session::state().abortTransferRequested = true;
        return {};
    });
    (void)protocols::transmit(*z);
    session::state().abortTransferRequested = false;
    EXPECT_NE(z->outcome, protocols::StatusCode::none);
    EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::sending,
                                                         protocols::FileEvent::sendFailed}));
    // The receiver hears the cancel sequence, and no end of batch follows it.
    const Bytes line = comm.line(handle).written;
    const Bytes cancels(8, protocols::zm::CAN);
    EXPECT_NE(std::search(line.begin(), line.end(), cancels.begin(), cancels.end()), line.end());
    const auto types = headerTypes();
    EXPECT_EQ(std::find(types.begin(), types.end(), protocols::zm::ZFIN), types.end());
    EXPECT_LE(assembled().size(), firstBatchAtMost());
}

TEST_F(ZmodemTransmit, RepositionAfterTheLastSubpacketNeverEndsTheFileShortOrSendsFill) {
    using namespace protocols;
    // A receiver that answered the offer twice asks again for position 0 just after the whole
    // file went out in one subpacket, and answers a ZEOF at a wrong position with a ZRPOS at
    // the end it holds (as rz does). Sizes around a window's worth, inside and at its edges.
    for (const std::size_t size : {800u, 900u, 1000u, 1023u, 1024u, 1025u, 1900u}) {
        SCOPED_TRACE(size);
        const Bytes contents = pattern(size, static_cast<uint8_t>(size));
        writeHostFile("EDGE.BIN", contents);
        offerAgain({"EDGE.BIN"});
        const auto end = static_cast<int32_t>(size);
        receiverWith([](const Frame&, int count) -> Bytes {
            return count == 1 ? hexHeader(zm::ZRPOS, 0) : Bytes{};
        });
        const auto dataAnswer = answer;
        answer = [dataAnswer, end](const Frame& f) -> Bytes {
            if (f.kind == Frame::Header && f.type == zm::ZEOF && f.position != end) {
                return hexHeader(zm::ZRPOS, end);
            }
            return dataAnswer(f);
        };
        (void)transmit(*z);
        EXPECT_EQ(z->outcome, StatusCode::none);
        EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::sending,
                                                             protocols::FileEvent::sent}));
        EXPECT_EQ(assembled(), contents);
        for (const Frame& f : frames) {
            if (f.kind == Frame::Header && f.type == zm::ZEOF) {
                EXPECT_EQ(f.position, end);
            }
        }
    }
}

}  // namespace

namespace {

// rz answers its own start and our ZRQINIT each with a ZRINIT, and the second one may wait on
// the line together with rz's answer to the offer. The offer is made again only when nothing
// follows that ZRINIT for a while: a second ZFILE while the data flows makes rz drop the file.
TEST_F(ZmodemTransmit, AZrinitFollowedByAnotherHeaderDoesNotRepeatTheOffer) {
    struct Case {
        const char* name;
        bool zrposWaiting;   // ZRPOS already waits behind the second ZRINIT
        int offers;          // ZFILE headers expected
        int64_t leastGapMs;  // between the offers
    };
    for (const Case c : {Case{"ZRINIT, ZRINIT and ZRPOS waiting", true, 1, 0},
                         Case{"a ZRINIT with nothing behind it", false, 2, 988}}) {
        frames.clear();
        events.clear();
        reader = LineReader{};
        repositionedTo = -1;
        comm.line(handle).written.clear();
        port->readAhead = protocols::ReadAheadBuffer{};
        writeHostFile("A.BIN", pattern(2000));
        listFiles({"C:\\A.BIN"});
        int zfileSubpackets = 0;
        bool lastWasZfile = false;
        answer = [&](const Frame& f) -> Bytes {
            const bool wasZfile = lastWasZfile;
            lastWasZfile = f.kind == Frame::Header && f.type == protocols::zm::ZFILE;
            if (f.kind == Frame::Header && f.type == protocols::zm::ZRQINIT) {
                Bytes both = zrinit();
                const Bytes second = zrinit();
                both.insert(both.end(), second.begin(), second.end());
                if (c.zrposWaiting) {
                    const Bytes zrpos = hexHeader(protocols::zm::ZRPOS, 0);
                    both.insert(both.end(), zrpos.begin(), zrpos.end());
                }
                return both;
            }
            if (f.kind == Frame::Subpacket && wasZfile) {
                // Without a ZRPOS waiting, the receiver answers the offer it hears last.
                if (!c.zrposWaiting && ++zfileSubpackets == c.offers) {
                    return hexHeader(protocols::zm::ZRPOS, 0);
                }
                return {};
            }
            return wellBehaved(f);
        };
        (void)protocols::transmit(*z);
        EXPECT_EQ(z->outcome, protocols::StatusCode::none) << c.name;
        EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::sending,
                                                             protocols::FileEvent::sent}))
            << c.name;
        std::vector<int64_t> offeredAt;
        for (const Frame& f : frames) {
            if (f.kind == Frame::Header && f.type == protocols::zm::ZFILE)
                offeredAt.push_back(f.atMs);
        }
        ASSERT_EQ(static_cast<int>(offeredAt.size()), c.offers) << c.name;
        if (c.offers == 2) {
            EXPECT_GE(offeredAt[1] - offeredAt[0], c.leastGapMs) << c.name;
        }
        EXPECT_EQ(assembled(), pattern(2000)) << c.name;
    }
}

}  // namespace
