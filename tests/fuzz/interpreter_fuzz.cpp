// The incoming-stream interpreter with the terminal screen behind it, on the scripted program
// with the program's own features installed, fed as the main loop feeds it (in chunks of up
// to 255 bytes, each cut before its first NUL). Built as interpreter_fuzz for classic mode and
// as ansi_mode_fuzz (ZARN_FUZZ_ANSI_MODE) for ANSI mode, whose first input byte chooses the
// character set (bit 0: UTF-8) and whose seeds are streams of real programs. Whatever the board
// sends, the interpreter must not fault, nor wait without end (the yields it makes, in the dialogs
// and boxes it opens, are bounded).
#include <cstdint>
#include <string_view>

#include "hostext/interpreter.h"
#include "program/features.h"
#include "scripted_program.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "tests/fuzz/fuzz_line.h"
#include "ui/terminal_choice.h"
#include "ui/terminal_screen.h"

namespace {

constexpr long mostYields = 100000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::receiveDirectory().enter();
    test_support::ScriptedProgram program;
    program.files = &fuzz::receiveDirectory().files();
    program.onYield = [&program] {
        program.clock.advanceMilliseconds(10);
        if (program.yields > mostYields) fuzz::fault("the interpreter kept waiting");
    };
    program.install();
    const program::Features features;
    session::configuration().userName = "FUZZ USER";
    session::state().boardPassword = "secret";
    ui::setScreenRows(24);
    session::openLine(0);

#ifdef ZARN_FUZZ_ANSI_MODE
    const bool utf8 = size > 0 && (data[0] & 1) != 0;
    ui::setTerminalChoice({platform::TerminalMode::Ansi,
                           utf8 ? platform::CharacterSet::Utf8 : platform::CharacterSet::Cp437});
    if (size > 0) ++data, --size;
#endif
    hostext::interpretReceived(std::string_view(reinterpret_cast<const char*>(data), size));
#ifdef ZARN_FUZZ_ANSI_MODE
    // Whatever came, the cursor is on the screen and the margins inside it.
    const ui::ScreenState& screen = ui::screen();
    if (screen.cursorX < 0 || screen.cursorX >= screen.screenColumns || screen.cursorY < 0 ||
        screen.cursorY >= screen.screenRows || screen.regionTop >= screen.screenRows) {
        fuzz::fault("the cursor or the margins left the screen");
    }
#endif

    session::closeLine();
    program.uninstall();
    fuzz::receiveDirectory().leave();
    return 0;
}
