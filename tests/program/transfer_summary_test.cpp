// The line that says how a transfer ended, from the tally of its file events.
#include "program/transfer_summary.h"

#include <gtest/gtest.h>

namespace {

using program::FileFacts;
using protocols::ProtocolKind;
using event = protocols::FileEvent;
namespace status = protocols::status;

// Checks the sentence that reports a transfer, without running one. Each test starts a tally with
// a protocol and a direction (true for an upload), feeds it file events, closes it with the final
// status and the elapsed milliseconds, and compares summaryLine(). The helper here builds the
// facts of one event: name, bytes moved, file size (-1 when unknown) and a status that defaults to
// none.
FileFacts file(const std::string& name, int32_t bytes, int32_t size,
               protocols::TransferStatus code = status::none) {
    return FileFacts{name, bytes, size, code};
}

}  // namespace

TEST(TransferSummary, ASuccessNamesFilesBytesTimeAndSpeed) {
    program::TransferTally tally = program::startTally(ProtocolKind::Zmodem, false);
    // The receiving event adds no file; only the two received events count. Their 1,048,576 +
    // 262,144 bytes over 1.2 s give about 1,092,000 B/s, shown as 1.1 MB/s in decimal units.
    program::countFileEvent(tally, event::receiving, file("A.BIN", 0, 1'048'576));
    program::countFileEvent(tally, event::received, file("A.BIN", 1'048'576, 1'048'576));
    program::countFileEvent(tally, event::received, file("B.BIN", 262'144, 262'144));
    program::finishTally(tally, status::none, 1200);
    EXPECT_EQ(program::summaryLine(tally),
              "Zmodem download: 2 files, 1,310,720 bytes in 1.2 s (1.1 MB/s)");

    program::TransferTally one = program::startTally(ProtocolKind::Xmodem1K, true);
    // The block carried 1024 bytes but the file has 900, and the summary counts the 900.
    program::countFileEvent(one, event::sent, file("UP.ZIP", 1024, 900));  // one block
    // An endOfFile status also counts as success. 75.4 s is shown as 1 min 15 s, and 900 / 75.4
    // rounds to 12 B/s.
    program::finishTally(one, status::endOfFile, 75'400);
    EXPECT_EQ(program::summaryLine(one),
              "Xmodem-1K upload: 1 file, 900 bytes in 1 min 15 s (12 B/s)");
}

TEST(TransferSummary, AFailureGivesTheStatusTextAndWhereInWhichFileItHappened) {
    program::TransferTally tally = program::startTally(ProtocolKind::Ymodem, false);
    program::countFileEvent(tally, event::receiveFailed,
                            file("MID.BIN", 40'960, 100'000, status::timedOut));
    // No file was completed, so the line stops after the failure and gives neither a total nor a
    // time.
    program::finishTally(tally, status::timedOut, 3000);
    EXPECT_EQ(program::summaryLine(tally),
              "Ymodem download failed: " + protocols::statusText(status::timedOut) +
                  " (file MID.BIN, 40,960 of 100,000 bytes)");

    // Files done before it, and an Xmodem file of no known length.
    program::TransferTally more = program::startTally(ProtocolKind::Xmodem, false);
    // With a size of -1 there is nothing to limit the count to, so all 1000 bytes are taken.
    program::countFileEvent(more, event::received, file("A.BIN", 1000, -1));
    program::countFileEvent(more, event::receiveFailed, file("B.BIN", 128, -1, 19915));
    // The run itself ends with none, yet the failed file makes it a failure and supplies the
    // reason. The total of 1,128 includes the 128 bytes of the unfinished file.
    program::finishTally(more, status::none, 2000);
    EXPECT_EQ(program::summaryLine(more),
              "Xmodem download failed: " + protocols::statusText(status::badCheck) +
                  " (file B.BIN, 128 bytes); 1 file done, 1,128 bytes in 2.0 s");
}

TEST(TransferSummary, ARunThatEndsBadlyBetweenFilesOrBeforeTheFirstIsAFailure) {
    program::TransferTally tally = program::startTally(ProtocolKind::Zmodem, false);
    program::finishTally(tally, status::userAbort, 500);
    EXPECT_EQ(program::summaryLine(tally),
              "Zmodem download failed: " + protocols::statusText(status::userAbort));

    // A line that lost its carrier says so, not the abort that loss caused.
    program::TransferTally lost = program::startTally(ProtocolKind::Ymodem, true);
    program::countFileEvent(lost, event::sendFailed, file("UP.ZIP", 2048, 9000, status::userAbort));
    // The file and the run both report userAbort; this flag takes precedence over them in the
    // text.
    lost.carrierLost = true;
    program::finishTally(lost, status::userAbort, 900);
    EXPECT_EQ(program::summaryLine(lost),
              "Ymodem upload failed: Carrier lost (file UP.ZIP, 2,048 of 9,000 bytes)");

    // Skips and renames are no failure; an unknown code without a text still says something.
    program::TransferTally fine = program::startTally(ProtocolKind::Zmodem, false);
    program::finishTally(fine, 19910, 100);
    EXPECT_EQ(program::summaryLine(fine).rfind("Zmodem download: 0 files", 0), 0u);
    program::TransferTally odd = program::startTally(ProtocolKind::Zmodem, true);
    program::finishTally(odd, 4321, 0);
    EXPECT_EQ(program::summaryLine(odd),
              "Zmodem upload failed: " + (protocols::statusText(4321).empty()
                                              ? std::string("error 4321")
                                              : protocols::statusText(4321)));
}

TEST(TransferSummary, SkippedFilesAreNamed) {
    program::TransferTally up = program::startTally(ProtocolKind::Zmodem, true);
    program::countFileEvent(up, event::sending, file("UP.ZIP", 0, 50));
    program::countFileEvent(up, event::skippedByReceiver, file("UP.ZIP", 0, 50));
    // A run that ends with fileSkipped is reported as a completed upload of 0 files, not as a
    // failure.
    program::finishTally(up, status::fileSkipped, 400);
    EXPECT_EQ(program::summaryLine(up),
              "Zmodem upload: 0 files, 0 bytes in 0.4 s (0 B/s); skipped by the receiver: UP.ZIP");

    program::TransferTally down = program::startTally(ProtocolKind::Zmodem, false);
    // Five refusals exceed what the line spells out: three names are given and the other two are
    // only counted.
    for (const char* name : {"A", "B", "C", "D", "E"})
        program::countFileEvent(down, event::refused, file(name, 0, 1));
    program::countFileEvent(down, event::received, file("F", 10, 10));
    // With no time elapsed there is no speed to work out, so the bracketed part is left off; the
    // 0.4 s run above still shows 0 B/s.
    program::finishTally(down, status::none, 0);
    EXPECT_EQ(program::summaryLine(down),
              "Zmodem download: 1 file, 10 bytes in 0.0 s; skipped: A, B, C and 2 more");
}

TEST(TransferSummary, NumbersDurationsAndSpeeds) {
    EXPECT_EQ(program::groupedNumber(0), "0");
    EXPECT_EQ(program::groupedNumber(999), "999");
    EXPECT_EQ(program::groupedNumber(1000), "1,000");
    // This is 2 to the power 32, one more than an unsigned 32-bit count can hold.
    EXPECT_EQ(program::groupedNumber(4'294'967'296LL), "4,294,967,296");
    EXPECT_EQ(program::durationText(59'949), "59.9 s");
    // Minutes are the largest unit, so a full hour stays 60 min.
    EXPECT_EQ(program::durationText(3'600'000), "60 min 0 s");
    // A KB is 1000 bytes here; with 1024 the result would be 4.9.
    EXPECT_EQ(program::speedText(5000, 1000), "5.0 KB/s");
    EXPECT_EQ(program::speedText(5000, 0), "");
}
