// The ANSI mode: byte streams, among them streams recorded from real programs run with
// TERM=ansi at 80 x 24 (fixtures/ansi/record.py), fed both to the interpreter and to libvterm,
// an independent terminal library, whose screen (characters and colours, in the PC palette) is
// the expected one. Where the PC conventions and a VT terminal differ (0x01-0x1F as glyphs,
// the wrap at column 80 without a deferred wrap, iCE colours, ESC [ s), the expected screens
// are stated in tables.
#include "hostext/ansi_mode.h"

#include <vterm.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "interpreter_fixture.h"
#include "ui/terminal_choice.h"

namespace {

using platform::Rgb;

std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(ANSI_FIXTURE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// libvterm at 80 x 24 with the PC palette, light grey on black, bold as bright.
class ReferenceTerminal {
  public:
    ReferenceTerminal() : vt_(vterm_new(24, 80)) {
        vterm_set_utf8(vt_, 0);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        VTermState* state = vterm_obtain_state(vt_);
        for (int i = 0; i < 16; ++i) {
            const Rgb c = hostext::pcPaletteColour(i);
            VTermColor colour;
            vterm_color_rgb(&colour, c.red, c.green, c.blue);
            vterm_state_set_palette_color(state, i, &colour);
        }
        VTermColor fg, bg;
        vterm_color_rgb(&fg, 170, 170, 170);
        vterm_color_rgb(&bg, 0, 0, 0);
        vterm_state_set_default_colors(state, &fg, &bg);
        vterm_state_set_bold_highbright(state, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~ReferenceTerminal() { vterm_free(vt_); }
    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    struct Cell {
        uint32_t character;
        Rgb text, back;
    };
    Cell cell(int x, int y) const {
        VTermScreenCell c;
        vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
        // On the PC the default text is colour 7, which bold brightens as it does the others.
        const bool brightDefault = c.attrs.bold && VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
        vterm_screen_convert_color_to_rgb(screen_, &c.fg);
        if (brightDefault) vterm_color_rgb(&c.fg, 255, 255, 255);
        vterm_screen_convert_color_to_rgb(screen_, &c.bg);
        Rgb text{c.fg.rgb.red, c.fg.rgb.green, c.fg.rgb.blue};
        Rgb back{c.bg.rgb.red, c.bg.rgb.green, c.bg.rgb.blue};
        if (c.attrs.reverse) std::swap(text, back);
        return {c.chars[0] == 0 ? uint32_t{' '} : c.chars[0], text, back};
    }

  private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// libvterm 0.1.4 loses a cell when REP (ESC [ n b) is followed by text that wraps at column 80
// (dialog draws its backdrop so); the reference is given the repeats written out instead. A
// repeat applies to the glyph just before it, as the `ansi` entry's rep uses it. offsets[i] is
// where the written-out stream stands when the original has given its first i bytes (a repeat
// is written out where its sequence begins).
std::string withRepeatsWrittenOut(const std::string& stream, std::vector<std::size_t>& offsets) {
    std::string out;
    offsets.assign(stream.size() + 1, 0);
    std::size_t i = 0;
    while (i < stream.size()) {
        offsets[i] = out.size();
        std::size_t end = i + 2;
        if (i > 0 && stream.compare(i, 2, "\x1b[") == 0) {
            while (end < stream.size() && std::isdigit(static_cast<unsigned char>(stream[end]))) {
                ++end;
            }
        }
        const char previous = i > 0 ? stream[i - 1] : 0;
        if (end > i + 2 && end < stream.size() && stream[end] == 'b' &&
            static_cast<unsigned char>(previous) >= 0x20 && previous != 0x7f) {
            out.append(std::stoul(stream.substr(i + 2, end - i - 2)), previous);
            for (std::size_t k = i + 1; k <= end; ++k) offsets[k] = offsets[i];
            i = end + 1;
            continue;
        }
        out += stream[i];
        ++i;
    }
    offsets[stream.size()] = out.size();
    return out;
}

class AnsiModeTest : public InterpreterTest {
  protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        ui::setTerminalChoice({platform::TerminalMode::Ansi, platform::CharacterSet::Cp437});
        feed("");  // the mode takes over
        feed("\x1b[0m\x1b[2J\x1b[H");
    }

    static std::string describe(int x, int y) {
        const ui::CellColours c = ui::screenCellColours(x, y);
        std::ostringstream text;
        text << "'" << char(ui::screenCell(x, y)) << "' " << int(c.text.red) << ","
             << int(c.text.green) << "," << int(c.text.blue) << " on " << int(c.back.red) << ","
             << int(c.back.green) << "," << int(c.back.blue);
        return text.str();
    }

    // Every cell against libvterm's; the first few differences are reported.
    void expectSameScreen(const ReferenceTerminal& reference, const std::string& where) {
        int reported = 0;
        for (int y = 0; y < 24 && reported < 5; ++y) {
            for (int x = 0; x < 80 && reported < 5; ++x) {
                const ReferenceTerminal::Cell expected = reference.cell(x, y);
                const ui::CellColours colours = ui::screenCellColours(x, y);
                // libvterm reads 8-bit text without UTF-8 as 7-bit (0xDA as 'Z'); code page 437
                // keeps the byte.
                const uint8_t ours = ui::screenCell(x, y);
                const uint32_t character = ours >= 0xA0 ? ours & 0x7Fu : ours;
                const bool same = expected.character == character &&
                                  expected.text == colours.text && expected.back == colours.back;
                if (!same) {
                    ++reported;
                    ADD_FAILURE() << where << ": row " << y + 1 << " column " << x + 1 << ": ours "
                                  << describe(x, y) << ", libvterm '" << char(expected.character)
                                  << "' " << int(expected.text.red) << ","
                                  << int(expected.text.green) << "," << int(expected.text.blue)
                                  << " on " << int(expected.back.red) << ","
                                  << int(expected.back.green) << "," << int(expected.back.blue)
                                  << "\nours:\n"
                                  << screenText();
                }
            }
        }
    }

    static std::string screenText() {
        std::string text;
        for (int r = 1; r <= 24; ++r) text += row(r) + "\n";
        return text;
    }

    // Both terminals take the stream in pieces; the screens agree after every piece.
    void expectLikeLibvterm(const std::string& stream, const std::string& name, std::size_t piece) {
        ReferenceTerminal reference;
        std::vector<std::size_t> offsets;
        const std::string written = withRepeatsWrittenOut(stream, offsets);
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::string part = stream.substr(at, piece);
            feed(part);
            const std::size_t to = std::min(at + piece, stream.size());
            reference.feed(
                std::string_view(written).substr(offsets[at], offsets[to] - offsets[at]));
            expectSameScreen(reference,
                             name + " after " + std::to_string(at + part.size()) + " bytes");
            if (HasFailure()) return;
        }
    }
};

TEST_F(AnsiModeTest, RecordedProgramsDrawWhatLibvtermDraws) {
    for (const char* name : {"vi.ans", "less.ans", "top.ans", "dialog.ans", "bash.ans"}) {
        SCOPED_TRACE(name);
        const std::string stream = readFixture(name);
        ASSERT_GT(stream.size(), 100u) << name;
        feed(
            "\x1b"
            "c");
        expectLikeLibvterm(stream, name, 97);
        if (HasFailure()) return;
    }
}

TEST_F(AnsiModeTest, SequencesOfTheAnsiEntryDrawWhatLibvtermDraws) {
    // The capabilities of `infocmp ansi`, each in a little scene.
    const char* const streams[] = {
        "abc\x1b[5;10Hxyz\x1b[2Aq\x1b[3Bw\x1b[4Ce\x1b[2Dr\x1b[Gs\x1b[20G\x1b[7dv",
        "\x1b[3;1Hline3\r\nline4\r\nline5\x1b[4;1H\x1b[2L\x1b[1;1Htop\x1b[6;1H\x1b[M",
        "0123456789\x1b[4G\x1b[3@\x1b[8G\x1b[2P\x1b[1;15H\x1b[3Xdone",
        "abcdefghij\x1b[5G\x1b[1Kx\r\n0123456789\x1b[5G\x1b[K\r\n\x1b[2Kgone",
        "\x1b[1;1HA\x1b[24;1HB\x1b[2SC\x1b[1TD",
        "\x1b[2;1Hrow2\x1b[1;1H\x1bMabove\x1b[24;1Hbottom\n\nafter",
        "a\tb\tc\x1b[1;20H\x1bH\x1b[1;1H\t\t\tX\x1b[3g\x1b[1;1H\tY\x1b[2;30H\x1b[Zz",
        "x\x1b[5bend",
        "\x1b[31mred\x1b[1mbold\x1b[0;44mblue\x1b[7mrev\x1b[27;33;1;45mmix\x1b[m plain",
        "\x1b[90mgrey\x1b[97;100mhi\x1b[39;49mdef\x1b[38;5;21mcube\x1b[48;5;9mback",
        "\x1b[44m\x1b[2J\x1b[5;5Hon blue\x1b[0m\x1b[K",
        "kept\x1b[3J\x1b[2;1Hrow 2\x1b[1;3H\x1b[1J",
        "\x1b]0;a title\x07"
        "after\x1bP1$r\x1b\\"
        "dcs\x1b[?1049h\x1b[>4;1m\x1b[?2004hok",
        "\x1b[2;20r\x1b[20;1Hbottom\n\n\nscrolled\x1b[1;1Hhead\x1b[r\x1b[24;1Hlast",
    };
    for (const char* stream : streams) {
        SCOPED_TRACE(stream);
        feed(
            "\x1b"
            "c");
        ReferenceTerminal reference;
        feed(stream);
        reference.feed(stream);
        expectSameScreen(reference, stream);
    }
}

TEST_F(AnsiModeTest, KeepsThePcConventions) {
    struct Case {
        const char* stream;
        int column, row;  // a cell, from 1
        char character;
        Rgb text, back;
    };
    const Rgb black{0, 0, 0}, grey{170, 170, 170}, white{255, 255, 255};
    const Rgb brown{170, 85, 0}, yellow{255, 255, 85}, darkGrey{85, 85, 85}, red{170, 0, 0};
    const Case cases[] = {
        // 0x01-0x1F other than the controls are glyphs.
        {"a\x01\x03\x1a", 2, 1, '\x01', grey, black},
        {"a\x01\x03\x1a", 4, 1, '\x1a', grey, black},
        // CR and LF are separate motions and blank nothing.
        {"abcdef\rXY", 3, 1, 'c', grey, black},
        {"abc\nd", 4, 2, 'd', grey, black},
        // Brown, and bold as bright text: dark grey, yellow.
        {"\x1b[33mb", 1, 1, 'b', brown, black},
        {"\x1b[1;30mg", 1, 1, 'g', darkGrey, black},
        {"\x1b[1;33my", 1, 1, 'y', yellow, black},
        // iCE colours: blink is a bright background.
        {"\x1b[?33h\x1b[5;41mi", 1, 1, 'i', grey, {255, 85, 85}},
        {"\x1b[5;41mb", 1, 1, 'b', grey, red},
        // Eighty characters then CR LF leave an empty row: the wrap is not deferred.
        {"01234567890123456789012345678901234567890123456789"
         "012345678901234567890123456789\r\nnext",
         1, 3, 'n', grey, black},
        // Without autowrap the last column is overwritten.
        {"\x1b[?7l\x1b[1;79Habcd", 80, 1, 'd', grey, black},
        // ESC [ s / u and ESC 7 / 8.
        {"\x1b[3;5H\x1b[sabc\x1b[1;1H\x1b[uX", 5, 3, 'X', grey, black},
        {"\x1b[2;2H\x1b[31m\x1b"
         "7\x1b[0m\x1b[10;10H\x1b"
         "8Z",
         2, 2, 'Z', red, black},
        // Form feed clears the screen.
        {"old\x0cnew", 1, 1, 'n', grey, black},
        // The host's extension is recognised, and text goes on after it.
        {"\x1b@Hok", 1, 1, 'o', grey, black},
        // Unknown sequences leave no trace.
        {"\x1b[?999;5z\x1b[12$q\x1b_apc\x1b\\\x1bX\x07sos\x1b\\\x1b^pm\x1b\\"
         "k",
         1, 1, 'k', grey, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        feed(
            "\x1b"
            "c");
        feed(c.stream);
        EXPECT_EQ(ui::screenCell(c.column - 1, c.row - 1), uint8_t(c.character))
            << describe(c.column - 1, c.row - 1) << "\n"
            << screenText();
        const ui::CellColours colours = ui::screenCellColours(c.column - 1, c.row - 1);
        EXPECT_EQ(colours.text, c.text) << describe(c.column - 1, c.row - 1);
        EXPECT_EQ(colours.back, c.back) << describe(c.column - 1, c.row - 1);
    }
    feed(
        "\x1b"
        "c\x1b[5mblink");
    EXPECT_TRUE(ui::screenCellColours(0, 0).blink);
    EXPECT_EQ(white, hostext::pcPaletteColour(15));
}

TEST_F(AnsiModeTest, AnswersTheBoardsRequests) {
    sent();
    feed("\x1b[5;12H\x1b[6n");
    EXPECT_EQ(sent(), "\x1b[5;12R");
    feed("\x1b[5n\x1b[c\x1b[>c");
    EXPECT_EQ(sent(), "\x1b[0n\x1b[?1;0c");
    // A string's ESC that is no terminator ends it and starts a sequence of its own; text
    // inside a string is never shown or answered.
    feed("\x1b]2;title\x1b[6n\x1bPq\x1b[5n\x1b\\");
    EXPECT_EQ(sent(), "\x1b[5;12R\x1b[0n");
    feed("\x1b]2;\x05\x1b\\\x1bP$q\x05\x1b\\");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(row(5), "");
}

TEST_F(AnsiModeTest, DecodesUtf8OntoTheCodePage437Cells) {
    ui::setTerminalChoice({platform::TerminalMode::Ansi, platform::CharacterSet::Utf8});
    feed(
        "\x1b"
        "c");
    // A box corner and a block share their code page 437 bytes; the cut sequence finishes in
    // the next chunk; invalid bytes and characters the code page lacks are one replacement.
    feed("\xe2\x94\x8c\xe2\x96");
    feed(
        "\x88"
        "caf\xc3\xa9 \xff\xe2\x82\xac\xc3(");
    // A wide character takes two cells, a combining mark none.
    feed("\xe4\xb8\xad|e\xcc\x81|");
    const uint8_t expected[] = {0xDA, 0xDB, 'c', 'a',  'f', 0x82, ' ', 0xFE,
                                0xFE, 0xFE, '(', 0xFE, ' ', '|',  'e', '|'};
    for (int x = 0; x < int(sizeof expected); ++x) {
        EXPECT_EQ(ui::screenCell(x, 0), expected[x]) << "column " << x + 1;
    }
}

// ANSI mode takes over with a call's first bytes, after the program has written lines of its
// own (the start-up's copies of the modem's init strings): the text goes on below them, and a
// switch back to classic mode goes on where ANSI mode left the cursor.
TEST_F(InterpreterTest, AModeTakingOverGoesOnWhereTheTextStands) {
    ui::writeLine("");
    ui::writeLine("ATH0M1&D0&C1");
    ui::setTerminalChoice({platform::TerminalMode::Ansi, platform::CharacterSet::Cp437});
    feed("\rATH0M1&D0&C1\r\r\nOK\r\n");  // the modem's echo of both strings and its answer
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "ATH0M1&D0&C1");
    EXPECT_EQ(row(3), "ATH0M1&D0&C1");
    EXPECT_EQ(row(4), "OK");
    feed("\x1b[7;3Hmark");
    ui::setTerminalChoice({});
    feed("ed");
    EXPECT_EQ(row(7), "  marked");
}

}  // namespace
