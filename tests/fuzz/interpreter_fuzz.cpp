// The incoming-stream interpreter with the terminal screen behind it, on the scripted program
// with the program's own features installed, fed as the main loop feeds it (in chunks of up
// to 255 bytes, each cut before its first NUL). Whatever the board sends, the interpreter must
// not fault, nor wait without end (the yields it makes, in the dialogs and boxes it opens, are
// bounded).
#include <cstdint>
#include <string_view>

#include "hostext/interpreter.h"
#include "program/features.h"
#include "scripted_program.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "tests/fuzz/fuzz_line.h"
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
    program::installFeatures();
    session::configuration().userName = "FUZZ USER";
    session::state().boardPassword = "secret";
    ui::setScreenRows(24);
    session::openLine(0);

    hostext::interpretReceived(std::string_view(reinterpret_cast<const char*>(data), size));

    session::closeLine();
    program.uninstall();
    fuzz::receiveDirectory().leave();
    return 0;
}
