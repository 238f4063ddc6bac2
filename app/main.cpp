// The desktop program: the command line, the program directory (platform/desktop/
// program_directory.h), the Qt windowing services and the POSIX ports, files and clock set up
// for it, then the program's own life from start-up to shutdown.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/desktop/atomic_save.h"
#include "platform/desktop/dialog_call_questions.h"
#include "platform/desktop/dos_file_system.h"
#include "platform/desktop/local_clock.h"
#include "platform/desktop/machine_file.h"
#include "platform/desktop/posix_comm_ports.h"
#include "platform/desktop/posix_program_launcher.h"
#include "platform/desktop/program_directory.h"
#include "platform/desktop/qt/dos_window.h"
#include "platform/desktop/qt/qt_desktop.h"
#include "platform/platform.h"
#include "program/features.h"
#include "program/main_loop.h"
#include "program/zmodem_auto_start.h"
#include "session/program_files.h"
#include "ui/program_windows.h"
#include "ui/terminal_screen.h"

namespace {

// The id of the desktop entry, the AppStream metadata and the icon.
constexpr const char* desktopId = "org.zarncomm.ZarnCOMM";

// Answers --help and --version (and a fault beside them) before any window system is reached.
int answerWithoutDisplay(const app::CommandLine& line) {
    switch (line.action) {
        case app::CommandLine::Action::Help:
            std::fputs(app::helpText().c_str(), stdout);
            return 0;
        case app::CommandLine::Action::Version:
            std::fputs(app::versionText().c_str(), stdout);
            return 0;
        default:
            std::fprintf(stderr, "zarncomm: %s\n", line.fault.c_str());
            return 2;
    }
}

// On the terminal as "zarncomm: why", in the box (a program started from the desktop has no
// terminal) as a sentence.
int startFailed(const std::string& why, int code) {
    std::fprintf(stderr, "zarncomm: %s\n", why.c_str());
    QString text = QString::fromLocal8Bit(why.c_str());
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    QMessageBox::critical(nullptr, "ZarnCOMM", text);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (app::asksHelpOrVersion({argv + 1, argv + argc})) {
        return answerWithoutDisplay(app::parseCommandLine({argv + 1, argv + argc}));
    }
    QApplication application(argc, argv);  // takes Qt's own options (-platform ...) out of argv
    QApplication::setApplicationName("zarncomm");
    QApplication::setDesktopFileName(desktopId);

    const app::CommandLine line = app::parseCommandLine({argv + 1, argv + argc});
    if (line.action != app::CommandLine::Action::Run) return startFailed(line.fault, 2);

    platform::host::MachineFile machine;
    try {
        const platform::host::EnteredDirectory entered =
            platform::host::enterProgramDirectory(line.directory);
        for (const std::string& sample : entered.missingSamples) {
            std::fprintf(stderr, "zarncomm: no sample %s to put in %s\n", sample.c_str(),
                         entered.directory.c_str());
        }
        machine = platform::host::loadMachineFile(entered.directory);
    } catch (const std::exception& error) {
        return startFailed(error.what(), 1);
    }

    platform::host::PosixCommPorts comm(machine.deviceByPort, machine.modemNumbers);
    // A number added to machine.ini's [numbers] while the program runs is dialled at once; a
    // file that no longer reads keeps the numbers read last.
    comm.setModemNumbersSource(
        [numbers = machine.modemNumbers, directory = std::filesystem::current_path()]() mutable {
            try {
                numbers = platform::host::loadMachineFile(directory).modemNumbers;
            } catch (const std::exception&) {
            }
            return numbers;
        });
    comm.setTerminalDefaults(machine.modemTerminal, machine.serialTerminal);
    // SSH boards: the program's known_hosts and the key files named per target (HOST.key) in
    // the program directory (entered above: the current directory); the questions in its own
    // dialogs.
    platform::host::DialogCallQuestions callQuestions;
    platform::host::SshLogOn sshLogOn;
    sshLogOn.knownHosts = std::filesystem::current_path() / "known_hosts";
    sshLogOn.keyDirectory = std::filesystem::current_path();
    comm.setNetworkLogOn(sshLogOn, &callQuestions);
    platform::host::LocalClock clock;
    platform::host::DosFileSystem files(machine.hostDirectoryByDrive);
    std::string programDirectory = files.currentDirectory();
    if (programDirectory.empty() || programDirectory.back() != '\\') programDirectory += '\\';
    // Saves that a kill stopped may have left hidden copies of the data files (passwords
    // among them) beside them.
    for (const char* name : session::programFileNames) {
        platform::host::removeStaleTemporaries(files.hostPath(programDirectory + name));
    }
    platform::host::PosixProgramLauncher launcher(files, programDirectory);
    qtdesk::DosWindows dosWindows([&launcher](int id) { launcher.end(id); });
    launcher.setWatcher(&dosWindows);

    platform::QtDesktop desktop([&comm] { return comm.openDescriptors(); });
    desktop.addWakeSource([&launcher] { return launcher.outputDescriptors(); },
                          [&launcher] { launcher.poll(); });
    desktop.setWakeLimit([&comm] { return comm.wakeWithinMs(); });

    // The desktop tests read the terminal's text beside its pixels.
    desktop.setDebugScreenText([] {
        std::string rows;
        for (int row = 0; row < ui::screen().screenRows; ++row) {
            for (int column = 0; column < ui::screen().screenColumns; ++column) {
                rows += static_cast<char>(ui::screenCell(column, row));
            }
            rows += '\n';
        }
        return rows;
    });

    platform::Services services;
    services.comm = &comm;
    services.clock = &clock;
    services.files = &files;
    services.desktop = &desktop;
    services.launcher = &launcher;
    platform::install(services);

    const program::Features features;
    const ui::ProgramWindows windows;
    program::AutoZmodemSettings autoZmodem;
    autoZmodem.enabled = machine.zmodemAutoStart;
    return program::runProgram(line.dialString, autoZmodem);
}
