// What the program remembers about its calls, beside the phone directory: when each directory
// entry was last called and how often, and how many attempts the dialer makes before it gives
// up. Kept in zarncall.dat in the program directory (zarnphon.dat keeps its layout), a text
// file of CR LF lines:
//
//     attempts 10
//     call 3 12 2026-12-20 16:30 MYBBS
//
// "call" lines give the record number, the number of calls, the date and time of the last one
// and the entry's name when it was called: a line whose name no longer matches its record (the
// directory was changed by another copy of the program) is dropped.
#pragma once

#include <string>

namespace session {

inline constexpr const char* callHistoryFileName = "zarncall.dat";
inline constexpr int defaultDialAttempts = 10;
inline constexpr int mostDialAttempts = 999;  // 0 means no limit

struct CallRecord {
    int calls = 0;
    std::string lastCalled;  // "YYYY-MM-DD HH:MM"; empty when never called
};

// Reads zarncall.dat from the program directory (the defaults when it is missing or damaged).
void loadCallHistory();
// Writes it as one step; false when the save failed (the old file stays).
bool saveCallHistory();
// The history as loaded, for a fresh start (tests).
void clearCallHistory();

CallRecord callRecord(int record);
// One more call of the record, now; saved at once.
void noteCall(int record);
// The record was deleted: its history goes and the records after it move down one place.
void forgetRecord(int record);
// The record was given another name: its history goes with it.
void renameRecord(int record);

// The most attempts of one dial before the dialer gives up; 0 is no limit.
int dialAttemptLimit();
void setDialAttemptLimit(int attempts);

}  // namespace session
