#include "session/block_text_file.h"

#include "dos_drive_fixture.h"

class BlockTextFileTest : public DosDriveFixture {};

TEST_F(BlockTextFileTest, WrittenBytesReachTheDiskInWholeBuffersAndAllAtClose) {
    BlockTextFile file;
    file.assign("C:\\ZARN\\CAPTURE.TXT");
    file.openForWriting();
    file.write(std::string(200, 'a'));
    file.write(std::string(100, 'b'));
    EXPECT_EQ(hostText("CAPTURE.TXT").size(), 256u);
    file.close();
    EXPECT_EQ(hostText("CAPTURE.TXT"), std::string(200, 'a') + std::string(100, 'b'));

    // Writing again empties the file first.
    file.openForWriting();
    file.write("new");
    file.close();
    EXPECT_EQ(hostText("CAPTURE.TXT"), "new");
}

TEST_F(BlockTextFileTest, LinesEndAtCarriageReturnsAndTheTextAtCtrlZ) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::string longLine = std::string(255, 'x') + "yyy";
    const Case cases[] = {
        {"A\r\nB\nC\r", {"A", "B\nC"}},
        {"A\x1a"
         "B\r",
         {"A"}},
        {"\r\r\nZ", {"", "", "Z"}},
        {longLine + "\rnext\r", {std::string(255, 'x'), "next"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        writeHostFile("SCREEN.TXT", c.bytes);
        BlockTextFile file;
        file.assign("C:\\ZARN\\SCREEN.TXT");
        file.openForReading();
        std::vector<std::string> lines;
        for (int guard = 0; guard < 10 && !file.atEnd(); ++guard) lines.push_back(file.readLine());
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(file.atEnd());
        EXPECT_EQ(file.readLine(), "");
        file.close();
    }
}

TEST_F(BlockTextFileTest, LinesAcrossBufferRefills) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += "line " + std::to_string(i) + "\r\n";
    writeHostFile("LONG.TXT", bytes);
    BlockTextFile file;
    file.assign("C:\\ZARN\\LONG.TXT");
    file.openForReading();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(file.readLine(), "line " + std::to_string(i));
    EXPECT_TRUE(file.atEnd());
}

TEST_F(BlockTextFileTest, TheNameIsCutTo64Characters) {
    BlockTextFile file;
    file.assign(std::string(70, 'N'));
    EXPECT_EQ(file.name(), std::string(64, 'N'));
}

using BlockTextFileDeathTest = BlockTextFileTest;

TEST_F(BlockTextFileDeathTest, AFileThatCannotBeOpenedStopsWithTheRunTimeError) {
    EXPECT_EXIT(
        {
            BlockTextFile file;
            file.assign("C:\\ZARN\\MISSING.TXT");
            file.openForReading();
        },
        ::testing::ExitedWithCode(2), "box\\[Run-time error 2 .*MISSING.TXT");
    EXPECT_EXIT(
        {
            BlockTextFile file;
            file.assign("C:\\NODIR\\NEW.TXT");
            file.openForWriting();
        },
        ::testing::ExitedWithCode(3), "box\\[Run-time error 3 .*NEW.TXT");
}
