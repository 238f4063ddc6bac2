// zarnscreen [--terminal classic|ansi] [--characters cp437|utf8] [--rows N] [--user NAME]
//            [--password TEXT] [FILE]
//
// Feeds a recorded line stream through the incoming-stream interpreter, in the terminal mode
// given (classic unless told), onto the terminal screen, in chunks of up to 255 bytes as the main
// loop hands them over, and prints the screen's rows (code page 437 shown as UTF-8), the cursor,
// and the bytes the terminal sent back to the line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "hostext/interpreter.h"
#include "platform/code_page_437.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "platform/scripted/scripted_desktop.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"

namespace {

// A screen cell as UTF-8: code page 437 characters, 127 as its house glyph; in ANSI mode,
// which keeps 0x01-0x1F as glyphs, those as their PC symbols.
void appendCell(std::string& out, uint8_t ch) {
    if (ch < 32 && ui::ansiMode()) {
        platform::appendUtf8(out, platform::cp437Glyph(ch));
        return;
    }
    platform::appendUtf8(out, ch == 127 ? char32_t(0x2302) : platform::cp437Character(ch));
}

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "zarnscreen: %s\n", problem);
    std::fprintf(stderr,
                 "usage: zarnscreen [--terminal classic|ansi] [--characters cp437|utf8] "
                 "[--rows N] [--user NAME] [--password TEXT] [FILE]\n");
    std::exit(2);
}

struct Options {
    platform::TerminalChoice terminal;
    int rows = 24;
    std::string user;
    std::string password;
    const char* file = nullptr;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage("option needs a value");
            return argv[++i];
        };
        if (arg == "--terminal") {
            const std::string_view mode = value();
            if (mode == "ansi") {
                options.terminal.mode = platform::TerminalMode::Ansi;
            } else if (mode == "classic") {
                options.terminal.mode = platform::TerminalMode::Classic;
            } else {
                usage("--terminal takes classic or ansi");
            }
        } else if (arg == "--characters") {
            const std::string_view characters = value();
            if (characters == "utf8") {
                options.terminal.characters = platform::CharacterSet::Utf8;
            } else if (characters == "cp437") {
                options.terminal.characters = platform::CharacterSet::Cp437;
            } else {
                usage("--characters takes cp437 or utf8");
            }
        } else if (arg == "--rows") {
            const char* text = value();
            char* end = nullptr;
            const long rows = std::strtol(text, &end, 10);
            if (end == text || *end != '\0' || rows < 1 || rows > 30) {
                usage("--rows takes a number from 1 to 30");
            }
            options.rows = static_cast<int>(rows);
        } else if (arg == "--user") {
            options.user = value();
        } else if (arg == "--password") {
            options.password = value();
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("unknown option");
        } else if (options.file != nullptr) {
            usage("only one input file");
        } else {
            options.file = argv[i];
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);

    std::FILE* input = stdin;
    if (options.file != nullptr && std::strcmp(options.file, "-") != 0) {
        input = std::fopen(options.file, "rb");
        if (input == nullptr) {
            std::fprintf(stderr, "zarnscreen: cannot open %s: %s\n", options.file,
                         std::strerror(errno));
            return 1;
        }
    }

    platform::ScriptedDesktop desktop;
    desktop.setKeepHistory(false);
    platform::ScriptedCommPorts comm;
    platform::ScriptedClock clock;
    platform::Services services;
    services.comm = &comm;
    services.clock = &clock;
    services.desktop = &desktop;
    platform::install(services);

    session::configuration().userName = options.user;
    session::state().boardPassword = options.password;
    hostext::resetInterpreter();
    ui::setScreenRows(options.rows);
    ui::setTerminalChoice(options.terminal);
    session::openLine(0);

    // As the main loop hands received bytes over: up to 255 at a time, cut before a NUL.
    char chunk[255];
    while (true) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, input);
        if (got == 0) break;
        hostext::interpretReceived(std::string_view(chunk, got));
    }
    if (std::ferror(input)) {
        std::fprintf(stderr, "zarnscreen: read error: %s\n", std::strerror(errno));
        return 1;
    }

    std::string out;
    for (int y = 0; y < ui::screen().screenRows; ++y) {
        for (int x = 0; x < ui::screen().screenColumns; ++x) appendCell(out, ui::screenCell(x, y));
        out += '\n';
    }
    out += "cursor: " + std::to_string(ui::cursorColumn()) + "," + std::to_string(ui::cursorRow()) +
           "\n";
    out += "line:";
    char hex[4];
    for (uint8_t byte : comm.line().written) {
        std::snprintf(hex, sizeof hex, " %02x", byte);
        out += hex;
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
