// zarnscreen [--rows N] [--user NAME] [--password TEXT] [FILE]
//
// Feeds a recorded line stream through the incoming-stream interpreter onto the terminal
// screen, in chunks of up to 255 bytes as the main loop hands them over, and prints the
// screen's rows (code page 437 shown as UTF-8), the cursor, and the bytes the terminal sent
// back to the line.
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "hostext/interpreter.h"
#include "platform/desktop/dos_file_system.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "platform/scripted/scripted_desktop.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "ui/terminal_screen.h"

namespace {

// Code points of the code page 437 glyphs 128..255.
constexpr uint16_t upperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendUtf8(std::string& out, uint8_t ch) {
    uint32_t code = ch;
    if (ch == 127) {
        code = 0x2302;  // the house glyph
    } else if (ch >= 128) {
        code = upperHalf[ch - 128];
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "zarnscreen: %s\n", problem);
    std::fprintf(stderr, "usage: zarnscreen [--rows N] [--user NAME] [--password TEXT] [FILE]\n");
    std::exit(2);
}

struct Options {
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
        if (arg == "--rows") {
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
    // The host's cache sequences write into a board directory: drive C is a scratch directory
    // of this run, removed at the end.
    char scratch[] = "/tmp/zarnscreenXXXXXX";
    if (::mkdtemp(scratch) == nullptr) {
        std::fprintf(stderr, "zarnscreen: cannot make a scratch directory: %s\n",
                     std::strerror(errno));
        return 1;
    }
    struct ScratchRemover {
        const char* path;
        ~ScratchRemover() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } scratchRemover{scratch};
    platform::host::DosFileSystem files({{'C', scratch}});
    platform::Services services;
    services.comm = &comm;
    services.clock = &clock;
    services.desktop = &desktop;
    services.files = &files;
    platform::install(services);
    // Waits (the mail panel's pause) pass in scripted time.
    desktop.setYieldHook([&clock] { clock.advanceMilliseconds(10); });
    session().programDirectory = "C:\\";

    configuration().userName = options.user;
    session().boardPassword = options.password;
    resetInterpreter();
    setScreenRows(options.rows);
    openLine(0);

    // As the main loop hands received bytes over: up to 255 at a time, cut before a NUL.
    char chunk[255];
    while (true) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, input);
        if (got == 0) break;
        std::string_view text(chunk, got);
        interpretChunk(text.substr(0, text.find('\0')));
    }
    if (std::ferror(input)) {
        std::fprintf(stderr, "zarnscreen: read error: %s\n", std::strerror(errno));
        return 1;
    }

    std::string out;
    for (int y = 0; y < screen().screenRows; ++y) {
        for (int x = 0; x < screen().screenColumns; ++x) appendUtf8(out, screenCell(x, y));
        out += '\n';
    }
    out += "cursor: " + std::to_string(cursorColumn()) + "," + std::to_string(cursorRow()) + "\n";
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
