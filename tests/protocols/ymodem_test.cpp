/*
 * Runs the Ymodem engine over the fixture's simulated serial line and checks what lands on disk or
 * goes out on the wire. The receive tests queue the sender's whole batch first (block 0 with name
 * and length, data blocks, two EOTs, an empty block 0) and then call ymodemReceive once. The send
 * tests work the other way round: a yield hook feeds scripted receiver replies while
 * ymodemTransmit waits, and the written bytes are examined afterwards. The hook also moves the
 * test clock, so timeouts pass without real waiting.
 */
#include "protocols/ymodem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>

#include "session/session_state.h"
#include "temp_directory.h"
#include "tests/protocols/engine_fixture.h"

namespace {

// Holds one engine on the port that EngineTest provides. The send tests derive from it and add a
// scripted receiver.
class YmodemTest : public EngineTest {
  protected:
    // The base must be set up first, because it supplies the port the engine is built on. The 182
    // ticks are about ten seconds, the period against which the send tests measure a needless
    // wait.
    void SetUp() override {
        EngineTest::SetUp();
        ymodem = std::make_unique<protocols::YmodemProtocol>(port.get(), true, false);
        ASSERT_NE(ymodem, nullptr);
        protocols::setAckTimeout(*ymodem, protocols::Ticks{182});
        protocols::setHandshake(*ymodem, protocols::Ticks{182}, 5);
    }
    // The engine was given a raw pointer to the port, so it has to go before the base tears the
    // port down.
    void TearDown() override {
        ymodem.reset();
        EngineTest::TearDown();
    }
    // Builds the data part of a block 0. The fields may contain NULs, so their size is used and
    // not a terminator; they must not be longer than size. The rest stays zero, and an empty
    // string therefore gives the all-zero block that ends a batch.
    static std::vector<uint8_t> header(const std::string& fields, std::size_t size = 128) {
        std::vector<uint8_t> data(size, 0);
        std::memcpy(data.data(), fields.data(), fields.size());
        return data;
    }
    std::unique_ptr<protocols::YmodemProtocol> ymodem;
};

// The sender's directories are dropped and the name is put in upper case: sub/dir/file.zip arrives
// as FILE.ZIP.
TEST_F(YmodemTest, ReceivedHeaderNamesCutsAndDatesTheFile) {
    const auto content = pattern(3000);
    // The length 32 is given so that the string does not stop at the NUL: 16 name characters, the
    // NUL, and 15 for the length and date. The literal is split because "\03000" would be read as
    // the octal escape \030 followed by "00". The date is octal seconds: 5566130700 is 769176000.
    comm.feed(xmodemBlock(0,
                          header(std::string("sub/dir/file.zip\0"
                                             "3000 5566130700",
                                             32)),
                          true));
    // 3000 bytes take 1024 + 1024 + 952, so the last block carries 72 bytes of 0x1A fill, which
    // must not reach the file.
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> data(1024, 0x1A);
        const std::size_t from = k * 1024;
        std::copy(content.begin() + from,
                  content.begin() + std::min<std::size_t>(from + 1024, 3000), data.begin());
        comm.feed(xmodemBlock(static_cast<uint8_t>(k + 1), data, true));
    }
    // The sender's end of file is EOT sent twice, as a receiver answers the first with NAK and the
    // second with ACK.
    comm.feed(std::vector<uint8_t>{0x04, 0x04});
    comm.feed(xmodemBlock(0, header(""), true));
    (void)protocols::ymodemReceive(*ymodem);
    EXPECT_EQ(ymodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(readHostFile("FILE.ZIP"), content);
    // 17 May 1994 12:00:00, kept as local time.
    struct stat info {};
    ASSERT_EQ(stat(host("FILE.ZIP").c_str(), &info), 0);
    // Adding the local offset turns the file time back into the wall-clock number of the header,
    // so the check holds in whatever time zone the test runs.
    EXPECT_EQ(info.st_mtime + localOffsetForTest(info.st_mtime), 769176000);
}

// A sender that sends more than it declared (here two whole blocks beyond the fill of the last
// one) keeps none of the excess: the file is cut at the declared length.
TEST_F(YmodemTest, AReceivedFileIsCutAtTheDeclaredLengthHoweverMuchMoreArrives) {
    const auto content = pattern(5 * 1024);
    comm.feed(xmodemBlock(0,
                          header(std::string("big.dat\0"
                                             "3000",
                                             12)),
                          true));
    // The excess is pattern data, not fill, so stripping trailing 0x1A bytes would not be enough
    // to pass. Of 5120 bytes sent, the last 72 of block 3 and the whole of blocks 4 and 5 have to
    // go.
    for (int k = 0; k < 5; ++k) {
        const auto from = content.begin() + k * 1024;
        comm.feed(xmodemBlock(static_cast<uint8_t>(k + 1), std::vector<uint8_t>(from, from + 1024),
                              true));
    }
    comm.feed(std::vector<uint8_t>{0x04, 0x04});
    comm.feed(xmodemBlock(0, header(""), true));
    (void)protocols::ymodemReceive(*ymodem);
    EXPECT_EQ(ymodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(readHostFile("BIG.DAT"),
              std::vector<uint8_t>(content.begin(), content.begin() + 3000));
}

}  // namespace

namespace {

// A name of 94 characters is cut to eight before the dot, but the extension is taken from its real
// end, giving LLLLLLLL.ZIP.
TEST_F(YmodemTest, LongNamesKeepTheirExtension) {
    using namespace protocols;
    const auto content = pattern(100);
    std::vector<uint8_t> data(128, 0x1A);
    std::copy(content.begin(), content.end(), data.begin());
    const std::string longName = std::string(90, 'l') + ".zip";
    comm.feed(xmodemBlock(0,
                          header(longName + std::string("\0"
                                                        "100",
                                                        4)),
                          true));
    comm.feed(xmodemBlock(1, data, true));
    comm.feed(std::vector<uint8_t>{0x04, 0x04});
    comm.feed(xmodemBlock(0, header(""), true));
    (void)ymodemReceive(*ymodem);
    EXPECT_EQ(ymodem->outcome, StatusCode::none);
    EXPECT_EQ(readHostFile("LLLLLLLL.ZIP"), content);
}

// Each offered name is refused without ending the batch: the engine still has to take the file's
// three blocks and its EOTs from the line, or the header of next.bin would be read out of place.
// One engine serves all rounds, so state left over from a refusal would show in the next.
TEST_F(YmodemTest, ANameThatMayNotBeWrittenIsTakenAndDroppedAndTheNextFileArrives) {
    using namespace protocols;
    session::state().programDirectory = "C:\\";
    test_support::TempDirectory outside;
    writeHostFile("zarnphon.dat", {'d', 'i', 'r'});
    std::filesystem::create_directory(directory / "SUBDIR");
    // The link's target does not exist. Writing through the link would create it outside the
    // directory, which the last check of the test would notice.
    std::filesystem::create_symlink(outside.path() / "made.txt", directory / "LINK.TXT");
    // Opening a FIFO write-only blocks while it has no reader, so an engine that tried this would
    // hang here and not merely fail.
    ASSERT_EQ(::mkfifo(host("FIFO").c_str(), 0600), 0);
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(directory))
            found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> prepared = names();
    const auto next = pattern(300, 7);
    for (const char* offered : {"subdir", "link.txt", "fifo", "..", ".", "dir/", "*.txt", "a?.txt",
                                "zarnphon.dat", "unzip.bat", "machine.ini", "direct"}) {
        SCOPED_TRACE(offered);
        // Bytes can be left in two places, the line's queue and the port's read-ahead buffer. Both
        // are emptied so that a failed round does not spill into the next.
        comm.line().incoming.clear();
        port->readAhead = ReadAheadBuffer{};
        const std::string bad = offered;
        comm.feed(xmodemBlock(0,
                              header(bad + std::string("\0"
                                                       "3000",
                                                       5)),
                              true));
        for (uint8_t k = 1; k <= 3; ++k) comm.feed(xmodemBlock(k, pattern(1024, k), true));
        comm.feed(std::vector<uint8_t>{0x04, 0x04});
        comm.feed(xmodemBlock(0,
                              header(std::string("next.bin\0"
                                                 "300",
                                                 12)),
                              true));
        std::vector<uint8_t> block(1024, 0x1A);
        std::copy(next.begin(), next.end(), block.begin());
        comm.feed(xmodemBlock(1, block, true));
        comm.feed(std::vector<uint8_t>{0x04, 0x04});
        comm.feed(xmodemBlock(0, header(""), true));
        (void)ymodemReceive(*ymodem);
        EXPECT_EQ(ymodem->outcome, StatusCode::none);
        EXPECT_EQ(readHostFile("NEXT.BIN"), next);
        // The good file is removed before the comparison, so whatever differs from the prepared
        // list was left by the refused name. It also gives the next round a free name.
        std::filesystem::remove(host("NEXT.BIN"));
        EXPECT_EQ(names(), prepared);
    }
    EXPECT_EQ(readHostFile("zarnphon.dat"), (std::vector<uint8_t>{'d', 'i', 'r'}));
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "made.txt"));
}

TEST_F(YmodemTest, HeaderDatesOfElevenDigitsAreKeptLongerOnesRejected) {
    // Every date since January 2004 takes eleven octal digits; a value past 31 bits is refused
    // and the file keeps the time it was written, without ending the batch.
    const auto content = pattern(100);
    std::vector<uint8_t> data(128, 0x1A);
    std::copy(content.begin(), content.end(), data.begin());
    // The octal 15311640761 is 1797734897. The check below expects one second less, because the
    // stored time is kept to even seconds. The fields behind the date must not disturb its
    // reading.
    comm.feed(xmodemBlock(0,
                          header(std::string("x.bin\0"
                                             "100 15311640761 100644 0 1 100",
                                             36)),
                          true));
    comm.feed(xmodemBlock(1, data, true));
    comm.feed(std::vector<uint8_t>{0x04, 0x04});
    // Twelve octal digits starting with 1 are at least 8 to the power 11, or 8589934592, well past
    // 31 bits.
    comm.feed(xmodemBlock(0,
                          header(std::string("y.bin\0"
                                             "100 123456701234",
                                             22)),
                          true));
    comm.feed(xmodemBlock(1, data, true));
    comm.feed(std::vector<uint8_t>{0x04, 0x04});
    comm.feed(xmodemBlock(0, header(""), true));
    (void)protocols::ymodemReceive(*ymodem);
    EXPECT_EQ(ymodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(readHostFile("X.BIN"), content);
    EXPECT_EQ(readHostFile("Y.BIN"), content);
    struct stat info {};
    ASSERT_EQ(stat(host("X.BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime + localOffsetForTest(info.st_mtime), 1797734896);  // even seconds
    ASSERT_EQ(stat(host("Y.BIN").c_str(), &info), 0);
    // Rules out that a refused date is stored as zero, which would date the file to 1970.
    EXPECT_NE(info.st_mtime + localOffsetForTest(info.st_mtime), 0);
}

}  // namespace

namespace {

// Answers each wait after the engine has written with the next scripted reply.
class YmodemSendTest : public YmodemTest {
  protected:
    // Replaces the yield hook after the base has set up the desktop and the engine. One reply at
    // most is fed per yield, so the engine sees the replies in script order.
    void SetUp() override {
        YmodemTest::SetUp();
        desktop.setYieldHook([this] {
            clock.advanceMilliseconds(yieldMilliseconds);
            const std::size_t written = comm.line(handle).written.size();
            // A receiver also says its piece again when the line has been quiet for a while.
            ++quietYields;
            // The first reply needs no output from the engine; a later one needs more bytes
            // written than at the last reply. The yield count, which restarts with each reply,
            // covers a start character that is due while the sender writes nothing: without it the
            // script would stall there.
            if (!answers.empty() && (first || written > answeredAt || quietYields > 300)) {
                first = false;
                quietYields = 0;
                answeredAt = written;
                comm.feed(answers.front(), handle);
                answers.pop_front();
            }
        });
    }
    // Starts from a fresh list, so the files of an earlier call are not sent again and the entries
    // fill from the front.
    void listFiles(const std::vector<std::string>& names) {
        protocols::TransferFileList& list = ymodem->sendList;
        list = protocols::TransferFileList{};
        for (const std::string& name : names) list.entries[list.fileCount++] = name;
    }
    // One element is what arrives in a single feed. An ACK and a C in the same element therefore
    // reach the sender together, in two elements with a gap between them.
    std::deque<std::vector<uint8_t>> answers;
    bool first = true;
    std::size_t answeredAt = 0;
    int quietYields = 0;
};

TEST_F(YmodemSendTest, HeaderCarriesNameLengthAndOctalDate) {
    std::filesystem::create_directories(host("DL"));
    writeHostFile("DL/REPORT.TXT", pattern(1000));
    setModificationTimeForTest(host("DL/REPORT.TXT"), 769176000);
    listFiles({"C:\\DL\\REPORT.TXT"});
    using namespace protocols::line_byte;
    // In order: start, ACK of the header, start of the data, ACK of its single block, NAK of the
    // first EOT, ACK of the second, start for the next header, ACK of the empty one.
    for (uint8_t reply : {C, ACK, C, ACK, NAK, ACK, C, ACK}) answers.push_back({reply});
    (void)protocols::ymodemTransmit(*ymodem);
    EXPECT_EQ(ymodem->outcome, protocols::StatusCode::none);
    const auto written = comm.takeWritten(handle);
    // A short header block takes 133 bytes: three in front, 128 of data and two of CRC.
    ASSERT_GT(written.size(), 133u);
    EXPECT_EQ(written[0], protocols::line_byte::SOH);
    EXPECT_EQ(written[1], 0);
    const std::string fields(reinterpret_cast<const char*>(written.data() + 3), 128);
    // The stamp is local time, read as UTC.
    const std::string expectedDate = protocols::toOctal12(
        static_cast<uint32_t>(protocols::unixFromPacked(protocols::packedFromUnix(
            static_cast<int32_t>(769176000 - localOffsetForTest(769176000))))));
    // The fields follow without gaps: the name and its NUL take bytes 0 to 10, the length and a
    // space 11 to 15, the twelve octal digits 16 to 27, and a NUL closes them at 28. The name goes
    // out in lower case without its directory.
    EXPECT_EQ(fields.substr(0, 11), std::string("report.txt\0", 11));
    EXPECT_EQ(fields.substr(11, 5), "1000 ");
    EXPECT_EQ(fields.substr(16, 12), expectedDate);
    EXPECT_EQ(fields[28], '\0');
    // The end of the batch: a 128-byte block 0 of zeros.
    std::vector<uint8_t> endBlock = xmodemBlock(0, std::vector<uint8_t>(128, 0), true);
    // Compared against the tail of the output, so it also shows that nothing follows the closing
    // block.
    EXPECT_TRUE(std::equal(endBlock.begin(), endBlock.end(), written.end() - endBlock.size()));
}

// A receiver that sends its next start character together with the acknowledgement (as rb
// does after a header block and after the end of a file) is served at once: the start
// character right behind the acknowledgement is its fresh request.
TEST_F(YmodemSendTest, AStartCharacterRightBehindTheAcknowledgementIsKept) {
    writeHostFile("A.TXT", pattern(10, 1));
    writeHostFile("B.TXT", pattern(10, 2));
    listFiles({"C:\\A.TXT", "C:\\B.TXT"});
    using namespace protocols::line_byte;
    // The second file has no start reply of its own, since its C came behind the ACK that ended
    // the first file.
    for (const std::vector<uint8_t>& reply :
         std::vector<std::vector<uint8_t>>{{C},
                                           {ACK, C},
                                           {ACK},
                                           {NAK},
                                           {ACK, C},  // the first file
                                           {ACK, C},
                                           {ACK},
                                           {NAK},
                                           {ACK, C},  // the second file
                                           {ACK}}) {  // the end of the batch
        answers.push_back(reply);
    }
    int events = 0;
    protocols::setFileEventCallback(*ymodem,
                                    [&](protocols::TransferProtocol&, protocols::FileEvent code) {
                                        if (code == protocols::FileEvent::sent) ++events;
                                    });
    const int64_t start = clock.millisecondOfDay();
    (void)protocols::ymodemTransmit(*ymodem);
    EXPECT_EQ(ymodem->outcome, protocols::StatusCode::none);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(ymodem->errorCount, 0);
    // An empty script shows that the sender went through the whole batch, up to the ACK of the
    // closing block.
    EXPECT_TRUE(answers.empty());
    // No wait for a retry of the receiver: well under one of its 10-second periods.
    EXPECT_LT(clock.millisecondOfDay() - start, 1000);
}

// What was waiting before the sender began is stale: the sender waits for the next start.
TEST_F(YmodemSendTest, AStartCharacterWaitingBeforeTheSenderBeginsIsDropped) {
    writeHostFile("A.TXT", pattern(10));
    listFiles({"C:\\A.TXT"});
    using namespace protocols::line_byte;
    comm.feed(std::vector<uint8_t>{C, C}, handle);
    for (uint8_t reply : {C, ACK, C, ACK, NAK, ACK, C, ACK}) answers.push_back({reply});
    (void)protocols::ymodemTransmit(*ymodem);
    EXPECT_EQ(ymodem->outcome, protocols::StatusCode::none);
    // Had a stale C been taken for the start, the receiver's real start would have been read
    // as the answer to the header block, and counted as an error.
    EXPECT_EQ(ymodem->errorCount, 0);
    // Exactly one flush, at the start. A further one during the batch could throw away a start
    // character that came in right behind an ACK.
    EXPECT_EQ(comm.line(handle).receiveFlushes, 1);
}

// With the option set, the drive and directories stay in the header, in lower case and with
// forward slashes in place of backslashes. The compared 12 bytes include the NUL, so nothing may
// be appended to the name.
TEST_F(YmodemSendTest, FullPathOption) {
    std::filesystem::create_directories(host("DL"));
    writeHostFile("DL/A.TXT", pattern(10));
    listFiles({"C:\\DL\\A.TXT"});
    protocols::setOptionsWord(*ymodem, protocols::transfer_option::sendFullPath);
    using namespace protocols::line_byte;
    for (uint8_t reply : {C, ACK, C, ACK, NAK, ACK, C, ACK}) answers.push_back({reply});
    (void)protocols::ymodemTransmit(*ymodem);
    const auto written = comm.takeWritten(handle);
    EXPECT_EQ(ymodem->outcome, protocols::StatusCode::none);
    const std::string fields(reinterpret_cast<const char*>(written.data() + 3), 128);
    EXPECT_EQ(fields.substr(0, 12), std::string("c:/dl/a.txt\0", 12));
}

}  // namespace
