// What received text and ANSI control sequences leave on the screen, where they leave the
// cursor and what the terminal answers on the line.
#include <map>
#include <string>

#include "interpreter_fixture.h"

namespace {

// Feeds received bytes to the interpreter and compares what they leave behind with the expected
// result. Two tables drive most of it: a row of the first goes through feed() and is then checked
// against all 24 screen rows, the cursor and the bytes sent back, while a row of the second is
// checked against the current colours and the cell drawn with them. The remaining tests build
// their own streams for chunk boundaries, scrolling, the bell and an embedded NUL. They all rest
// on the interpreter fixture, which holds the screen and line that feed(), row() and sent() work
// on.
struct ScreenCase {
    const char* name;
    std::string input;
    // Expected text keeps its leading blanks but has no trailing ones: erasing row 2 from column 3
    // leaves "gh", erasing up to column 3 leaves "   jkl".
    std::map<int, std::string> rows;  // every row not listed must be blank
    int column, row;                  // cursor, from 1
    // A case that leaves this out still asserts something: that nothing at all was sent.
    std::string sent = "";
};

// This and the filled rows must stay above the table, which concatenates them: objects in one file
// are initialised in the order they are defined.
const std::string esc = "\x1b";
// Three rows of letters to erase from.
const std::string filled = "abcdef\rghijkl\rmnopqr";

// A carriage return alone starts a new row here, so the filled rows end with the cursor at column
// 7 of row 3. Parameters act as signed 16-bit numbers: 65535 is -1, and moving up by -1 takes row
// 5 to row 6. Of 1234567 the digits 12345 count, which clamps to row 24. A sixth parameter replays
// ten characters, "[1;2;3;4;5", loses the semicolon that broke the sequence and goes on with "6m"
// as text, 12 characters in all. Literals are split where a letter or digit after a \x escape
// would be read as part of it.
const ScreenCase screenCases[] = {
    {"LineFeedHasNoEffect", "AB\r\nC", {{1, "AB"}, {2, "C"}}, 2, 2},
    {"OtherControlCharactersAreDropped",
     "a\tb\x0c"
     "c\nd\x01",
     {{1, "abcd"}},
     5,
     1},
    {"BackspaceBlanksTheCellBefore", "abc\x08\x08X", {{1, "aX"}}, 3, 1},
    {"BackspaceAtColumnOneDoesNothing", "\x08\x08x", {{1, "x"}}, 2, 1},
    {"EightyCharactersWrapToABlankRow", std::string(80, 'w'), {{1, std::string(80, 'w')}}, 1, 2},
    {"ClearScreen", filled + esc + "[2J", {}, 1, 1},
    {"EraseToEndOfScreen", filled + esc + "[2;3H" + esc + "[J", {{1, "abcdef"}, {2, "gh"}}, 3, 2},
    {"EraseToEndOfScreenExplicit",
     filled + esc + "[2;3H" + esc + "[0J",
     {{1, "abcdef"}, {2, "gh"}},
     3,
     2},
    {"EraseToEndOfScreenOnTheLastRowKeepsTheRowStart",
     esc + "[24;1Hzyxwvu" + esc + "[24;3H" + esc + "[J",
     {{24, "zy"}},
     3,
     24},
    {"EraseFromTopToCursor",
     filled + esc + "[2;3H" + esc + "[1J",
     {{2, "   jkl"}, {3, "mnopqr"}},
     3,
     2},
    {"EraseUnknownModeDoesNothing",
     filled + esc + "[3J",
     {{1, "abcdef"}, {2, "ghijkl"}, {3, "mnopqr"}},
     7,
     3},
    {"EraseToEndOfLine",
     filled + esc + "[2;3H" + esc + "[K",
     {{1, "abcdef"}, {2, "gh"}, {3, "mnopqr"}},
     3,
     2},
    {"EraseToEndOfLineExplicitLowerCase",
     filled + esc + "[2;3H" + esc + "[0k",
     {{1, "abcdef"}, {2, "gh"}, {3, "mnopqr"}},
     3,
     2},
    {"EraseLineStartToCursor",
     filled + esc + "[2;3H" + esc + "[1K",
     {{1, "abcdef"}, {2, "   jkl"}, {3, "mnopqr"}},
     3,
     2},
    {"EraseWholeLineKeepsCursor",
     filled + esc + "[2;3H" + esc + "[2K",
     {{1, "abcdef"}, {3, "mnopqr"}},
     3,
     2},
    {"CursorPosition", esc + "[10;20HX", {{10, std::string(19, ' ') + "X"}}, 21, 10},
    {"CursorPositionDefaultsToHome", "abc" + esc + "[HX", {{1, "Xbc"}}, 2, 1},
    {"CursorPositionWithF", esc + "[3;2fX", {{3, " X"}}, 3, 3},
    {"CursorPositionIsClamped", esc + "[50;100H", {}, 80, 24},
    {"CursorMovesRelative",
     esc + "[5;5H" + esc + "[2A" + esc + "[3C" + esc + "[B" + esc + "[D",
     {},
     7,
     4},
    {"CursorMovesAreClamped", esc + "[99A" + esc + "[200C", {}, 80, 1},
    {"ParameterKeepsTheLow16Bits", esc + "[5;5H" + esc + "[65535A", {}, 5, 6},
    {"ParameterKeepsFiveDigits", esc + "[1234567;2H", {}, 2, 24},
    {"SaveAndRestoreCursor",
     esc + "[3;4Hx" + esc + "[s" + esc + "[10;10H" + esc + "[uy",
     {{3, "   xy"}},
     6,
     3},
    {"RestoreWithoutSaveGoesHome", esc + "[5;5H" + esc + "[u", {}, 1, 1},
    {"StatusRequestAnswers", esc + "[6n", {}, 1, 1, "\x1b[?G"},
    {"EveryStatusRequestAnswers", esc + "[5n" + esc + "[n", {}, 1, 1, "\x1b[?G\x1b[?G"},
    {"FormFeedAsFinalClears", filled + esc + "[\x0c", {}, 1, 1},
    {"UnknownFinalLeavesNoTrace", "ab" + esc + "[5;7zcd", {{1, "abcd"}}, 5, 1},
    {"EqualsSignIsIgnored", esc + "[=3;2HX", {{3, " X"}}, 3, 3},
    {"TwoSemicolonsReplayTheSequence", esc + "[1;;2H", {{1, "[1;;2H"}}, 7, 1},
    {"QuestionMarkEndsAnUnknownSequence", esc + "[?7h", {{1, "7h"}}, 3, 1},
    {"SixthParameterReplaysTheFirstTenCharacters",
     esc + "[1;2;3;4;5;6m",
     {{1, "[1;2;3;4;56m"}},
     13,
     1},
    {"EscapeThenOtherShowsTheOther", "a" + esc + "xb", {{1, "axb"}}, 4, 1},
    {"EscapeEscapeLosesBoth", esc + esc + "[2J", {{1, "[2J"}}, 4, 1},
    {"UnknownExtensionIsDropped", "a" + esc + "@Zb", {{1, "ab"}}, 3, 1},
    {"EscapeAsExtensionCodeIsDropped", esc + "@" + esc + "[2J", {{1, "[2J"}}, 4, 1},
    {"ExtensionSendsC", esc + "@C", {}, 1, 1, "C"},
    {"FileListLinesAreNotShown",
     "x" + esc +
         "@8line1\x02line2\x02\x03"
         "after",
     {{1, "xafter"}},
     7,
     1},
    {"HostMenuShowsOnlyItsReceivingLine",
     esc + "@MMain Menu\x02"
           "FFiles\x02GGoodbye\x03\x04"
           "after",
     {{1, "Receiving Menu [Main Menu]"}, {2, "after"}},
     6,
     2},
    {"MenuEotWithoutEtxIsIgnored",
     esc + "@MMain\x02Xa\x04still menu",
     {{1, "Receiving Menu [Main]"}},
     1,
     2},
    {"MailHeaderIsLaidOutFromItsFields",
     esc + "@B12\x02"
           "01-02-9210:30SYSOP\x02\x02"
           "ALL\x02PHello\x02\x02\x03"
           "body",
     {{1, " # 12" + std::string(33, ' ') + "Date: 01-02-92, 10:30"},
      {2, "From: SYSOP"},
      {3, "Sent to: ALL" + std::string(26, ' ') + "Status: Private"},
      {4, "Topic: Hello"},
      {6, "body"}},
     5,
     6},
    {"MailAreaWithTwoFieldsKeepsCollecting",
     esc + "@EGeneral\x02"
           "10\x02hidden",
     {},
     1,
     1},
    {"MailAreaEndsAfterThreeFields",
     esc + "@EGeneral\x02"
           "10\x02"
           "1\x02shown",
     {{1, "shown"}},
     6,
     1},
    {"ScreenCheckWithOneFieldKeepsCollecting", esc + "@612\x02hidden", {}, 1, 1},
    {"PictureCheckEndsAfterTheStamp",
     esc + "@G12\x02"
           "3456\x02shown",
     {{1, "shown"}},
     6,
     1,
     "\x04\x04"},
    {"ExtensionsWithoutFieldsReturnToText",
     esc + "@5" + esc + "@7" + esc + "@9" + esc + "@A" + esc + "@H" + esc + "@\x14" + esc + "@D" +
         esc + "@Uok",
     {{1, "ok"}},
     3,
     1},
};

// WithParamInterface adds GetParam() to a fixture that is already a test class, so each row runs
// as a test with its own set-up.
class ScreenCases : public InterpreterTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenCases, LeaveTheScreenCursorAndLine) {
    const ScreenCase& c = GetParam();
    feed(c.input);
    // Walks every row, not just the listed ones, so that a stray character elsewhere on the screen
    // fails the case too.
    for (int r = 1; r <= 24; ++r) {
        const auto expected = c.rows.find(r);
        EXPECT_EQ(row(r), expected == c.rows.end() ? "" : expected->second) << "row " << r;
    }
    EXPECT_EQ(ui::cursorColumn(), c.column);
    EXPECT_EQ(ui::cursorRow(), c.row);
    EXPECT_EQ(sent(), c.sent);
}

// The row's name becomes the test's name, so it must be unique in its table and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Interpreter, ScreenCases, ::testing::ValuesIn(screenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A sequence may be cut anywhere by the chunks it arrives in.
TEST_F(InterpreterTest, SequencesSurviveEveryChunkBoundary) {
    // Text that is cleared, a colour change, a cursor move, a malformed sequence that is replayed
    // as "[1;;" before its Q, and an extension that shows nothing. Only X, yz, the replay and the
    // final w remain.
    const std::string stream = "abc\x1b[2J\x1b[1;33mX\x1b[3;4Hyz\x1b[1;;Q\x1b@812\x02\x03w";
    // Runs up to and including the full size, so the first and last passes also hand over an empty
    // chunk.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // Restarting drops what the previous cut left, so colours, text or a half-read sequence
        // cannot make the next one pass or fail.
        stop();
        start();
        hostext::interpretChunk(std::string_view(stream).substr(0, cut));
        hostext::interpretChunk(std::string_view(stream).substr(cut));
        EXPECT_EQ(row(1), "X");
        EXPECT_EQ(row(3), "   yz[1;;Qw");
        // Bright yellow shows that both parameters of 1;33 came through the cut; without the bold
        // the red and green would be 128.
        EXPECT_EQ(ui::screen().textColour, (platform::Rgb{255, 255, 0}));
    }
}

TEST_F(InterpreterTest, LastRowScrollsTheScreenUp) {
    std::string lines;
    // The 24th return has no row below it and scrolls L1 away, the 25th does the same to L2. That
    // leaves L3 on top, L25 on row 23 and the cursor on a blank last row.
    for (int i = 1; i <= 25; ++i) lines += "L" + std::to_string(i) + "\r";
    feed(lines);
    EXPECT_EQ(row(1), "L3");
    EXPECT_EQ(row(23), "L25");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(ui::cursorColumn(), 1);
    EXPECT_EQ(ui::cursorRow(), 24);
}

TEST_F(InterpreterTest, BellBeeps) {
    // Split because "\x07b" would be read as a single hexadecimal escape.
    feed(
        "a\x07"
        "b\x07");
    EXPECT_EQ(desktop.beeps(), 2);
    EXPECT_EQ(row(1), "ab");
}

TEST_F(InterpreterTest, NothingOfAChunkAfterItsNulIsInterpreted) {
    // The explicit length of 5 carries the NUL and the letters after it into the string; built
    // from the bare literal it would end at "ab" and the test would prove nothing.
    feed(std::string("ab\0cd", 5));
    EXPECT_EQ(row(1), "ab");
}

struct ColourCase {
    const char* name;
    std::string input;
    platform::Rgb text, back;
};

// Text is dim (128) until bold makes it 255, while backgrounds have full strength without bold.
// Bold also works on a colour set before it: 31;44;1 gives bright red. A reset gives white at 255,
// which differs from an explicit 37 at 128. An empty parameter counts as 0, so after "1;" the bold
// is gone and 36 comes out as dim cyan. Clearing turns only the background black and keeps the
// text colour.
const ColourCase colourCases[] = {
    {"BoldYellow", "\x1b[1;33m", {255, 255, 0}, {0, 0, 0}},
    {"ResetAfterBold", "\x1b[1;33m\x1b[0m", {255, 255, 255}, {0, 0, 0}},
    {"EmptyResets", "\x1b[1;33;44m\x1b[m", {255, 255, 255}, {0, 0, 0}},
    {"GreyWithoutBold", "\x1b[37m", {128, 128, 128}, {0, 0, 0}},
    {"BlackAndBoldBlack", "\x1b[30m", {0, 0, 0}, {0, 0, 0}},
    {"BoldBlackIsGrey", "\x1b[1;30m", {128, 128, 128}, {0, 0, 0}},
    {"DimColours", "\x1b[32;45m", {0, 128, 0}, {255, 0, 255}},
    {"BoldReappliesTheStoredColours", "\x1b[31;44;1m", {255, 0, 0}, {0, 0, 255}},
    {"BoldReappliesWhite", "\x1b[1m", {255, 255, 255}, {0, 0, 0}},
    {"EmptyParameterAfterBoldResetsIt", "\x1b[1;m\x1b[36m", {0, 128, 128}, {0, 0, 0}},
    {"UnknownCodesChangeNothing", "\x1b[34m\x1b[99;2;38m", {0, 0, 128}, {0, 0, 0}},
    {"ClearScreenMakesTheBackgroundBlack", "\x1b[35;46m\x1b[2J", {128, 0, 128}, {0, 0, 0}},
    {"ClearByFormFeedToo", "\x1b[47m\x1b[\x0c", {255, 255, 255}, {0, 0, 0}},
};

class ColourCases : public InterpreterTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourCases, SetTheScreenColours) {
    const ColourCase& c = GetParam();
    // The added X is drawn after the sequence, so there is a cell that must have taken up the new
    // colours.
    feed(c.input + "X");
    EXPECT_EQ(ui::screen().textColour, c.text);
    EXPECT_EQ(ui::screen().backColour, c.back);
    // The text drawn next carries them.
    const auto& cell = desktop.imageCell(ui::cursorColumn() - 2, ui::cursorRow() - 1);
    // The cursor counts from 1 and stands one past the X, while image cells count from 0, hence
    // the 2 taken off the column: an X in column 1 leaves the cursor at 2 and is cell 0.
    EXPECT_EQ(cell.character, 'X');
    EXPECT_EQ(cell.foreground, c.text);
    EXPECT_EQ(cell.background, c.back);
}

INSTANTIATE_TEST_SUITE_P(Interpreter, ColourCases, ::testing::ValuesIn(colourCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
