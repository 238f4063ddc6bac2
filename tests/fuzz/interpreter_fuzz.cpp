// The incoming-stream interpreter with the terminal screen behind it, fed as the main loop
// feeds it: the input in chunks of up to 255 bytes, each cut before its first NUL. Whatever
// the board sends, the interpreter must not fault, nor wait without end (the yields it makes,
// in the dialogs and boxes it opens, are bounded).
#include <cstdint>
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
#include "tests/fuzz/fuzz_line.h"
#include "ui/keyboard.h"
#include "ui/terminal_screen.h"

namespace {

constexpr long mostYields = 100000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::receiveDirectory().enter();
    platform::ScriptedCommPorts comm;
    platform::ScriptedClock clock;
    platform::ScriptedDesktop desktop;
    long yields = 0;
    desktop.setYieldHook([&] {
        clock.advanceMilliseconds(10);
        if (++yields > mostYields) fuzz::fault("the interpreter kept waiting");
    });
    platform::Services services;
    services.comm = &comm;
    services.clock = &clock;
    services.desktop = &desktop;
    services.files = &fuzz::receiveDirectory().files();
    platform::install(services);

    session() = SessionState{};
    configuration() = Configuration{};
    configuration().userName = "FUZZ USER";
    session().boardPassword = "secret";
    screen() = ScreenState{};
    resetKeyQueue();
    resetInterpreter();
    setScreenRows(24);
    openLine(0);

    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    while (!bytes.empty()) {
        std::string_view chunk = bytes.substr(0, 255);
        bytes.remove_prefix(chunk.size());
        interpretChunk(chunk.substr(0, chunk.find('\0')));
    }

    closeLine();
    platform::install(platform::Services{});
    fuzz::receiveDirectory().leave();
    return 0;
}
