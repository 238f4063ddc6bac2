#include "session/block_text_file.h"

#include "dos_drive_fixture.h"
#include "session/program_stop.h"

using session::BlockTextFile;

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

TEST_F(BlockTextFileTest, AFileThatCannotBeOpenedStopsWithTheRunTimeError) {
    const struct {
        const char* name;
        bool forWriting;
        int code;
    } cases[] = {
        {"C:\\ZARN\\MISSING.TXT", false, 2},
        {"C:\\NODIR\\NEW.TXT", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.shownBoxes.clear();
        BlockTextFile file;
        file.assign(c.name);
        try {
            c.forWriting ? file.openForWriting() : file.openForReading();
            ADD_FAILURE() << "the opening did not stop the program";
        } catch (const session::ProgramStop& stop) {
            EXPECT_EQ(stop.exitCode, c.code);
            EXPECT_TRUE(stop.runTimeError);
        }
        ASSERT_EQ(desktop.shownBoxes.size(), 1u);
        EXPECT_EQ(desktop.shownBoxes[0].text.rfind("Run-time error " + std::to_string(c.code), 0),
                  0u);
        EXPECT_NE(desktop.shownBoxes[0].text.find(c.name), std::string::npos);
        EXPECT_EQ(file.direction(), BlockTextFile::Direction::Closed);
    }
}
