// The board's screen and picture cache on a real DOS view of a temporary directory: the stamp
// file, fetch-or-replay decisions, capture, replay, pictures drawn over the text.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "bmp_builder.h"
#include "hostext/host_aids.h"
#include "hostext/picture_cache.h"
#include "hostext/screen_cache.h"
#include "hostext/stamp_table.h"
#include "interpreter_fixture.h"
#include "ui/dialogs.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"

namespace {

using namespace hostext;
using namespace session;
using namespace ui;

const std::string esc = "\x1b";
const std::string stx = "\x02";
// The two replies to a check: sendIt asks the host for the item, haveIt tells it that the stored
// copy is current.
const std::string sendIt = "\x04\x04";
const std::string haveIt = "\x05\x05";
const std::string etxEot = "\x03\x04";

// Names the board before anything is fed, since @5 takes the directory and the stamp file from
// that name.
class CacheTest : public InterpreterTest {
  protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        session::state().boardName = "MYBBS";
    }

    // The same directory that the program reaches as C:\ZARN\MYBBS, seen from the host's file
    // system.
    std::filesystem::path boardPath() const { return drive.root() / "ZARN" / "MYBBS"; }
    std::filesystem::path hostFile(const std::string& name) const { return boardPath() / name; }
    // Read in binary so that carriage returns compare as stored. A missing file reads as an empty
    // string, so tests that care about the difference ask exists() as well.
    std::string hostText(const std::string& name) const {
        std::ifstream in(hostFile(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeHostFile(const std::string& name, const std::string& bytes) const {
        // Some tests write files before @5 has made the board directory. The stream below is a
        // temporary, so the file is closed and complete when the statement ends.
        std::filesystem::create_directories(boardPath());
        std::ofstream(hostFile(name), std::ios::binary) << bytes;
    }
    // Builds a stamp file: four bytes per item, lowest byte first, with item n at offset (n - 1) *
    // 4. Item 12 with stamp 500 is F4 01 00 00 at offset 44.
    static std::string stampBytes(std::initializer_list<std::pair<int, int32_t>> stamps,
                                  std::size_t size = stampFileSize) {
        std::string bytes(size, '\0');
        for (const auto& [item, stamp] : stamps) {
            for (int b = 0; b < 4; ++b) {
                const std::size_t at = static_cast<std::size_t>(item - 1) * 4 + b;
                // With a short size, the bytes that do not fit are left out instead of making the
                // file longer.
                if (at < size)
                    bytes[at] = static_cast<char>((static_cast<uint32_t>(stamp) >> (8 * b)) & 0xFF);
            }
        }
        return bytes;
    }
    // The reverse of stampBytes(). The bytes must reach at least to item * 4, so check the size
    // first. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the higher
    // ones.
    static int32_t stampIn(const std::string& bytes, int item) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= uint32_t{static_cast<uint8_t>(bytes[(item - 1) * 4 + b])} << (8 * b);
        return static_cast<int32_t>(v);
    }

    // A screen check, the capture the main loop then starts, the host's screen and its end.
    void fetchScreen(int item, int32_t stamp, const std::string& text) {
        feed(esc + "@6" + std::to_string(item) + stx + std::to_string(stamp) + stx);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(session::state().screenCaptureRequested);
        // The check has only set a flag. startCapture() is what sends the go-ahead, and the text
        // is fed after it because only then is it written to the cache.
        features->hostAids().screens().startCapture();
        ASSERT_EQ(sent(), sendIt);
        feed(text + esc + "@7");
    }

    void screenCheck(int item, int32_t stamp) {
        feed(esc + "@6" + std::to_string(item) + stx + std::to_string(stamp) + stx);
    }
    // Unlike a screen check, a picture check that needs the item answers sendIt at once, with no
    // capture to start.
    void pictureCheck(int item, int32_t stamp) {
        feed(esc + "@G" + std::to_string(item) + stx + std::to_string(stamp) + stx);
    }

    std::string redBmp() {
        BmpShape shape;
        shape.width = 16;
        shape.height = 8;
        shape.palette = {0xFF0000};
        return makeBmp(shape);
    }

    const platform::ScriptedDesktop::DrawnPicture* lastDrawnPicture() {
        // Lets the pending repaint happen first, as pictures are drawn only then. Null means that
        // none was drawn since the last clearHistory().
        desktop.updateWindow();
        return desktop.drawnPictures().empty() ? nullptr : &desktop.drawnPictures().back();
    }
};

TEST_F(CacheTest, FirstContactMakesTheBoardDirectoryAndAnEmptyStampFile) {
    feed(esc + "@5");
    EXPECT_TRUE(session::state().stampTableLoaded);
    ASSERT_TRUE(std::filesystem::is_directory(boardPath()));
    ASSERT_TRUE(std::filesystem::exists(hostFile("MYBBS")));
    EXPECT_EQ(std::filesystem::file_size(hostFile("MYBBS")), 0u);
    screenCheck(3, 1);
    EXPECT_TRUE(session::state().screenCaptureRequested)
        << "every item is fetched on first contact";
}

TEST_F(CacheTest, ScreenIsCapturedOnceAndReplayedFromTheCacheAfterwards) {
    feed(esc + "@5");
    fetchScreen(2, 100, "\x1b[1;33mWelcome\r\nto the board");
    EXPECT_FALSE(session::state().screenCaptureActive);
    // The file holds the bytes as they came, colour codes and the ending @7 included, so a replay
    // goes through the same interpretation as the live screen.
    EXPECT_EQ(hostText("2"), "\x1b[1;33mWelcome\r\nto the board\x1b@7");
    EXPECT_EQ(features->hostAids().stamps().stored(2), 100);

    // Clears the live copy, so that the rows read below can only come from the replay.
    feed("\x1b[2J");
    screenCheck(2, 100);
    EXPECT_EQ(sent(), haveIt);
    EXPECT_EQ(row(1), "Welcome");
    EXPECT_EQ(row(2), "to the board");
    EXPECT_EQ(screen().textColour, (platform::Rgb{255, 255, 0}));

    screenCheck(2, 99);  // older than the copy: still current
    EXPECT_EQ(sent(), haveIt);
    EXPECT_FALSE(session::state().screenCaptureRequested);

    screenCheck(2, 101);  // newer: fetched again
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(session::state().screenCaptureRequested);
    // The new stamp is stored by the check itself, before the screen has been captured.
    EXPECT_EQ(features->hostAids().stamps().stored(2), 101);
}

TEST_F(CacheTest, CaptureEndsAtItsEndCodeInsideAChunk) {
    feed(esc + "@5");
    feed(esc + "@63" + stx + "1" + stx);
    features->hostAids().screens().startCapture();
    sent();
    // The end code stands in the middle of the chunk: what comes before it goes to both the file
    // and the screen, while the menu and the text after it are handled as usual and stay out of
    // the file.
    feed("screen" + esc + "@7" + esc + "@MNext" + stx + "AA" + etxEot + "more text");
    EXPECT_EQ(hostText("3"), "screen" + esc + "@7");
    EXPECT_EQ(row(1), "screenReceiving Menu [Next]");
    EXPECT_EQ(row(2), "more text");
}

// A capture that never ends grows no file past the bound: past it the capture is dropped as
// incomplete (no file, no stamp) and the text goes on to the screen; a large screen within the
// bound is kept whole.
TEST_F(CacheTest, ACaptureThatOutgrowsAnyScreenIsDroppedAsIncomplete) {
    feed(esc + "@5");
    // The end code takes three bytes, so the finished file is exactly as long as the limit and
    // must still be kept.
    const std::string large(screenCaptureLimit - 3, 'x');
    fetchScreen(5, 9, large);
    EXPECT_EQ(hostText("5"), large + esc + "@7");
    EXPECT_EQ(features->hostAids().stamps().stored(5), 9);

    feed(esc + "@66" + stx + "9" + stx);
    features->hostAids().screens().startCapture();
    sent();
    const std::string chunk(4096, 'y');
    // Feeds three times the limit, so the capture is dropped on the way and chunks go on arriving
    // after it. The size is checked after each one, since the file exists while the capture runs.
    for (std::size_t fed = 0; fed < 3 * screenCaptureLimit; fed += chunk.size()) {
        feed(chunk);
        if (std::filesystem::exists(hostFile("6"))) {
            ASSERT_LE(std::filesystem::file_size(hostFile("6")), screenCaptureLimit);
        }
    }
    EXPECT_FALSE(session::state().screenCaptureActive);
    EXPECT_FALSE(std::filesystem::exists(hostFile("6")));
    // The check had stored 9 for this item. Dropping the capture puts the stamp back to 0, so the
    // check at the end finds 9 newer and asks again.
    EXPECT_EQ(features->hostAids().stamps().stored(6), 0);
    feed("\x1b[2Jshown" + esc + "@7");
    EXPECT_EQ(row(1), "shown");
    screenCheck(6, 9);
    EXPECT_TRUE(session::state().screenCaptureRequested);
}

TEST_F(CacheTest, AScreenWhoseFileIsGoneIsFetchedAgain) {
    feed(esc + "@5");
    fetchScreen(4, 7, "four");
    // The stored stamp still equals the one in the check, so it is the missing file alone that
    // causes the fetch.
    std::filesystem::remove(hostFile("4"));
    screenCheck(4, 7);
    EXPECT_TRUE(session::state().screenCaptureRequested);
}

TEST_F(CacheTest, ReplayCutsLongLinesTo255AndEndsEachWithACarriageReturn) {
    feed(esc + "@5");
    // Of the 300 characters the 45 b's are cut off. The 255 a's fill three rows of 80 and 15
    // columns of the fourth, so "next" lands in row 5 and the cursor in row 6.
    writeHostFile("9", std::string(255, 'a') + std::string(45, 'b') + "\r\nnext\r\n");
    // Makes the copy count as current without a capture. It has to follow @5, which loads the
    // table anew from the file.
    features->hostAids().stamps().store(9, 5);
    screenCheck(9, 5);
    EXPECT_EQ(sent(), haveIt);
    EXPECT_EQ(row(1), std::string(80, 'a'));
    EXPECT_EQ(row(4), std::string(15, 'a'));
    EXPECT_EQ(row(5), "next");
    EXPECT_EQ(cursorRow(), 6);
}

TEST_F(CacheTest, ReplayOfAMissingScreenSaysSo) {
    features->hostAids().screens().replay(31);
    EXPECT_EQ(row(1), "Problem trying to display [C:\\ZARN\\MYBBS\\31]");
}

TEST_F(CacheTest, AScreenThatChecksItselfStopsReplayingAtTheDepthLimit) {
    feed(esc + "@5");
    // The stored screen checks item 6 with the very stamp stored for it, so each replay finds a
    // current copy and starts another. The fourth is the last one let through, which gives "loop"
    // four times.
    writeHostFile("6", "loop" + esc + "@66" + stx + "1" + stx + "\r\n");
    features->hostAids().stamps().store(6, 1);
    screenCheck(6, 1);
    // Each replay shows "loop" and starts the next before its own line ends.
    EXPECT_EQ(row(1), "looplooplooploop");
    EXPECT_EQ(replayDepthLimit, 4);
}

TEST_F(CacheTest, ItemsOutsideTheTableAreFetchedWithoutAStamp) {
    feed(esc + "@5");
    for (const char* number : {"1001", "40000", "0"}) {
        SCOPED_TRACE(number);
        feed(esc + "@G" + number + stx + "77" + stx);
        EXPECT_EQ(sent(), sendIt);
        EXPECT_TRUE(session::state().autoDownloadRequested);
        // Reset by hand, so that the next number has to raise the request itself.
        session::state().autoDownloadRequested = false;
    }
    // "0" is item 1, inside the table; the others left no trace.
    EXPECT_EQ(features->hostAids().stamps().stored(1), 77);
    for (int item = 2; item <= stampTableItems; ++item)
        ASSERT_EQ(features->hostAids().stamps().stored(item), 0) << item;
    feed(esc + "@640000" + stx + "5" + stx);
    EXPECT_TRUE(session::state().screenCaptureRequested);
}

TEST_F(CacheTest, StampTableGoesBackToTheBoardsFileAsFourThousandBytes) {
    feed(esc + "@5");
    pictureCheck(12, 345678);
    // Sent as the text "-5", of which only the digit is read, so 5 is stored. The 2147483647 below
    // is the largest value that fits the four signed bytes.
    screenCheck(1000, -5);
    screenCheck(1, 2147483647);
    session::state().boardName = "OTHER";  // a later choice does not redirect the save
    features->hostAids().stamps().save();
    const std::string bytes = hostText("MYBBS");
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(stampFileSize));
    EXPECT_EQ(stampIn(bytes, 12), 345678);
    EXPECT_EQ(stampIn(bytes, 1000), 5) << "the digits of the field, as the host's numbers are read";
    EXPECT_EQ(stampIn(bytes, 1), 2147483647);
    EXPECT_EQ(stampIn(bytes, 2), 0);
}

TEST_F(CacheTest, ShortAndLongStampFilesLoadWhatTheyHold) {
    for (const std::size_t size : {std::size_t{10}, std::size_t{5000}}) {
        SCOPED_TRACE(size);
        // Ten bytes hold items 1 and 2 in full; item 1000 starts at offset 3996 and reads as 0.
        // The 5000 bytes go 1000 past the table.
        writeHostFile("MYBBS", stampBytes({{1, 11}, {2, 22}, {1000, 99}}, size));
        feed(esc + "@5");
        EXPECT_EQ(features->hostAids().stamps().stored(1), 11);
        EXPECT_EQ(features->hostAids().stamps().stored(2), size >= 8 ? 22 : 0);
        EXPECT_EQ(features->hostAids().stamps().stored(3), 0);
        EXPECT_EQ(features->hostAids().stamps().stored(1000), size >= 4000 ? 99 : 0);
        features->hostAids().stamps().save();
        // The table is written over the start of the file without cutting it: 10 bytes grow to
        // 4000, while 5000 stay 5000.
        EXPECT_EQ(hostText("MYBBS").size(), std::max<std::size_t>(size, stampFileSize));
    }
}

TEST_F(CacheTest, StampFilesAndCachedScreensOfAnyContentAreHandled) {
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(1220);
    int inputs = 0;
    for (int round = 0; round < 300; ++round) {
        // Up to 8999 bytes, so both stamp files shorter than the table's 4000 and longer ones come
        // up.
        std::string bytes(random() % 9000, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        writeHostFile("MYBBS", bytes);
        writeHostFile("5", bytes);
        feed(esc + "@5");
        // Stored after the load, which has just filled the table with random stamps, so that the
        // check replays the random screen.
        features->hostAids().stamps().store(5, 1);
        screenCheck(5, 1);
        // What the random screen sends is of no interest; it is taken off so that it does not pile
        // up over the rounds.
        sent();
        feed("\x1b[0m" + esc + "@7");  // leave any sequence the screen left open
        resetParser();
        ++inputs;
    }
    std::printf("random stamp files and cached screens: %d\n", inputs);
    EXPECT_EQ(inputs, 300);
}

TEST_F(CacheTest, CurrentPictureIsDrawnAtTheTopLeftUntilDropped) {
    // Both files must be there before @5, which reads the stamps, and before the check, which
    // looks for the picture.
    writeHostFile("MYBBS", stampBytes({{12, 500}}));
    writeHostFile("12.BMP", redBmp());
    feed("text under the picture");
    feed(esc + "@5");
    desktop.clearHistory();
    pictureCheck(12, 500);
    EXPECT_EQ(sent(), haveIt);
    ASSERT_NE(features->hostAids().pictures().shown(), nullptr);
    const auto* drawn = lastDrawnPicture();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->x, 0);
    EXPECT_EQ(drawn->y, 0);
    EXPECT_EQ(drawn->width, 16);
    EXPECT_EQ(drawn->height, 8);
    EXPECT_EQ(drawn->pixels[0], 0xFF0000u);

    feed(esc + "@H");
    EXPECT_EQ(features->hostAids().pictures().shown(), nullptr);
    desktop.clearHistory();
    // Asks for a full repaint. Without it no picture would be drawn in any case, and the check
    // below would prove nothing.
    desktop.invalidate(nullptr, false);
    EXPECT_EQ(lastDrawnPicture(), nullptr) << "a dropped picture is not drawn again";
}

TEST_F(CacheTest, APictureCacheThatIsGoneLeavesNothingForTheScreenToPaint) {
    writeHostFile("3.BMP", redBmp());
    feed("text under the picture");
    {
        // A second cache beside the one in the features, put in a block of its own so that it is
        // destroyed before the screen is painted again. Showing a picture sets the screen's
        // painter, and the destructor has to take it out.
        hostext::PictureCache pictures;
        pictures.show(3);
        ASSERT_NE(pictures.shown(), nullptr);
        ASSERT_NE(lastDrawnPicture(), nullptr);
    }
    EXPECT_FALSE(ui::screen().picturePainter) << "the screen would call into a destroyed object";
    desktop.clearHistory();
    desktop.invalidate(nullptr, false);
    EXPECT_EQ(lastDrawnPicture(), nullptr);
}

TEST_F(CacheTest, PressReturnOnTheUtilityPanelDropsThePicture) {
    openUtilityPanel();
    writeHostFile("3.BMP", redBmp());
    features->hostAids().pictures().show(3);
    ASSERT_NE(features->hostAids().pictures().shown(), nullptr);
    desktop.pressControl(desktop.openDialogNamed("UTILS"), resources::id(PanelItem::pressReturn));
    EXPECT_EQ(features->hostAids().pictures().shown(), nullptr);
    EXPECT_EQ(sent(), "\r");
}

TEST_F(CacheTest, MissingOrOutdatedPictureIsRequestedAndItsOldFileDeleted) {
    writeHostFile("MYBBS", stampBytes({{12, 500}, {13, 500}}));
    writeHostFile("13.BMP", redBmp());
    feed(esc + "@5");
    // Item 12 has a matching stamp but no file, item 13 a file but an older stamp, 500 against
    // 501. Either one is enough to fetch.
    pictureCheck(12, 500);  // stamp stored, file deleted by hand
    EXPECT_EQ(sent(), sendIt);
    EXPECT_TRUE(session::state().autoDownloadRequested);
    EXPECT_EQ(session::state().itemNumber, 12);
    session::state().autoDownloadRequested = false;

    pictureCheck(13, 501);
    EXPECT_EQ(sent(), sendIt);
    EXPECT_FALSE(std::filesystem::exists(hostFile("13.BMP")));
    EXPECT_EQ(features->hostAids().stamps().stored(13), 501);
}

TEST_F(CacheTest, Picture499IsFetchedEveryTime) {
    writeHostFile("MYBBS", stampBytes({{499, 500}}));
    feed(esc + "@5");
    for (int i = 0; i < 2; ++i) {
        // Written anew in each round, so a missing file cannot be the cause. With stamp 500 stored
        // and 1 asked for, another item would be taken as current.
        writeHostFile("499.BMP", redBmp());
        pictureCheck(499, 1);
        EXPECT_EQ(sent(), sendIt);
    }
}

TEST_F(CacheTest, BadPictureFileShowsNothing) {
    writeHostFile("MYBBS", stampBytes({{8, 1}}));
    // Only the first 60 bytes are kept. The answer is still haveIt, since the check goes by the
    // stamp and the file's presence; the damage shows up only on loading, and then no picture is
    // shown and no message printed.
    writeHostFile("8.BMP", redBmp().substr(0, 60));
    feed(esc + "@5");
    pictureCheck(8, 1);
    EXPECT_EQ(sent(), haveIt);
    EXPECT_EQ(features->hostAids().pictures().shown(), nullptr);
    EXPECT_EQ(row(1), "");
}

TEST_F(CacheTest, BoardNamesThatWouldLeadElsewhereStayInTheProgramDirectory) {
    for (const char* name : {"..", "..\\..\\X", "", "A:B/C"}) {
        session::state().boardName = name;
        EXPECT_EQ(boardDirectory().find(".."), std::string::npos) << name;
        EXPECT_EQ(boardDirectory().rfind("C:\\ZARN\\", 0), 0u) << name;
        EXPECT_EQ(boardDirectory().find('\\', 8), std::string::npos) << name;
    }
    session::state().boardName = "";
    EXPECT_EQ(boardDirectory(), "C:\\ZARN\\DIRECT");
}

}  // namespace

// A check inside a UTF-8 chunk replays the cached screen, whose lines are decoded on their own:
// the rest of the chunk still reads as it arrived.
TEST_F(CacheTest, AScreenReplayedInsideAUtf8ChunkLeavesTheRestOfTheChunkWhole) {
    feed(esc + "@5");
    fetchScreen(4, 7, "Cached screen");
    feed("\x1b[2J");
    // Set after the capture, so the screen was stored under the earlier choice and only the replay
    // and the chunk around it are read as UTF-8.
    ui::setTerminalChoice({platform::TerminalMode::Classic, platform::CharacterSet::Utf8});
    // The check comes first in the chunk, so the replay runs while the rest of it is still
    // waiting. Each é is the two bytes C3 A9 and must still come out as one character afterwards.
    feed(esc + "@64" + stx + "7" + stx + "after the check \xc3\xa9t\xc3\xa9 and more text");
    // The replay ends each cached line with a carriage return, which starts a new line.
    EXPECT_EQ(row(1), "Cached screen");
    EXPECT_EQ(row(2), "after the check \x82t\x82 and more text");  // é is 0x82 in code page 437
}
