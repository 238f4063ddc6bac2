// How a transfer ended, in one line that stays on the terminal afterwards: the protocol and
// direction, the files done, failed and skipped, the bytes moved, the time and speed, and for
// a failure the engine's status text with the file it happened in ("Ymodem download failed:
// Bad block (file MID.BIN, 40,960 of 100,000 bytes)"). The tally is built from the protocol
// object's file events and the engine's status when the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocols/protocol_utils.h"
#include "protocols/transfer_protocol.h"

namespace program {

// What a file event tells of the file it is about.
struct FileFacts {
    std::string name;   // without directory
    int32_t bytes = 0;  // moved so far
    int32_t size = -1;  // the file's whole length; -1 when not known (Xmodem downloads)
    protocols::TransferStatus status = protocols::status::none;  // the engine's, at the event
};

struct TransferTally {
    protocols::ProtocolKind kind = protocols::ProtocolKind::Zmodem;
    bool upload = false;
    int filesDone = 0;
    int filesFailed = 0;
    std::vector<std::string> skipped;  // names, in order
    int64_t bytes = 0;                 // over every file, the failed one's part included
    int32_t milliseconds = 0;
    bool failed = false;
    protocols::TransferStatus failureStatus = protocols::status::none;
    bool failureHasFile = false;
    bool carrierLost = false;  // the line lost its carrier: that, not the abort it caused
    FileFacts failedFile;
};

// A new tally for a run of that kind and direction.
TransferTally startTally(protocols::ProtocolKind kind, bool upload);
// Counts one file event (the codes of protocols::file_event); the others are ignored.
void countFileEvent(TransferTally& tally, protocols::FileEvent code, const FileFacts& facts);
// The run has ended with the engine's status: a failure that ended it before any file event
// told of one (a peer that never answered, a cancel between files) counts as the failure.
void finishTally(TransferTally& tally, protocols::TransferStatus finalStatus, int32_t milliseconds);

// The one line that says how the run ended.
std::string summaryLine(const TransferTally& tally);

// Texts the line is made of, for the status screen as well.
std::string groupedNumber(int64_t value);                    // 1310720 -> "1,310,720"
std::string durationText(int32_t milliseconds);              // "1.2 s", "2 min 5 s"
std::string speedText(int64_t bytes, int32_t milliseconds);  // "1.1 MB/s"; "" for no time

}  // namespace program
