// The buffered text file of the screen cache: lines, line ends, Ctrl-Z and the buffer that
// trails the captured text until the file is closed.
#include "session/block_text_file.h"

#include "dos_drive_fixture.h"

namespace {

class BlockTextFileTest : public DosDriveFixture {
  protected:
    // Ends after 100 lines even if atEnd() stays false, so a reader that makes no progress fails
    // the comparison instead of hanging the test.
    std::vector<std::string> readAll(const std::string& name) {
        session::BlockTextFile file;
        file.assign("C:\\ZARN\\" + name);
        file.openForReading();
        std::vector<std::string> lines;
        while (!file.atEnd() && lines.size() < 100) lines.push_back(file.readLine());
        file.close();
        return lines;
    }
};

TEST_F(BlockTextFileTest, LinesEndAtCarriageReturnsWithAnOptionalLineFeed) {
    // In the Ctrl-Z case the literal is split because a hex escape takes in every hex digit after
    // it, and B is one. In the last case 127 letters make the carriage return byte 128 and its
    // line feed byte 129, so the pair straddles a 128-byte boundary.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CRLF and lone LF", "A\r\nB\nC\r", {"A", "B\nC"}},
        {"Ctrl-Z ends the data", std::string("A\x1a") + "B", {"A"}},
        {"no final line end", "one\rtwo", {"one", "two"}},
        {"empty lines", "\r\r\nx", {"", "", "x"}},
        {"empty file", "", {}},
        {"long line keeps 255", std::string(300, 'q') + "\rnext", {std::string(255, 'q'), "next"}},
        {"lines across buffers",
         std::string(127, 'a') + "\r\n" + std::string(200, 'b'),
         {std::string(127, 'a'), std::string(200, 'b')}},
    };
    for (const auto& c : cases) {
        writeHostFile("T.TXT", c.bytes);
        EXPECT_EQ(readAll("T.TXT"), c.lines) << c.name;
    }
}

TEST_F(BlockTextFileTest, WrittenBytesReachTheFileInWholeBuffersAndAllAtClose) {
    session::BlockTextFile file;
    file.assign("C:\\ZARN\\CAP");
    file.openForWriting();
    const std::string text(300, 'x');
    file.write(text.substr(0, 100));
    file.write(text.substr(100));
    // Of the 300 bytes, 256 (two times 128) have reached the disk, whatever the split between the
    // two writes; the other 44 wait for close().
    EXPECT_EQ(hostText("CAP").size(), 256u);
    file.close();
    EXPECT_EQ(hostText("CAP"), text);
}

TEST_F(BlockTextFileTest, NamesAreCutTo64Characters) {
    session::BlockTextFile file;
    file.assign(std::string(70, 'N'));
    EXPECT_EQ(file.name(), std::string(64, 'N'));
}

}  // namespace
