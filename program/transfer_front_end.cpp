#include "program/transfer_front_end.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "hostext/host_actions.h"
#include "hostext/stamp_table.h"
#include "platform/platform.h"
#include "program/transfer_summary.h"
#include "program/zmodem_auto_start.h"
#include "protocols/protocol_factory.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "session/block_files.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "session/text_helpers.h"
#include "session/time_helpers.h"
#include "ui/file_open_dialog.h"
#include "ui/protocol_choices.h"
#include "ui/terminal_screen.h"
#include "ui/transfer_status_screen.h"
#include "ui/window_commands.h"

namespace program {

namespace {

constexpr std::chrono::milliseconds dosWindowStartPause{1000};
constexpr std::chrono::milliseconds dosWindowPollPause{1000};
constexpr int waitingRow = 5;

// Binds the engine's port object to the open line with the user's abort request cleared; what
// followed a Zmodem start header on the screen's side is the protocol's first bytes.
std::unique_ptr<protocols::SerialPort> bindTransferPort(ZmodemWatch& watch) {
    std::unique_ptr<protocols::SerialPort> port =
        protocols::bindPort(session::lineHandle(), session::configuration().transferSpeed);
    const std::string forProtocol = watch.takeBytesForProtocol();
    if (port != nullptr) protocols::keepUnread(*port, forProtocol);
    session::state().abortTransferRequested = false;
    return port;
}

int32_t millisecondsSince(int32_t start) {
    int32_t since = session::millisecondOfDay() - start;
    if (since < 0) since += 24 * 60 * 60 * 1000;  // past midnight
    return since;
}

// Runs the transfer unless no port object could be bound, then releases the port object,
// clears the screen and says how the transfer ended; what the board sent after the transfer
// follows on the screen. A line that lost its carrier ended the transfer as an abort would:
// the terminal then says why.
void runOnBoundPort(const TransferRun& run, ZmodemWatch& watch) {
    std::unique_ptr<protocols::SerialPort> port = bindTransferPort(watch);
    TransferTally tally = startTally(run.kind, run.upload);
    const bool bound = port != nullptr;
    if (bound) runTransfer(run, port.get(), tally);
    // What the engine read beyond the transfer's end: the board's first words after it (a
    // prompt, "NO CARRIER"), which belong on the screen.
    const std::string leftover = bound ? protocols::takeLeftover(*port) : std::string();
    const bool carrierLost = bound && port->carrierLost;
    if (carrierLost) tally.carrierLost = true;
    port.reset();
    ui::clearScreen();
    if (bound) ui::writeLine(summaryLine(tally));
    if (carrierLost) {
        ui::writeText(" **** Carrier lost: the transfer ended ****");
        ui::writeLine("");
    }
    watch.transferEnded(run.kind, run.upload, leftover);
}

FileFacts factsOf(protocols::TransferProtocol& object, bool upload) {
    FileFacts facts;
    facts.name = protocols::shortName(object);
    facts.bytes = object.bytesTransferred;
    const int32_t length = object.fileLength;
    // An Xmodem receiver learns no length from its sender.
    const bool lengthKnown = upload || (object.kind != protocols::ProtocolKind::Xmodem &&
                                        object.kind != protocols::ProtocolKind::Xmodem1K &&
                                        object.kind != protocols::ProtocolKind::Xmodem1KG);
    facts.size = lengthKnown ? length : -1;
    facts.status = object.outcome;
    return facts;
}

// The name the user picks in the file-open dialog; empty when cancelled or blank. With resume
// given, the dialog also offers to resume an interrupted upload, and says whether it was chosen.
std::string askFileName(const char* title, bool* resume = nullptr) {
    std::string name = "*.ZIP";
    if (!ui::openFileDialog(name, resume != nullptr ? "UploadOpen" : "FileOpen", title, resume)) {
        return {};
    }
    return session::trimmedRight(name);
}

// The program directory without the trailing separator, unless it is a drive's root.
std::string directoryToEnter(std::string directory) {
    session::trimRight(directory);
    if (directory.size() > 3 && directory.back() == '\\') directory.pop_back();
    return directory;
}

bool isXmodemKind(protocols::ProtocolKind kind) {
    return kind == protocols::ProtocolKind::Xmodem || kind == protocols::ProtocolKind::Xmodem1K ||
           kind == protocols::ProtocolKind::Xmodem1KG;
}

}  // namespace

TransferRun startChosenTransfer(ZmodemWatch& watch) {
    session::SessionState& state = session::state();
    TransferRun run;
    const int choice = state.protocolChoice;
    if (choice < 0 || choice >= static_cast<int>(ui::protocolChoices.size())) return run;
    // Zmodem's file management stays off: every protocol object starts with it off.
    run.upload = state.uploadChosen;
    run.kind = ui::protocolChoices[static_cast<std::size_t>(choice)].kind;
    // Only Zmodem can ask a receiver to go on behind the copy it kept.
    const bool resumable = run.upload && run.kind == protocols::ProtocolKind::Zmodem;
    const bool asksName =
        run.upload ? ui::protocolChoices[static_cast<std::size_t>(choice)].uploadAsksName
                   : ui::protocolChoices[static_cast<std::size_t>(choice)].downloadAsksName;

    session::deleteFile("FILEINFO");

    if (asksName) {
        const std::string name =
            askFileName(run.upload ? "File to Upload" : "Type FileName to Download",
                        resumable ? &run.resumeUpload : nullptr);
        if (name.empty()) {
            if (run.upload) watch.autoStartedUploadDeclined();
            return run;
        }
        if (run.upload && !session::fileExists(name)) {
            ui::writeLine("");
            ui::writeText(" **** Filename: [" + name + "] does not exist ****");
            ui::writeLine("");
            watch.autoStartedUploadDeclined();
            return run;
        }
        run.fileName = name;
    }

    runOnBoundPort(run, watch);
    if (!run.upload) {
        const std::string directory = state.programDirectory.str();
        runInDosWindow(directory + "MOVEFILE.BAT " + directory);
    }
    return run;
}

void runAutoDownload(ZmodemWatch& watch) {
    session::SessionState& state = session::state();
    TransferRun run;
    run.upload = false;
    run.kind = protocols::ProtocolKind::Zmodem;
    // The archive arrives under the name the host gives it, in the current directory; only the
    // archive of the picture asked for is taken (n.ZIP in any case), whatever else is offered.
    run.onlyFile = session::numberToText(state.itemNumber) + ".ZIP";
    runOnBoundPort(run, watch);

    std::string directory = session::trimmedRight(state.programDirectory.str());
    if (directory.size() >= 2 && directory[1] == ':') directory.erase(0, 2);
    // The board's cache directory as the cache names it (a board chosen without a name, or with
    // characters that would lead elsewhere, has the cache's own name for it).
    runInDosWindow(directory + "UNZIP.BAT " + session::numberToText(state.itemNumber) + " " +
                   directory + hostext::cacheBoardName());
    platform::files().changeDirectory(directoryToEnter(state.programDirectory.str()));
    hostext::hostActions().showPicture(state.itemNumber);
}

namespace {

// Hands the object the run's callbacks and names, and runs it in the run's direction.
protocols::TransferStatus runObject(protocols::TransferProtocol& object, const TransferRun& run,
                                    ui::TransferStatusScreen& status, TransferTally& tally) {
    protocols::setProgressCallback(
        object, [&status](protocols::TransferProtocol& o, bool, bool) { status.onProgress(o); });
    protocols::setFileEventCallback(
        object, [&status, &tally, upload = run.upload](protocols::TransferProtocol& o,
                                                       protocols::FileEvent code) {
            countFileEvent(tally, code, factsOf(o, upload));
            return status.onFileEvent(o, code);
        });
    if (!run.onlyFile.empty()) {
        protocols::setAcceptFileQuery(
            object, [only = run.onlyFile](protocols::TransferProtocol& o) {
                return session::upperCase(protocols::shortName(o)) == only;
            });
    }
    if (!run.upload) {
        if (isXmodemKind(run.kind)) protocols::setReceiveName(object, run.fileName.str());
        return protocols::receiveFiles(object);
    }
    protocols::setUploadRecovery(object, run.resumeUpload);
    // Xmodem sends the name given; the batch senders take theirs from the file list, whose
    // one entry is that name (a run without a name sends none).
    if (!run.fileName.empty()) object.sendList.add(run.fileName.str());
    protocols::setSendName(
        object, isXmodemKind(run.kind) ? run.fileName.str() : object.sendList.entries[0].str());
    return protocols::transmitFiles(object);
}

}  // namespace

void runTransfer(const TransferRun& run, protocols::SerialPort* port, TransferTally& tally) {
    platform::DesktopServices* desktop = platform::services().desktop;
    ui::clearScreen();
    ui::TransferStatusScreen status(run.upload);
    const platform::PopupId popup =
        desktop != nullptr
            ? desktop->appendPopup(transfer_menu::title,
                                   {{resources::commandNumber(ui::Command::abortTransfer),
                                     transfer_menu::abortItem}})
            : 0;

    const int32_t started = session::millisecondOfDay();
    // Xmodem-crc is offered under the Xmodem kind, which asks for CRC itself.
    std::unique_ptr<protocols::TransferProtocol> object =
        run.kind == protocols::ProtocolKind::XmodemCrc ? nullptr
                                                       : protocols::makeProtocol(run.kind, port);
    if (object != nullptr) {
        const protocols::TransferStatus outcome = runObject(*object, run, status, tally);
        finishTally(tally, outcome, millisecondsSince(started));
    } else {
        // Xmodem-crc has no object of its own; any other kind found no memory for one.
        finishTally(tally,
                    run.kind == protocols::ProtocolKind::XmodemCrc
                        ? protocols::StatusCode::initFailure
                        : protocols::StatusCode::noMemory,
                    0);
    }

    if (popup != 0) {
        // "Transfer Options" stands at the fourth place, or behind a host menu that stands
        // there: both go.
        desktop->removeMenuBarItem(transfer_menu::position);
        desktop->removeMenuBarItem(transfer_menu::position);
    }
}

std::string dosWindowTitle(std::string_view commandLine) {
    std::string title = session::upperCase(commandLine.substr(0, commandLine.find('.')));
    const std::size_t separator = title.find_last_of("/:\\");
    if (separator != std::string::npos) title.erase(0, separator + 1);
    return title;
}

void runInDosWindow(std::string_view commandLine) {
    platform::ProgramLauncher* launcher = platform::services().launcher;
    if (launcher == nullptr) return;
    const int started =
        launcher->winExec(std::string(commandLine), session::state().windowHasFocus
                                                        ? platform::ShowWindowAs::Normal
                                                        : platform::ShowWindowAs::Minimised);
    // A batch file that is missing or cannot start says so, instead of the wait passing
    // without a word (a user who has not put UNZIP.BAT beside the program sees no picture).
    if (started <= 31) {
        ui::writeLine("Cannot start " + std::string(commandLine) + ": " +
                      session::fileErrorMessage(started));
        return;
    }
    session::delayQuiet(dosWindowStartPause);
    const std::string title = dosWindowTitle(commandLine);
    ui::writeLine("Waiting for DOS WINDOW to terminate.");
    if (!launcher->findWindow(title)) return;
    do {
        session::delayQuiet(dosWindowPollPause);
        ui::moveCursor(1, waitingRow);
        ui::writeLine("Waiting for WINDOW to close....  Time: " + session::timeText());
    } while (launcher->findWindow(title));
    if (platform::services().desktop != nullptr) platform::desktop().showMainWindowMaximised();
}

}  // namespace program
