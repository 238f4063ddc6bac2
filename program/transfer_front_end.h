// The transfer front-end: turns the user's protocol choice, or the host's request for an
// automatic download, into one run of a protocol object of the engine. It asks for the file
// name where the protocol needs one, checks that an upload file exists, binds the engine's port
// object to the open line, puts "Transfer Options" with "Abort Transfer" on the menu bar for
// the duration, shows the status screen, and afterwards runs a batch file in a DOS window:
// MOVEFILE.BAT after every download the user started, UNZIP.BAT after an automatic download.
// How each protocol object is set up (time-outs, retries, existing files) is the engine's
// protocol factory's, shared with zarnxfer.
#pragma once

#include <string>
#include <string_view>

#include "program/transfer_summary.h"
#include "protocols/transfer_protocol.h"
#include "session/counted_string.h"

namespace program {

class ZmodemWatch;

struct TransferRun {
    protocols::ProtocolKind kind = protocols::ProtocolKind::Zmodem;
    bool upload = false;
    session::CountedString<255>
        fileName;  // the name the user gave; empty for names from the sender
    // The one file a download takes (short name, upper case), every other offered file being
    // skipped; empty for any. The automatic download takes only the archive it asked for.
    std::string onlyFile;
    // A Zmodem upload that asks the receiver to go on behind the copy it kept of an earlier,
    // interrupted upload (crash recovery), as chosen in the upload's file dialog. Chosen anew
    // for every upload and never kept: a receiver that holds an unrelated file of the same name
    // would have the rest of this one appended to it.
    bool resumeUpload = false;
};

// The main loop's request actions: the chosen transfer (protocolChoice and uploadChosen) and
// the host's automatic download of picture itemNumber, each with the loop's Zmodem watch. Each
// prepares its own run; the chosen transfer answers it (as prepared, also when it ended before
// running: a cancelled name).
TransferRun startChosenTransfer(ZmodemWatch& watch);
void runAutoDownload(ZmodemWatch& watch);
// One transfer of the run's kind, direction and file name on a bound port object, counted
// into the tally.
void runTransfer(const TransferRun& run, protocols::SerialPort* port, TransferTally& tally);
// Starts a DOS command line in a DOS window (shown normally while the terminal has the focus,
// minimised otherwise) and waits until that window has gone.
void runInDosWindow(std::string_view commandLine);
// The title of the DOS window of a command line: its program's base name in capitals
// ("\TERM\UNZIP.BAT 12 \TERM\MYBBS" gives "UNZIP").
std::string dosWindowTitle(std::string_view commandLine);

namespace transfer_menu {
inline constexpr const char* title = "Transfer &Options";
inline constexpr const char* abortItem = "&Abort Transfer";
// The menu bar's place of "Transfer Options" when no host menu stands before it.
inline constexpr int position = 3;
}  // namespace transfer_menu

}  // namespace program
