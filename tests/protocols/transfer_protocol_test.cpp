/*
 * Exercises the file side of a transfer, block reads, block writes, name lookup and progress
 * reports, on real files in a host directory seen as drive C. A test sets fileName, opens for
 * sending or receiving, and then sets filePosition before each block, because that field decides
 * where the next read or write goes. A window in memory stands between the blocks and the file, so
 * many cases move the position forwards, backwards or past the end and compare the bytes. Results
 * come back in three places: the call's own answer, outcome, and the host file. Received files are
 * compared after closeAfterReceiving, since their last bytes may still be in the window before
 * that.
 */
#include "protocols/transfer_protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "tests/protocols/engine_fixture.h"

namespace {

// Holds one protocol object on the fixture's port. The tests reach its shared fields through
// base() and pass object() as the argument that the calls expect; both name the same object, so a
// change through one shows in the other.
class FileWindow : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The object takes the port's address, so it can be built only after EngineTest::SetUp has
        // run. That is why it sits in an optional rather than being a plain member.
        made.emplace(port.get());
    }
    void TearDown() override {
        // Several tests end with their file still open for sending. It is closed here while the
        // object and the fixture's file system still exist; the object goes next and the fixture
        // last.
        if (object().fileOpen) object().closeAfterSending(object());
        made.reset();
        EngineTest::TearDown();
    }
    protocols::TransferProtocol& base() { return object(); }
    // Reads size bytes at position: answers last, with size and the block.
    bool readAt(int32_t position, uint16_t& size, std::vector<uint8_t>& block) {
        base().filePosition = position;
        // The block starts as zeros, so a pad byte of 0x1A found in it later was put there by
        // readFileBlock. The call also overwrites size with the count of real file bytes, so
        // callers set size again before each read.
        block.assign(size, 0);
        return base().readFileBlock(object(), block.data(), size);
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so a test may run on
    // after a failed open.
    void openToSend(const std::string& name, const std::vector<uint8_t>& content) {
        writeHostFile(name, content);
        base().fileName = "C:\\" + name;
        base().openForSending(object());
        ASSERT_EQ(object().outcome, protocols::StatusCode::none);
    }
    void writeAt(int32_t position, const std::vector<uint8_t>& data) {
        base().filePosition = position;
        // The answer true means that the write failed, the opposite sense of a success flag. In
        // readFileBlock true means the last block instead.
        ASSERT_FALSE(
            base().writeFileBlock(object(), data.data(), static_cast<uint16_t>(data.size())));
        // Leaves the position just after the data, where the next block in sequence would go. A
        // block of 128 bytes written at 256 leaves 384.
        base().filePosition = position + static_cast<int32_t>(data.size());
    }
    // On the fixture's port, once it is bound.
    std::optional<BareProtocol> made;
    // The optional must hold an object here. Between made.reset() and the next emplace neither
    // this nor base() may be called.
    BareProtocol& object() { return *made; }
};

// 300 bytes are two full blocks of 128 and a rest of 44. The third read reports size 44 and
// answers last, and the other 84 bytes of the block are pad.
TEST_F(FileWindow, AShortLastBlockIsFilledWithPadBytes) {
    const auto content = pattern(300);
    openToSend("F300.BIN", content);
    EXPECT_EQ(base().fileLength, 300);
    std::vector<uint8_t> block;
    uint16_t size = 128;
    EXPECT_FALSE(readAt(0, size, block));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), content.begin()));
    size = 128;
    EXPECT_FALSE(readAt(128, size, block));
    size = 128;
    EXPECT_TRUE(readAt(256, size, block));
    EXPECT_EQ(size, 44);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 44, content.begin() + 256));
    EXPECT_TRUE(std::all_of(block.begin() + 44, block.end(), [](uint8_t b) { return b == 0x1A; }));
}

// The read at 896 takes the final 128 bytes exactly and still does not answer last. The end shows
// only in the read at 1024, which finds size 0, so a sender that loops until last gets one more
// block, with no file data in it.
TEST_F(FileWindow, AWholeWindowFileEndsWithABlockOfPadOnly) {
    openToSend("F1024.BIN", pattern(1024));
    std::vector<uint8_t> block;
    for (int32_t at = 0; at < 1024; at += 128) {
        uint16_t size = 128;
        EXPECT_FALSE(readAt(at, size, block)) << at;
    }
    uint16_t size = 128;
    EXPECT_TRUE(readAt(1024, size, block));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0x1A; }));
}

TEST_F(FileWindow, ReadsStartingLateOrGoingBackLoadTheWindowThere) {
    const auto content = pattern(700);
    openToSend("F700.BIN", content);
    std::vector<uint8_t> block;
    uint16_t size = 1024;
    EXPECT_TRUE(readAt(500, size, block));
    EXPECT_EQ(size, 200);
    // The window begins at the very position asked for, not at a rounded one. From 500 only 200 of
    // the 700 bytes are left, which is why a request for 1024 answers last.
    EXPECT_EQ(base().windowStart, 500);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 200, content.begin() + 500));
    size = 128;
    // Position 100 lies before the window, so the window has to be loaded again from there. 128
    // bytes end at 228, well inside the file, so this read is not the last although the one before
    // it was.
    EXPECT_FALSE(readAt(100, size, block));
    EXPECT_EQ(base().windowStart, 100);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), content.begin() + 100));
}

TEST_F(FileWindow, ARepositionNearTheEndGivesNoFillAsData) {
    using namespace protocols;
    // The window holds a short file and its fill; a later read from inside it that slides the
    // window must stop at the file's end.
    const auto content = pattern(900);
    openToSend("F900.BIN", content);
    std::vector<uint8_t> block;
    uint16_t size = 1024;
    EXPECT_TRUE(readAt(0, size, block));
    EXPECT_EQ(size, 900);
    size = 256;
    EXPECT_TRUE(readAt(900, size, block));
    EXPECT_EQ(size, 0);
    size = 256;
    // From 800 only 100 bytes are file data. An answer of 256 here would mean that fill left in
    // the window by the earlier reads had been counted as content.
    EXPECT_TRUE(readAt(800, size, block));
    EXPECT_EQ(size, 100);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 100, content.begin() + 800));
}

TEST_F(FileWindow, MissingFileToSend) {
    base().fileName = "C:\\NOTHERE.BIN";
    base().openForSending(object());
    EXPECT_EQ(object().outcome, protocols::StatusCode::fileNotFound);
    EXPECT_FALSE(base().fileOpen);
}

TEST_F(FileWindow, ALinkOnTheDriveOrAReadOnlyFileIsSentWithTheLengthAndStampOfItsFile) {
    const auto content = pattern(777);
    writeHostFile("DATA.BIN", content);
    setModificationTimeForTest(host("DATA.BIN"), 769176000);
    std::filesystem::permissions(host("DATA.BIN"), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
    // The link's own length and time are not the file's.
    std::filesystem::create_symlink("DATA.BIN", host("LINK.BIN"));
    for (const char* name : {"C:\\DATA.BIN", "C:\\LINK.BIN"}) {
        SCOPED_TRACE(name);
        // Cleared in each round, so that the link's round cannot pass on the stamp left by the
        // plain file's round.
        base().fileDate = 0;
        base().fileName = name;
        base().openForSending(object());
        ASSERT_EQ(object().outcome, protocols::StatusCode::none);
        EXPECT_EQ(base().fileLength, 777);
        EXPECT_EQ(static_cast<uint32_t>(base().fileDate),
                  platform::host::DosFileSystem::packStamp(769176000));
        std::vector<uint8_t> block;
        uint16_t size = 1024;
        EXPECT_TRUE(readAt(0, size, block));
        ASSERT_EQ(size, 777);
        EXPECT_TRUE(std::equal(content.begin(), content.end(), block.begin()));
        // Closed inside the loop, so the second name is opened by an object that has no file open.
        EXPECT_EQ(base().closeAfterSending(object()), protocols::StatusCode::none);
    }
}

TEST_F(FileWindow, ANameThatIsNoFileOnTheDriveIsNotFound) {
    std::filesystem::create_directories(host("SUB"));
    // A file off the drive, and a link to it from the drive.
    test_support::TempDirectory elsewhere;
    {
        // The inner scope closes the stream, so the text is on disk before the link to it is used.
        std::ofstream out(elsewhere.path() / "OUTSIDE.BIN");
        out << "not on the drive";
    }
    std::filesystem::create_symlink(elsewhere.path() / "OUTSIDE.BIN", host("AWAY.BIN"));
    // In order: a directory, a link that leaves the drive, a missing file in a directory that
    // exists, and a mask. The mask would match the name AWAY.BIN, yet it must be refused as a name
    // to open.
    for (const char* name : {"C:\\SUB", "C:\\AWAY.BIN", "C:\\SUB\\GONE.BIN", "C:\\*.BIN"}) {
        SCOPED_TRACE(name);
        base().fileName = name;
        base().openForSending(object());
        EXPECT_EQ(object().outcome, protocols::StatusCode::fileNotFound);
        EXPECT_FALSE(base().fileOpen);
        EXPECT_LT(base().sendHandle, 0);
    }
}

TEST_F(FileWindow, AFileThatIsThereButCannotBeOpenedFailsToOpenWithItsLength) {
    // The view sees the file but refuses to open it (as the host does for a file its user may
    // not read).
    struct RefusingOpens : platform::host::DosFileSystem {
        using DosFileSystem::DosFileSystem;
        int open(const std::string&, platform::OpenMode, int* error) override {
            *error = platform::dos_error::accessDenied;
            return -1;
        }
    };
    // The order matters. The protocol object goes first, then the old file system is uninstalled
    // and replaced, and files is pointed at the new one because the old pointer would dangle. Only
    // after install() is a new object built on the same port.
    made.reset();
    uninstall();
    dosFiles =
        std::make_unique<RefusingOpens>(std::map<char, std::string>{{'C', directory.string()}});
    files = dosFiles.get();
    install();
    made.emplace(port.get());
    writeHostFile("LOCKED.BIN", pattern(321));
    base().fileName = "C:\\LOCKED.BIN";
    base().openForSending(object());
    // 5 is the DOS error for access denied, so the cause of the refusal is kept and not turned
    // into fileNotFound. The length of 321 is known although the open failed.
    EXPECT_EQ(object().outcome, protocols::statusCodeOf(5));
    EXPECT_FALSE(base().fileOpen);
    EXPECT_EQ(base().fileLength, 321);
}

TEST_F(FileWindow, AFileOfSeveralHostBlocksIsReadWholeAndAgainFromAnywhere) {
    // Host blocks are 16 KB: a file of two whole blocks and a part, read in windows to its end,
    // then again from places on both sides of a block's edge and from inside its last block.
    const auto content = pattern(2 * 16384 + 3000, 7);
    openToSend("LONG.BIN", content);
    EXPECT_EQ(base().fileLength, static_cast<int32_t>(content.size()));
    std::vector<uint8_t> sent;
    std::vector<uint8_t> block;
    bool last = false;
    // The file has 35768 bytes: 34 reads of 1024 reach 34816 and the 35th brings the last 952. The
    // assertion on at stops the loop if no read ever answers last.
    for (int32_t at = 0; !last; at += 1024) {
        ASSERT_LE(at, static_cast<int32_t>(content.size()));
        uint16_t size = 1024;
        last = readAt(at, size, block);
        sent.insert(sent.end(), block.begin(), block.begin() + size);
    }
    EXPECT_EQ(sent, content);
    // 16284 starts 100 bytes before the first block edge and 32758 starts 10 before the second, so
    // both reads cross an edge. 34768 leaves 1000 bytes and is the one place here that answers
    // last. The order also makes the reads jump backwards.
    for (int32_t at : {0, 16384 - 100, 2 * 16384 + 2000, 100, 2 * 16384 - 10}) {
        SCOPED_TRACE(at);
        uint16_t size = 1024;
        const bool atEnd = readAt(at, size, block);
        const auto left = static_cast<int32_t>(content.size()) - at;
        EXPECT_EQ(atEnd, left <= 1024);
        ASSERT_EQ(size, std::min<int32_t>(left, 1024));
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + size, content.begin() + at));
    }
}

// 23 blocks of 128 and a tail of 56 make 3000 bytes. The file must have just that length, neither
// padded nor cut to a multiple of the block size.
TEST_F(FileWindow, ReceivedBlocksMakeAFileOfExactlyTheirLength) {
    base().fileName = "C:\\OUT.BIN";
    base().openForReceiving(object());
    ASSERT_EQ(object().outcome, protocols::StatusCode::none);
    std::vector<uint8_t> expected;
    for (int k = 0; k < 23; ++k) {
        const auto data = pattern(128, static_cast<uint8_t>(k + 1));
        writeAt(static_cast<int32_t>(expected.size()), data);
        expected.insert(expected.end(), data.begin(), data.end());
    }
    const auto tail = pattern(56, 99);
    writeAt(static_cast<int32_t>(expected.size()), tail);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(base().closeAfterReceiving(object()), protocols::StatusCode::none);
    EXPECT_EQ(readHostFile("OUT.BIN"), expected);
}

TEST_F(FileWindow, GoingBackInsideOrBeforeTheWindow) {
    base().fileName = "C:\\BACK.BIN";
    base().openForReceiving(object());
    const auto a = pattern(1024, 1), b = pattern(1024, 2), c = pattern(512, 3);
    writeAt(0, a);
    writeAt(1024, b);
    // Back inside the window (which starts at 1024): the bytes before 1536 are kept.
    writeAt(1536, c);
    base().closeAfterReceiving(object());
    std::vector<uint8_t> expected(a);
    // Of b only the first 512 bytes remain, those for 1024 to 1535; c replaces the rest, so the
    // file has 2048 bytes.
    expected.insert(expected.end(), b.begin(), b.begin() + 512);
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(readHostFile("BACK.BIN"), expected);

    base().fileName = "C:\\BEFORE.BIN";
    base().openForReceiving(object());
    writeAt(0, a);
    writeAt(1024, b);
    writeAt(2048, c);  // the window moves on to 2048; 0..2047 are on disk
    writeAt(1024, c);  // before the window: it restarts at 1024
    base().closeAfterReceiving(object());
    expected.assign(a.begin(), a.end());
    expected.insert(expected.end(), c.begin(), c.end());
    const auto onDisk = readHostFile("BEFORE.BIN");
    // Only the first 1536 bytes are compared, a and then c. The file may be longer, because bytes
    // written before the step back can remain after them.
    ASSERT_GE(onDisk.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), onDisk.begin()));
}

TEST_F(FileWindow, WritingAgainFromBeforeWhatIsOnDiskPutsTheBytesWhereTheyBelong) {
    // Three windows' worth in 1 KB blocks, so that two windows are on disk and the file stands
    // at their end; then the receiver goes back before that (as after a reposition) and the
    // bytes come again from there, differently, to the end.
    const int32_t block = 1024;
    // The total ends four blocks short of three windows, so the third is only partly filled when
    // the receiver goes back. Both loops need receiveWindowSize to be a multiple of 1024, because
    // blockOf copies a whole block without checking the end of the data.
    const int32_t total = 3 * protocols::receiveWindowSize - 4 * block;
    base().fileName = "C:\\AGAIN.BIN";
    base().openForReceiving(object());
    ASSERT_EQ(object().outcome, protocols::StatusCode::none);
    const auto first = pattern(static_cast<std::size_t>(total), 1);
    const auto second = pattern(static_cast<std::size_t>(total), 2);
    const auto blockOf = [&](const std::vector<uint8_t>& bytes, int32_t at) {
        return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + block);
    };
    for (int32_t at = 0; at < total; at += block) writeAt(at, blockOf(first, at));
    // Four blocks into the second window, which is already on disk. The bytes before this place
    // must stay from the first pass, and those from here on must come from the second.
    const int32_t back = protocols::receiveWindowSize + 4 * block;
    for (int32_t at = back; at < total; at += block) writeAt(at, blockOf(second, at));
    EXPECT_EQ(base().closeAfterReceiving(object()), protocols::StatusCode::none);
    std::vector<uint8_t> expected(first.begin(), first.begin() + back);
    expected.insert(expected.end(), second.begin() + back, second.end());
    EXPECT_EQ(readHostFile("AGAIN.BIN"), expected);
}

// Rule 0 refuses and leaves the old file as it was, rule 1 receives under a changed name, and rule
// 2 replaces the old file.
TEST_F(FileWindow, ExistingFilesByRule) {
    writeHostFile("REPORT.TXT", pattern(10));
    base().fileName = "C:\\REPORT.TXT";
    base().existingFileRule = 0;
    base().openForReceiving(object());
    EXPECT_EQ(object().outcome, protocols::recorded(protocols::StatusCode::existingRefused));
    EXPECT_FALSE(base().fileOpen);
    EXPECT_EQ(readHostFile("REPORT.TXT"), pattern(10));

    // The rename is reported only while the file is being opened; by the time openForReceiving
    // returns, outcome is none again. The callback therefore has to catch it on the way.
    protocols::TransferStatus seenByProgress = protocols::StatusCode::none;
    protocols::setProgressCallback(object(), [&](protocols::TransferProtocol&, bool, bool) {
        seenByProgress = object().outcome;
    });
    base().existingFileRule = 1;
    base().openForReceiving(object());
    EXPECT_EQ(object().outcome, protocols::StatusCode::none);
    EXPECT_EQ(seenByProgress, protocols::recorded(protocols::StatusCode::renamedExisting));
    EXPECT_EQ(base().fileName.str(), "C:\\$EPORT.TXT");
    writeAt(0, pattern(5, 7));
    base().closeAfterReceiving(object());
    EXPECT_EQ(readHostFile("$EPORT.TXT"), pattern(5, 7));

    base().fileName = "C:\\REPORT.TXT";
    base().existingFileRule = 2;
    base().openForReceiving(object());
    writeAt(0, pattern(3, 9));
    base().closeAfterReceiving(object());
    // Three bytes replace ten, so nothing of the old file's tail may be left.
    EXPECT_EQ(readHostFile("REPORT.TXT"), pattern(3, 9));

    // The file is closed by now, so the write must answer true and give the reason in outcome.
    // writeAt cannot be used here because it asserts success.
    base().filePosition = 0;
    const uint8_t byte = 1;
    EXPECT_TRUE(base().writeFileBlock(object(), &byte, 1));
    EXPECT_EQ(object().outcome, protocols::StatusCode::fileNotOpen);
}

TEST_F(FileWindow, NamesByMaskSettingsAndCheck) {
    std::filesystem::create_directories(host("DL"));
    writeHostFile("DL/A.TXT", pattern(10));
    writeHostFile("DL/B.TXT", pattern(20));
    writeHostFile("DL/C.BIN", pattern(30));
    protocols::setSendName(object(), "C:\\DL\\*.TXT");
    // Marks the next query as the first of a search; later queries go on from there until one
    // answers false with noMoreFiles.
    base().findFirstPending = true;
    std::vector<std::string> names;
    session::CountedString<79> name;
    while (base().nextFileQuery(object(), name)) names.push_back(name.str());
    EXPECT_EQ(object().outcome, protocols::StatusCode::noMoreFiles);
    // Sorted because the order in which the directory yields its names is not part of what is
    // tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"C:\\DL\\A.TXT", "C:\\DL\\B.TXT"}));
    protocols::setSendName(object(), "");
    EXPECT_FALSE(protocols::nextFileByMask(object(), name));
    EXPECT_EQ(object().outcome, protocols::StatusCode::noSendMask);

    // A wait of 0 does not mean no wait: it becomes 80, while the retry limit is taken as given.
    protocols::setHandshake(object(), protocols::Ticks{0}, 7);
    EXPECT_EQ(base().headerTimeout.count(), 80);
    EXPECT_EQ(base().retryLimit, 7);
    base().bytesTransferred = 1000;
    EXPECT_EQ(protocols::blocksTransferred(object()), 7);
    EXPECT_EQ(base().charsPerSecond, 960);

    const auto content = pattern(30);
    // A length of 0 checks the whole file, and 10 checks only its first ten bytes. The result is
    // what crc32Block returns from a start of 0xFFFFFFFF, with no final inversion.
    EXPECT_EQ(protocols::fileCheck(object(), "C:\\DL\\C.BIN", 0),
              protocols::crc32Block(0xFFFFFFFFu, content.data(), 30));
    EXPECT_EQ(protocols::fileCheck(object(), "C:\\DL\\C.BIN", 10),
              protocols::crc32Block(0xFFFFFFFFu, content.data(), 10));
    protocols::fileCheck(object(), "C:\\DL\\NONE.BIN", 0);
    // The number returned for a missing file is not looked at; the failure shows in outcome, as
    // DOS error 2, file not found.
    EXPECT_EQ(object().outcome, protocols::recorded(protocols::statusCodeOf(2)));
}

// First and last calls are counted as nested pairs. The depth goes 1, 2, 1, 0, and only the step
// from 0 to 1 reports starting and only the step back to 0 reports ending; the two between report
// neither. A last call at depth 0 makes no report.
TEST_F(FileWindow, ProgressNestingKeepsTheStatusAndTheLength) {
    std::vector<std::pair<bool, bool>> calls;
    protocols::setProgressCallback(
        object(), [&](protocols::TransferProtocol& o, bool starting, bool ending) {
            calls.emplace_back(starting, ending);
            o.outcome =
                protocols::statusShownAs(1234);  // whatever the callback does, the status survives
        });
    object().outcome = protocols::StatusCode::negotiating;
    protocols::showFirstProgress(object());
    protocols::showFirstProgress(object());
    base().fileLength = 500;
    // The depth is 2 here, so the length survives the reset. The same call after the outermost
    // last call clears it to 0.
    protocols::resetCounters(object());
    EXPECT_EQ(base().fileLength, 500);  // kept between files of a batch
    protocols::showLastProgress(object());
    protocols::showLastProgress(object());
    protocols::showLastProgress(object());  // one too many: nothing
    EXPECT_EQ(object().outcome, protocols::StatusCode::negotiating);
    EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{
                         {true, false}, {false, false}, {false, false}, {false, true}}));
    protocols::resetCounters(object());
    EXPECT_EQ(base().fileLength, 0);
}

}  // namespace
