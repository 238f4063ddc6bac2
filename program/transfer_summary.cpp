/*
 * Gathers the events of one transfer into a tally and turns it into a single line of text. The
 * caller starts a tally, counts each file event while the engine runs, finishes with the engine's
 * last status, and then asks for the line. All state lies in the caller's tally, and the number
 * helpers work from their arguments alone.
 */
#include "program/transfer_summary.h"

#include <cstdio>

namespace program {

namespace {

namespace status = protocols::status;

// The statuses a run may end with when nothing went wrong: the end of the files, a file
// skipped or renamed by the rules of either side.
bool endsWell(protocols::TransferStatus code) {
    // The remainder drops whole multiples of status::recorded, so a code with that offset added is
    // judged like the plain one. A status not listed here counts as a failure.
    switch (code % status::recorded) {
        case status::none:
        case status::endOfFile:
        case status::noMoreFiles:
        case status::negotiating:
        case status::renamedExisting:
        case status::existingRefused:
        case status::fileRefused:
        case status::fileSkipped:
        case status::declinedByRule:
        case status::declinedOlder:
            return true;
        default:
            return false;
    }
}

std::string failureText(protocols::TransferStatus code) {
    std::string text = protocols::statusText(code % status::recorded);
    // The number shown is the full code, not the remainder used for the lookup.
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

std::string filesText(int count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// "2 files, 1,310,720 bytes in 1.2 s (1.1 MB/s)"
std::string amountText(int files, const TransferTally& tally) {
    std::string text = filesText(files) + ", " + groupedNumber(tally.bytes) + " bytes in " +
                       durationText(tally.milliseconds);
    const std::string speed = speedText(tally.bytes, tally.milliseconds);
    if (!speed.empty()) text += " (" + speed + ")";
    return text;
}

std::string skippedText(const TransferTally& tally) {
    if (tally.skipped.empty()) return {};
    constexpr std::size_t namesShown = 3;
    std::string text = tally.upload ? "; skipped by the receiver: " : "; skipped: ";
    // At most three names are written: A, B, C, D and E skipped give "A, B, C and 2 more".
    for (std::size_t i = 0; i < tally.skipped.size() && i < namesShown; ++i) {
        if (i > 0) text += ", ";
        text += tally.skipped[i];
    }
    if (tally.skipped.size() > namesShown)
        text += " and " + std::to_string(tally.skipped.size() - namesShown) + " more";
    return text;
}

}  // namespace

TransferTally startTally(protocols::ProtocolKind kind, bool upload) {
    TransferTally tally;
    tally.kind = kind;
    tally.upload = upload;
    return tally;
}

void countFileEvent(TransferTally& tally, protocols::FileEvent code, const FileFacts& given) {
    using event = protocols::FileEvent;
    // Xmodem and Ymodem count whole blocks: the fill of the last one is no part of the file.
    FileFacts facts = given;
    // A 1,000-byte file received as one 1,024-byte block counts 1,000. The test for a known size
    // matters, since a size of -1 would otherwise replace the count.
    if (facts.size >= 0 && facts.bytes > facts.size) facts.bytes = facts.size;
    switch (code) {
        case event::received:
        case event::sent:
            ++tally.filesDone;
            tally.bytes += facts.bytes;
            break;
        case event::receiveFailed:
        case event::sendFailed:
            ++tally.filesFailed;
            tally.bytes += facts.bytes;
            tally.failed = true;
            // A later failure overwrites an earlier one, so the line names the last failed file,
            // while filesFailed and bytes cover them all.
            tally.failureStatus = facts.status;
            tally.failureHasFile = true;
            tally.failedFile = facts;
            break;
        case event::refused:
        case event::skippedByReceiver:
            tally.skipped.push_back(facts.name);
            break;
        default:
            break;
    }
}

void finishTally(TransferTally& tally, protocols::TransferStatus finalStatus,
                 int32_t milliseconds) {
    tally.milliseconds = milliseconds;
    // A failure already counted keeps its status and file; the final status is used only when no
    // file event reported one.
    if (!tally.failed && !endsWell(finalStatus)) {
        tally.failed = true;
        tally.failureStatus = finalStatus;
    }
}

std::string summaryLine(const TransferTally& tally) {
    const std::string title = std::string(protocols::protocolKindName(tally.kind)) +
                              (tally.upload ? " upload" : " download");
    if (!tally.failed)
        return title + ": " + amountText(tally.filesDone, tally) + skippedText(tally);

    // A lost carrier is named in place of the engine's status, so the caller must set that flag
    // before asking for the line.
    std::string line =
        title + " failed: " +
        (tally.carrierLost ? std::string("Carrier lost") : failureText(tally.failureStatus));
    if (tally.failureHasFile) {
        const FileFacts& file = tally.failedFile;
        line += " (file " + file.name + ", " + groupedNumber(file.bytes);
        line += file.size >= 0 ? " of " + groupedNumber(file.size) + " bytes)" : " bytes)";
    }
    // With nothing done and one failed file, the bracket above already holds its bytes, so the
    // totals are left out.
    if (tally.filesDone > 0 || tally.filesFailed > 1) {
        line += "; " + filesText(tally.filesDone) + " done";
        if (tally.filesFailed > 1) line += ", " + std::to_string(tally.filesFailed) + " failed";
        line += ", " + groupedNumber(tally.bytes) + " bytes in " + durationText(tally.milliseconds);
    }
    return line + skippedText(tally);
}

std::string groupedNumber(int64_t value) {
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    // Works from the right, so a comma already placed does not shift the positions still to come:
    // 1310720 becomes 1310,720 and then 1,310,720.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return negative ? "-" + digits : digits;
}

std::string durationText(int32_t milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    char text[32];
    if (milliseconds < 60'000) {
        std::snprintf(text, sizeof text, "%.1f s", milliseconds / 1000.0);
    } else {
        // Rounds to whole seconds before splitting, so the seconds part never shows 60: 119,700 ms
        // becomes 120 s, shown as "2 min 0 s".
        const int32_t seconds = (milliseconds + 500) / 1000;
        std::snprintf(text, sizeof text, "%d min %d s", static_cast<int>(seconds / 60),
                      static_cast<int>(seconds % 60));
    }
    return text;
}

std::string speedText(int64_t bytes, int32_t milliseconds) {
    // Without a positive time there is nothing to divide by. The units are decimal: 1,310,720
    // bytes in 1,200 ms make about 1,092,267 a second, shown as "1.1 MB/s".
    if (milliseconds <= 0 || bytes < 0) return {};
    const double perSecond = static_cast<double>(bytes) * 1000.0 / milliseconds;
    char text[32];
    if (perSecond < 1000.0) {
        std::snprintf(text, sizeof text, "%.0f B/s", perSecond);
    } else if (perSecond < 1'000'000.0) {
        std::snprintf(text, sizeof text, "%.1f KB/s", perSecond / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB/s", perSecond / 1'000'000.0);
    }
    return text;
}

}  // namespace program
