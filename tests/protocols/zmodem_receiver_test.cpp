#include "protocols/zmodem_receiver.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/dos_file_system.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "protocols/transfer_protocol.h"
#include "protocols/zmodem_frames.h"
#include "session/session_state.h"
#include "temp_directory.h"
#include "tests/protocols/zmodem_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The receiver on the scripted line, writing into a temporary directory that is the current
// directory. The sender's side is scripted with the same frame layer: what it would send is
// produced on the line first, taken, and fed back as arriving bytes.
class ZmodemReceiver : public ZmodemFixture {
  protected:
    ZmodemReceiver()
        : previous_(std::filesystem::current_path()), dosFiles_({{'C', dir_.path().string()}}) {
        std::filesystem::current_path(dir_.path());
        files = &dosFiles_;
    }
    ~ZmodemReceiver() override { std::filesystem::current_path(previous_); }

    void SetUp() override {
        ZmodemFixture::SetUp();
        z->retryLimit = 5;
        z->headerTimeout = protocols::Ticks{182};
    }

    Bytes take() { return written(); }

    Bytes zfile(const std::string& info, uint8_t conversion, uint8_t management) {
        z->sendHeader[0] = 0;
        z->sendHeader[1] = 0;
        z->sendHeader[2] = management;
        z->sendHeader[3] = conversion;
        z->outcome = protocols::sendBinaryHeader(*z, protocols::zm::ZFILE);
        z->outcome =
            protocols::sendSubpacket(*z, reinterpret_cast<const uint8_t*>(info.data()),
                                     static_cast<uint16_t>(info.size()), protocols::zm::ZCRCW);
        return take();
    }
    Bytes binary(uint8_t type, int32_t position) {
        protocols::setHeaderPosition(z->sendHeader, position);
        z->outcome = protocols::sendBinaryHeader(*z, type);
        return take();
    }
    Bytes hex(uint8_t type, int32_t position) {
        protocols::setHeaderPosition(z->sendHeader, position);
        z->outcome = protocols::sendHexHeader(*z, type);
        return take();
    }
    Bytes data(const std::string& bytes, uint8_t end) {
        z->outcome = protocols::sendSubpacket(*z, reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<uint16_t>(bytes.size()), end);
        return take();
    }
    static Bytes join(std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // The headers the receiver sent, as (type, position), read from its output.
    struct Sent {
        uint8_t type;
        int32_t position;
    };
    static std::vector<Sent> hexHeadersIn(const Bytes& line) {
        std::vector<Sent> out;
        const std::string text(line.begin(), line.end());
        for (size_t at = text.find("**\x18"
                                   "B");
             at != std::string::npos; at = text.find("**\x18"
                                                     "B",
                                                     at + 1)) {
            if (at + 14 > text.size()) break;
            const auto hexByte = [&](size_t i) {
                return static_cast<uint8_t>(std::stoi(text.substr(at + 4 + 2 * i, 2), nullptr, 16));
            };
            const uint8_t header[4] = {hexByte(1), hexByte(2), hexByte(3), hexByte(4)};
            out.push_back({hexByte(0), protocols::headerPosition(header)});
        }
        return out;
    }

    std::string fileText(const std::string& name) {
        std::ifstream in(dir_.path() / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writeFile(const std::string& name, const std::string& text) {
        std::ofstream(dir_.path() / name, std::ios::binary) << text;
    }

    test_support::TempDirectory dir_;

  private:
    std::filesystem::path previous_;
    platform::host::DosFileSystem dosFiles_;
};

TEST_F(ZmodemReceiver, ReceivesAFileIntoTheReceiveDirectoryUnderItsShortName) {
    feed(join({zfile(std::string("dir/Sub/hello.txt\0"
                                 "11",
                                 20),
                     0, 0),
               binary(protocols::zm::ZDATA, 0), data("hello ", protocols::zm::ZCRCG),
               data("world", protocols::zm::ZCRCE), binary(protocols::zm::ZEOF, 11),
               hex(protocols::zm::ZFIN, 0)}));
    std::vector<std::string> shown;
    protocols::setProgressCallback(*z, [&shown](protocols::TransferProtocol& o, bool, bool) {
        shown.push_back(protocols::statusText(o.outcome));
    });
    (void)protocols::receive(*z);
    EXPECT_EQ(z->outcome, protocols::StatusCode::none);
    EXPECT_EQ(fileText("HELLO.TXT"), "hello world");
    // A good file shows no error on the status screen on its way.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Zmodem Error"), 0);
    const std::vector<Sent> sent = hexHeadersIn(take());
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0].type, protocols::zm::ZRINIT);
    EXPECT_EQ(sent[1].type, protocols::zm::ZRPOS);
    EXPECT_EQ(sent[1].position, 0);
    EXPECT_EQ(sent[2].type, protocols::zm::ZRINIT);  // after ZEOF: the next file, please
    EXPECT_EQ(sent.back().type, protocols::zm::ZFIN);
}

TEST_F(ZmodemReceiver, LongNameKeepsItsExtension) {
    using namespace protocols;
    const std::string name = "some/dir/" + std::string(90, 'q') + ".txt";
    feed(
        join({zfile(name + std::string("\0"
                                       "2",
                                       2),
                    0, 0),
              binary(zm::ZDATA, 0), data("ok", zm::ZCRCE), binary(zm::ZEOF, 2), hex(zm::ZFIN, 0)}));
    (void)receive(*z);
    EXPECT_EQ(z->outcome, StatusCode::none);
    EXPECT_EQ(fileText("QQQQQQQQ.TXT"), "ok");
}

TEST_F(ZmodemReceiver, ResumesAShorterLocalCopyOnlyWhenItIsThePrefixOfTheOfferedFile) {
    using namespace protocols;
    // The sender asks for recovery and answers the receiver's ZCRC with the CRC-32 of its first
    // five bytes "abcde". A local copy with other bytes is an existing file under the rules
    // (here ZF1 0: protected), never a start to append to.
    const std::string offered = "abcdefghij";
    const uint32_t prefixCrc =
        ~crc32Block(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(offered.data()), 5);
    struct Case {
        const char* local;
        bool resumed;
    };
    for (const Case& c : {Case{"abcde", true}, Case{"XXXXX", false}}) {
        SCOPED_TRACE(c.local);
        writeFile("PART.BIN", c.local);
        port->readAhead = ReadAheadBuffer{};
        comm.line().incoming.clear();
        take();
        feed(join({zfile(std::string("part.bin\0"
                                     "10",
                                     11),
                         zm::ZCRESUM, 0),
                   hex(zm::ZCRC, static_cast<int32_t>(prefixCrc))}));
        // The rest comes as a sender sends it: data after the reposition, the end after ZSKIP.
        const Bytes rest = join({binary(zm::ZDATA, 5), data("fghij", zm::ZCRCE),
                                 binary(zm::ZEOF, 10), hex(zm::ZFIN, 0)});
        const Bytes end = hex(zm::ZFIN, 0);
        Bytes written;
        bool answered = false;
        comm.setWriteHook([&](int, const uint8_t* bytes, int count) {
            written.insert(written.end(), bytes, bytes + count);
            if (answered) return;
            const std::string text(written.begin(), written.end());
            if (text.find("**\x18"
                          "B09") != std::string::npos) {
                answered = true;
                comm.feed(rest);
            } else if (text.find("**\x18"
                                 "B05") != std::string::npos) {
                answered = true;
                comm.feed(end);
            }
        });
        (void)receive(*z);
        comm.setWriteHook(nullptr);
        take();
        const std::vector<Sent> sent = hexHeadersIn(written);
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[1].type, zm::ZCRC);
        EXPECT_EQ(sent[1].position, 5);  // the length to check
        if (c.resumed) {
            EXPECT_EQ(z->outcome, StatusCode::none);
            EXPECT_EQ(fileText("PART.BIN"), offered);
            EXPECT_EQ(z->resumeOffset, 5);
            EXPECT_EQ(sent[2].type, zm::ZRPOS);
            EXPECT_EQ(sent[2].position, 5);
        } else {
            EXPECT_EQ(fileText("PART.BIN"), c.local);
            EXPECT_EQ(sent[2].type, zm::ZSKIP);
        }
    }
}

TEST_F(ZmodemReceiver, ManagementRulesSkipOrProtectExistingFiles) {
    struct Case {
        const char* name;
        uint8_t management;
        bool exists;
        bool skipped;
        const char* writtenAs = "RULE.TXT";
    };
    // The local copy is dated now; the offered file carries no date (0, older).
    const std::vector<Case> cases = {
        {"ZF1 0 means protect", 0, true, true},
        {"newer only", protocols::zm::ZMNEW, true, true},
        {"newer or longer, and longer", protocols::zm::ZMNEWL, true, false},
        {"clobber", protocols::zm::ZMCLOB, true, false},
        {"protect", protocols::zm::ZMPROT, true, true},
        {"an option not known protects", 0x1F, true, true},
        {"a name of its own", protocols::zm::ZMCHNG, true, false, "RULE0.TXT"},
        {"the next free name of its own", protocols::zm::ZMCHNG, true, false, "RULE1.TXT"},
        {"skip when absent", protocols::zm::ZMSKNOLOC | protocols::zm::ZMCLOB, false, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir_.path() / "RULE.TXT");
        std::filesystem::remove(dir_.path() / c.writtenAs);
        if (c.exists) writeFile("RULE.TXT", "ol");
        if (std::string(c.writtenAs) == "RULE1.TXT") writeFile("RULE0.TXT", "taken");
        port->readAhead = protocols::ReadAheadBuffer{};
        comm.line().incoming.clear();
        Bytes line = zfile(std::string("rule.txt\0"
                                       "3",
                                       10),
                           0, c.management);
        line = join({line, binary(protocols::zm::ZDATA, 0), data("new", protocols::zm::ZCRCE),
                     binary(protocols::zm::ZEOF, 3)});
        // A skipped file is followed by the next request: the sender then ends the batch.
        line = join({line, hex(protocols::zm::ZFIN, 0)});
        feed(line);
        (void)protocols::receive(*z);
        const std::vector<Sent> sent = hexHeadersIn(take());
        ASSERT_GE(sent.size(), 2u) << c.name;
        if (c.skipped) {
            EXPECT_EQ(sent[1].type, protocols::zm::ZSKIP) << c.name;
            EXPECT_EQ(std::filesystem::exists(dir_.path() / "RULE.TXT"), c.exists) << c.name;
            if (c.exists) {
                EXPECT_EQ(fileText("RULE.TXT"), "ol") << c.name;
            }
        } else {
            EXPECT_EQ(sent[1].type, protocols::zm::ZRPOS) << c.name;
            EXPECT_EQ(fileText(c.writtenAs), "new") << c.name;
            if (std::string(c.writtenAs) != "RULE.TXT") {
                EXPECT_EQ(fileText("RULE.TXT"), "ol") << c.name;
            }
        }
    }
}

TEST_F(ZmodemReceiver, ANameThatMayNotBeWrittenIsSkippedAndTheNextFileArrives) {
    using namespace protocols;
    // The program directory is the receive directory; an outside file sits off the drive.
    session::state().programDirectory = "C:\\";
    test_support::TempDirectory outside;
    std::ofstream(outside.path() / "secret.txt", std::ios::binary) << "outside secret";
    std::filesystem::create_directory(dir_.path() / "SUBDIR");
    std::filesystem::create_symlink(outside.path() / "secret.txt", dir_.path() / "LINK.TXT");
    ASSERT_EQ(::mkfifo((dir_.path() / "FIFO").c_str(), 0600), 0);
    writeFile("zarnphon.dat", "directory");
    writeFile("MACHINE.INI", "[ports]");
    struct Case {
        std::string offered;  // as the sender names it
        uint8_t conversion;
    };
    const Case cases[] = {
        {"subdir", 0},
        {"LINK.TXT", zm::ZCRESUM},
        {"fifo", 0},
        {"..", 0},
        {".", 0},
        {"", 0},
        {"dir/", 0},
        {"*.txt", 0},
        {"a?.txt", 0},
        {"zarnphon.dat", 0},
        {"UNZIP.BAT", 0},
        {"MOVEFILE.BAT", 0},
        {"machine.ini", zm::ZCRESUM},
        {"ZarnComm.Dat.x", 0},
        {"logfile.log", 0},
        {"DIRECT", 0},
    };
    const auto before = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> prepared = before();
    for (const Case& c : cases) {
        SCOPED_TRACE("offered \"" + c.offered + "\"");
        port->readAhead = ReadAheadBuffer{};
        comm.line().incoming.clear();
        take();
        // Offered with "overwrite" and a size beyond the local one; then the next file.
        feed(join({zfile(c.offered + std::string("\0"
                                                 "99999",
                                                 6),
                         c.conversion, zm::ZMCLOB),
                   zfile(std::string("next.bin\0"
                                     "4",
                                     10),
                         0, zm::ZMCLOB),
                   binary(zm::ZDATA, 0), data("next", zm::ZCRCE), binary(zm::ZEOF, 4),
                   hex(zm::ZFIN, 0)}));
        (void)receive(*z);
        EXPECT_EQ(z->outcome, StatusCode::none);
        const std::vector<Sent> sent = hexHeadersIn(take());
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[1].type, zm::ZSKIP);  // no ZCRC telling the size of what the name holds
        EXPECT_EQ(sent[2].type, zm::ZRPOS);
        EXPECT_EQ(fileText("NEXT.BIN"), "next");
        std::filesystem::remove(dir_.path() / "NEXT.BIN");
        EXPECT_EQ(before(), prepared);
    }
    EXPECT_EQ(fileText("zarnphon.dat"), "directory");
    EXPECT_EQ(fileText("MACHINE.INI"), "[ports]");
    std::ifstream secret(outside.path() / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "outside secret");
}

TEST_F(ZmodemReceiver, DamagedHeaderIsNotTakenForTheEndOfTheFile) {
    // A ZDATA whose type byte was hit on the line reads as ZEOF at the receiver's position;
    // its check fails, so the receiver asks again instead of closing a short file.
    Bytes damaged = binary(protocols::zm::ZDATA, 0);
    damaged[3] = protocols::zm::ZEOF;
    feed(join({zfile(std::string("short.txt\0"
                                 "4",
                                 11),
                     0, 0),
               damaged, binary(protocols::zm::ZDATA, 0), data("data", protocols::zm::ZCRCE),
               binary(protocols::zm::ZEOF, 4), hex(protocols::zm::ZFIN, 0)}));
    (void)protocols::receive(*z);
    EXPECT_EQ(z->outcome, protocols::StatusCode::none);
    EXPECT_EQ(fileText("SHORT.TXT"), "data");
    const std::vector<Sent> sent = hexHeadersIn(take());
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[1].type, protocols::zm::ZRPOS);
    EXPECT_EQ(sent[2].type, protocols::zm::ZRPOS);  // the retry
    EXPECT_EQ(sent[2].position, 0);
}

TEST_F(ZmodemReceiver, FrameEndedBeforeTheEndOfTheFileLetsLaterDataIn) {
    // A sender that answers a reposition ends its frame with an empty ZCRCE, then starts a new
    // one: the file was closed at the ZCRCE, and the data after it still reaches the disk.
    std::vector<protocols::FileEvent> events;
    protocols::setFileEventCallback(
        *z, [&events](protocols::TransferProtocol&, protocols::FileEvent code) {
            events.push_back(code);
        });
    feed(join({zfile(std::string("split.txt\0"
                                 "11",
                                 12),
                     0, 0),
               binary(protocols::zm::ZDATA, 0), data("hello ", protocols::zm::ZCRCG),
               data("", protocols::zm::ZCRCE), binary(protocols::zm::ZDATA, 6),
               data("world", protocols::zm::ZCRCE), binary(protocols::zm::ZEOF, 11),
               hex(protocols::zm::ZFIN, 0)}));
    (void)protocols::receive(*z);
    EXPECT_EQ(z->outcome, protocols::StatusCode::none);
    EXPECT_EQ(fileText("SPLIT.TXT"), "hello world");
    EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::receiving,
                                                         protocols::FileEvent::received}));
}

// The last bytes of a file are written when it closes. Data ended with ZCRCW (as some
// senders end it) closes the file at ZEOF, and a disk that takes none of what was
// held there fails the file rather than reporting it received.
TEST_F(ZmodemReceiver, AFileWhoseLastBytesCannotBeWrittenIsNotReceived) {
    std::vector<protocols::FileEvent> events;
    protocols::setFileEventCallback(
        *z, [&events](protocols::TransferProtocol&, protocols::FileEvent code) {
            events.push_back(code);
        });
    feed(join({zfile(std::string("full.txt\0"
                                 "11",
                                 11),
                     0, 0),
               binary(protocols::zm::ZDATA, 0), data("hello world", protocols::zm::ZCRCW),
               binary(protocols::zm::ZEOF, 11), hex(protocols::zm::ZFIN, 0)}));
    // The file may hold no byte: each write past that fails (EFBIG) as on a full disk.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit none = previous;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    (void)protocols::receive(*z);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);
    EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::receiving,
                                                         protocols::FileEvent::receiveFailed}));
    EXPECT_NE(z->outcome, protocols::StatusCode::none);
}

TEST_F(ZmodemReceiver, AttentionFromZsinitPrecedesEveryReposition) {
    const std::string attention = "ATTN";
    z->sendHeader[0] = z->sendHeader[1] = z->sendHeader[2] = z->sendHeader[3] = 0;
    z->outcome = protocols::sendBinaryHeader(*z, protocols::zm::ZSINIT);
    z->outcome = protocols::sendSubpacket(*z, reinterpret_cast<const uint8_t*>(attention.data()), 5,
                                          protocols::zm::ZCRCW);
    const Bytes zsinit = take();
    // The data arrives at the wrong position once: attention, then ZRPOS again.
    feed(join({zsinit,
               zfile(std::string("att.txt\0"
                                 "2",
                                 9),
                     0, 0),
               binary(protocols::zm::ZDATA, 7), binary(protocols::zm::ZDATA, 0),
               data("ok", protocols::zm::ZCRCE), binary(protocols::zm::ZEOF, 2),
               hex(protocols::zm::ZFIN, 0)}));
    (void)protocols::receive(*z);
    EXPECT_EQ(z->outcome, protocols::StatusCode::none);
    EXPECT_EQ(fileText("ATT.TXT"), "ok");
    const Bytes line = take();
    const std::string text(line.begin(), line.end());
    const size_t ack = text.find(
        "**\x18"
        "B03");  // the ZSINIT was acknowledged
    ASSERT_NE(ack, std::string::npos);
    const size_t firstRpos = text.find(
        "**\x18"
        "B09");
    const size_t attn = text.find("ATTN", firstRpos);
    ASSERT_NE(attn, std::string::npos);
    EXPECT_NE(text.find("**\x18"
                        "B09",
                        attn),
              std::string::npos);
}

TEST_F(ZmodemReceiver, HopelessLineFailsTheFileAndKeepsOnlyCheckedData) {
    std::vector<protocols::FileEvent> events;
    protocols::setFileEventCallback(
        *z, [&events](protocols::TransferProtocol&, protocols::FileEvent code) {
            events.push_back(code);
        });
    Bytes line = join({zfile(std::string("lost.bin\0"
                                         "1000",
                                         14),
                             0, 0),
                       binary(protocols::zm::ZDATA, 0), data("good", protocols::zm::ZCRCG)});
    // From here on every subpacket is damaged: each reposition meets another bad one.
    for (int i = 0; i < 25; ++i) {
        Bytes bad = data("more data that never arrives whole", protocols::zm::ZCRCG);
        bad[5] ^= 0x20;
        line = join({line, i == 0 ? Bytes{} : binary(protocols::zm::ZDATA, 4), bad});
    }
    feed(line);
    (void)protocols::receive(*z);
    EXPECT_EQ(z->outcome, protocols::recorded(protocols::StatusCode::badCheck));
    EXPECT_EQ(events, (std::vector<protocols::FileEvent>{protocols::FileEvent::receiving,
                                                         protocols::FileEvent::receiveFailed}));
    EXPECT_EQ(fileText("LOST.BIN"), "good");
    std::vector<Sent> repositions;
    for (const Sent& s : hexHeadersIn(take())) {
        if (s.type == protocols::zm::ZRPOS) repositions.push_back(s);
    }
    ASSERT_EQ(repositions.size(), 20u);  // the first, then one per retry until none is left
    EXPECT_EQ(repositions.back().position, 4);
}

TEST_F(ZmodemReceiver, SenderThatStopsAnsweringEndsTheBatchWithRetriesUsedUp) {
    (void)protocols::receive(*z);
    EXPECT_EQ(z->outcome, protocols::recorded(protocols::StatusCode::retriesExhausted));
    EXPECT_EQ(hexHeadersIn(take()).size(), 5u);  // one ZRINIT per try
}

TEST_F(ZmodemReceiver, AbortEndsTheReceiveAtOnceAsAFailure) {
    using namespace protocols;
    // The user's "Abort Transfer" is raised a while after the line falls silent at a point of
    // the batch: the receive must end within a moment (in yields and in fake time), send the
    // cancel sequence, and never report success.
    Bytes attention(32, zm::ATTENTION_PAUSE);
    attention.push_back(0);
    z->sendHeader[0] = z->sendHeader[1] = z->sendHeader[2] = z->sendHeader[3] = 0;
    z->outcome = sendBinaryHeader(*z, zm::ZSINIT);
    z->outcome =
        sendSubpacket(*z, attention.data(), static_cast<uint16_t>(attention.size()), zm::ZCRCW);
    const Bytes pausingAttention = take();
    const Bytes offer = zfile(std::string("abort.txt\0"
                                          "6",
                                          11),
                              0, 0);
    struct Case {
        const char* name;
        Bytes line;
        int yieldsBeforeAbort;
    };
    const std::vector<Case> cases = {
        {"before the first file", {}, 50},
        {"waiting for data", offer, 50},
        {"after a ZEOF at a wrong position",
         join({offer, binary(zm::ZDATA, 0), data("abc", zm::ZCRCE), binary(zm::ZEOF, 99)}), 200},
        {"in an attention of pauses", join({pausingAttention, offer, binary(zm::ZDATA, 3)}), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_.path() / "ABORT.TXT");
        session::state().abortTransferRequested = false;
        port->readAhead = ReadAheadBuffer{};
        comm.line().incoming.clear();
        take();
        std::memset(z->attention, 0, sizeof z->attention);
        std::vector<protocols::FileEvent> events;
        setFileEventCallback(*z, [&events](TransferProtocol&, protocols::FileEvent code) {
            events.push_back(code);
        });
        feed(c.line);

        // Yields and driver calls after the abort are counted; a receive that goes on without
        // end is stopped by an exception out of the driver.
        struct Runaway {};
        int abortYields = 0;
        int64_t abortedAtMs = -1;
        long callsSinceAbort = 0;
        onYield = [&] {
            clock.advanceMilliseconds(10);
            if (++abortYields == c.yieldsBeforeAbort) {
                session::state().abortTransferRequested = true;
                abortedAtMs = nowMs();
            }
        };
        comm.setCallHook([&] {
            if (abortedAtMs >= 0 && ++callsSinceAbort > 100000) throw Runaway{};
        });
        bool ranAway = false;
        try {
            (void)receive(*z);
        } catch (const Runaway&) {
            ranAway = true;
        }
        comm.setCallHook(nullptr);
        onYield = [this] { clock.advanceMilliseconds(10); };
        session::state().abortTransferRequested = false;
        EXPECT_FALSE(ranAway);
        ASSERT_GE(abortedAtMs, 0);
        EXPECT_LT(nowMs() - abortedAtMs, 3000);
        EXPECT_EQ(z->outcome, StatusCode::cancelled);
        if (!c.line.empty() && c.line != pausingAttention) {
            EXPECT_EQ(events.back(), protocols::FileEvent::receiveFailed);
        }
        const Bytes line = take();
        const Bytes cancels(8, zm::CAN);
        EXPECT_NE(std::search(line.begin(), line.end(), cancels.begin(), cancels.end()),
                  line.end());
    }
}

}  // namespace

namespace {

// How the sender answers each ZFIN of ours at the end of a batch, and what must be left unread
// for the terminal afterwards.
struct BatchEnd {
    const char* name;
    std::vector<std::string> answers;  // to our first ZFIN, our second, ...
    int zfinsSent;
    std::string leftForTerminal;
};

const BatchEnd batchEnds[] = {
    // The tail of the sender's own ZFIN header comes late, then "OO", then the prompt.
    {"late header tail", {"\r\x8a\x11OO\r\nboard$ "}, 1, "\r\nboard$ "},
    // The server dropped the "OO" when the board's program flushed its output on the way out.
    {"closing Os lost", {"\r\nboard$ "}, 1, "\r\nboard$ "},
    {"closing Os lost, text at once", {"*** board$ "}, 1, "*** board$ "},
    // Ours was lost: the sender repeats its ZFIN and gets another.
    {"sender repeats its ZFIN",
     {"**\x18"
      "B0800000000022d\r\x8a",
      "OO\r\nboard$ "},
     2,
     "\r\nboard$ "},
};

}  // namespace

TEST_F(ZmodemReceiver, TheBatchEndsWithOneZfinPerSenderZfinAndLeavesTheBoardsWords) {
    for (const BatchEnd& c : batchEnds) {
        SCOPED_TRACE(c.name);
        if (&c != batchEnds) {  // a fresh line and receiver, and no copy of the last case's file
            TearDown();
            std::filesystem::remove("A.TXT");
            SetUp();
        }
        feed(join({zfile(std::string("a.txt\0"
                                     "2",
                                     8),
                         0, 0),
                   binary(protocols::zm::ZDATA, 0), data("ab", protocols::zm::ZCRCE),
                   binary(protocols::zm::ZEOF, 2), hex(protocols::zm::ZFIN, 0)}));
        std::string sent;
        std::size_t answered = 0;
        comm.setWriteHook([&](int, const uint8_t* bytes, int count) {
            sent.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
            const std::vector<Sent> headers = hexHeadersIn(bytesOf(sent));
            const auto zfins = static_cast<std::size_t>(
                std::count_if(headers.begin(), headers.end(),
                              [](const Sent& s) { return s.type == protocols::zm::ZFIN; }));
            while (answered < zfins && answered < c.answers.size()) {
                feed(bytesOf(c.answers[answered++]));
            }
        });
        EXPECT_EQ(protocols::receive(*z), protocols::StatusCode::none);
        comm.setWriteHook(nullptr);
        EXPECT_EQ(fileText("A.TXT"), "ab");
        const std::vector<Sent> headers = hexHeadersIn(bytesOf(sent));
        EXPECT_EQ(std::count_if(headers.begin(), headers.end(),
                                [](const Sent& s) { return s.type == protocols::zm::ZFIN; }),
                  c.zfinsSent);
        const Bytes rest = waitingBytes();
        EXPECT_EQ(std::string(rest.begin(), rest.end()), c.leftForTerminal);
    }
}
