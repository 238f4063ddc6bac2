/*
 * Exercises the handle-based file calls in session against a DOS drive fixture, checking results
 * three ways: return values, the host file's contents and the text left on the screen. Failed
 * opens return -1 and print nothing, while failed block reads and writes return -1 and also print
 * an error line. Seeking returns nothing itself, so the tests read the resulting offset through
 * lastSeekPosition. Host contents are checked after the handles are closed.
 */
#include "session/block_files.h"

#include "dos_drive_fixture.h"
#include "ui/terminal_screen.h"

class BlockFiles : public DosDriveFixture {
  protected:
    // The text of one terminal row, trailing blanks removed.
    static std::string screenRow(int row) {
        std::string text;
        // Rows count from 0 here. A row of 80 blanks comes back as "", which the tests take to
        // mean that no error line was printed.
        for (int x = 0; x < 80; ++x) text += static_cast<char>(ui::screenCell(x, row));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

TEST_F(BlockFiles, CreateWriteSeekAndReadBack) {
    const int16_t handle = session::createFile("C:\\ZARN\\DATA.BIN");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(session::writeBlock(handle, "0123456789", 10), 10);
    // Origin 0 counts from the start, so of the 10 bytes written 6 remain, and the 10-byte read
    // below returns a short count of 6 rather than an error.
    session::seekFile(handle, 4, 0);
    EXPECT_EQ(session::lastSeekPosition(), 4);
    char got[10] = {};
    EXPECT_EQ(session::readBlock(handle, got, 10), 6);
    EXPECT_EQ(std::string(got, 6), "456789");
    // Origin 2 counts from the end: 10 - 3 = 7.
    session::seekFile(handle, -3, 2);
    EXPECT_EQ(session::lastSeekPosition(), 7);
    session::closeFile(handle);
    EXPECT_TRUE(session::fileExists("C:\\ZARN\\data.bin"));
    // Trailing blanks and line ends are dropped from the name before lookup; a missing file
    // reports size 0, the same as an empty one.
    EXPECT_EQ(session::fileSize("C:\\ZARN\\DATA.BIN  \r\n"), 10);
    EXPECT_EQ(session::fileSize("C:\\ZARN\\NONE.BIN"), 0);

    // Creating again empties it.
    session::closeFile(session::createFile("C:\\ZARN\\DATA.BIN"));
    EXPECT_EQ(hostText("DATA.BIN"), "");
    session::deleteFile("C:\\ZARN\\DATA.BIN");
    EXPECT_FALSE(session::fileExists("C:\\ZARN\\DATA.BIN"));
    session::deleteFile("C:\\ZARN\\DATA.BIN");  // no report for a missing file
    EXPECT_EQ(screenRow(0), "");
}

TEST_F(BlockFiles, OpenFailuresAreSilent) {
    EXPECT_EQ(session::openFile("C:\\ZARN\\MISSING.TXT", session::FileMode::Read), -1);
    EXPECT_EQ(session::createFile("C:\\NODIR\\NEW.TXT"), -1);
    EXPECT_EQ(screenRow(0), "");
}

TEST_F(BlockFiles, ReadAndWriteErrorsWriteTheErrorLineAndCarryOn) {
    writeHostFile("LOG.TXT", "abc");
    const int16_t readOnly = session::openFile("C:\\ZARN\\LOG.TXT  ", session::FileMode::Read);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(session::writeBlock(readOnly, "x", 1), -1);
    const int16_t writeOnly = session::openFile("C:\\ZARN\\LOG.TXT", session::FileMode::Write);
    char buffer[4];
    EXPECT_EQ(session::readBlock(writeOnly, buffer, 4), -1);
    // Each line names the file its handle was opened on, without the trailing blanks.
    EXPECT_EQ(screenRow(0).rfind("Error: ", 0), 0u) << screenRow(0);
    EXPECT_NE(screenRow(0).find(" on file [C:\\ZARN\\LOG.TXT]"), std::string::npos);
    EXPECT_NE(screenRow(1).find(" on file [C:\\ZARN\\LOG.TXT]"), std::string::npos);
    // The cursor counts from 1, unlike screenRow: two error lines fill rows 0 and 1, leaving it at
    // the start of the third.
    EXPECT_EQ(ui::cursorRow(), 3);
    EXPECT_EQ(ui::cursorColumn(), 1);
    session::closeFile(readOnly);
    session::closeFile(writeOnly);
    // Opening for Write keeps the existing contents, and the refused write added nothing.
    EXPECT_EQ(hostText("LOG.TXT"), "abc");
}

TEST_F(BlockFiles, AnEmptyNameIsNamedNulInTheErrorLine) {
    EXPECT_EQ(session::openFile("   ", session::FileMode::Read), -1);
    // Handle 99 was not returned by the failed open, so the line has no file name to show and
    // prints Nul. Error 6 has no wording, so its number appears.
    EXPECT_EQ(session::readBlock(99, nullptr, 1), -1);
    EXPECT_EQ(screenRow(0), "Error: 6 on file [Nul]");
}

TEST(FileErrorMessage, NamesTheCommonErrorsAndNumbersTheRest) {
    EXPECT_EQ(session::fileErrorMessage(2), "file not found");
    EXPECT_EQ(session::fileErrorMessage(3), "dir not found");
    EXPECT_EQ(session::fileErrorMessage(4), "too many open files");
    EXPECT_EQ(session::fileErrorMessage(5), "access denied");
    EXPECT_EQ(session::fileErrorMessage(6), "6");
    EXPECT_EQ(session::fileErrorMessage(112), "112");
}

TEST_F(BlockFiles, SeekTextEndStopsAtTheFirstCtrlZOfTheLastBlock) {
    const struct {
        const char* name;
        std::string content;
        // Zero-based offset where the text ends: that of the Ctrl-Z found, or the file size if
        // none counts. EARLYZ has its Ctrl-Z at 100, 200 bytes before the end, so the result is
        // 300.
        int32_t expected;
    } cases[] = {
        {"Z280.TXT", std::string(280, 'a') + "\x1A" + std::string(19, 'b'), 280},
        {"NOZ.TXT", std::string(300, 'a'), 300},
        // A Ctrl-Z before the last 128-byte block is text, not the end.
        {"EARLYZ.TXT", std::string(100, 'a') + "\x1A" + std::string(199, 'b'), 300},
        {"TWOZ.TXT", std::string(260, 'a') + "\x1A\x1A" + std::string(38, 'b'), 260},
        {"EXACT.TXT", std::string(255, 'a') + "\x1A", 255},
        {"ONE.TXT", "\x1A", 0},
    };
    for (const auto& c : cases) {
        writeHostFile(c.name, c.content);
        const int16_t handle =
            session::openFile(std::string("C:\\ZARN\\") + c.name, session::FileMode::ReadWrite);
        ASSERT_GE(handle, 0) << c.name;
        session::seekTextEnd(handle);
        // Moving 0 bytes from the current position leaves the file where seekTextEnd put it and
        // makes lastSeekPosition report that place.
        session::seekFile(handle, 0, 1);
        EXPECT_EQ(session::lastSeekPosition(), c.expected) << c.name;
        session::closeFile(handle);
    }
}

TEST_F(BlockFiles, SeekTextEndLeavesAnEmptyFileAtItsStart) {
    writeHostFile("EMPTY.TXT", "");
    const int16_t handle = session::openFile("C:\\ZARN\\EMPTY.TXT", session::FileMode::ReadWrite);
    session::seekTextEnd(handle);
    EXPECT_EQ(session::writeBlock(handle, "new", 3), 3);
    session::closeFile(handle);
    EXPECT_EQ(hostText("EMPTY.TXT"), "new");
}
