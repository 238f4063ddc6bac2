// The desktop program: the Qt windowing services and the POSIX ports, files and clock, set up
// for the directory the program is started in (its program directory), then the program's
// own life from start-up to shutdown.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <filesystem>

#include "platform/desktop/dos_file_system.h"
#include "platform/desktop/local_clock.h"
#include "platform/desktop/machine_file.h"
#include "platform/desktop/posix_comm_ports.h"
#include "platform/desktop/posix_program_launcher.h"
#include "platform/desktop/qt/dos_window.h"
#include "platform/desktop/qt/qt_desktop.h"
#include "platform/platform.h"
#include "program/features.h"
#include "program/main_loop.h"
#include "ui/terminal_screen.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("zarncomm");

    platform::host::MachineFile machine;
    try {
        machine = platform::host::loadMachineFile(std::filesystem::current_path());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zarncomm: %s\n", error.what());
        QMessageBox::critical(nullptr, "ZarnCOMM", QString::fromLocal8Bit(error.what()));
        return 1;
    }

    platform::host::PosixCommPorts comm(machine.deviceByPort, machine.modemNumbers);
    platform::host::LocalClock clock;
    platform::host::DosFileSystem files(machine.hostDirectoryByDrive);
    std::string programDirectory = files.currentDirectory();
    if (programDirectory.empty() || programDirectory.back() != '\\') programDirectory += '\\';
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

    program::installFeatures();
    return program::runProgram();
}
