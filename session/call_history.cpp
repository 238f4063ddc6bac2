/*
 * Keeps the dial limit and the call records in one static History that mirrors a text file.
 * Loading builds a new History from the lines that pass readLine's checks and then replaces the
 * old one whole. Noting, forgetting or renaming a record and setting the limit edit the shared
 * copy and save it at once, without looking at the save's result. Names come from the phone
 * directory, which must be loaded first, because a call line is kept only while its name matches
 * its record.
 */
#include "session/call_history.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "platform/platform.h"
#include "session/block_files.h"
#include "session/phone_directory.h"
#include "session/session_state.h"
#include "session/text_helpers.h"
#include "session/time_helpers.h"

namespace session {
namespace {

// A stored file is outside input: it is read up to this size and no further.
constexpr int32_t longestFile = 64 * 1024;

struct Entry {
    CallRecord record;
    std::string name;  // the entry's name when it was last called
};

struct History {
    int attempts = defaultDialAttempts;
    // Keyed by record number, so the file lists the calls in ascending order; a record without
    // history has no element.
    std::map<int, Entry> calls;
};

History& history() {
    static History h;
    return h;
}

// The name as a line of the file holds it: control characters of a damaged directory would
// break the line.
std::string storableName(int record) {
    std::string name = directoryText(record, DirectoryField::Name);
    for (char& c : name) {
        // Without the cast, bytes above 127 would be negative where char is signed, and would be
        // blanked too.
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    return name;
}

std::string historyPath() {
    return state().programDirectory.str() + callHistoryFileName;
}

std::string twoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string nowText() {
    const platform::CalendarDate date = platform::clock().today();
    return std::to_string(date.year) + "-" + twoDigits(date.month) + "-" + twoDigits(date.day) +
           " " + timeText();
}

// Checks the shape only, digits and separators in their places; month, day and hour ranges are not
// tested.
bool plausibleStamp(const std::string& date, const std::string& time) {
    auto digitsAt = [](const std::string& text, std::initializer_list<std::size_t> places) {
        return std::all_of(places.begin(), places.end(), [&text](std::size_t i) {
            return i < text.size() && text[i] >= '0' && text[i] <= '9';
        });
    };
    return date.size() == 10 && date[4] == '-' && date[7] == '-' &&
           digitsAt(date, {0, 1, 2, 3, 5, 6, 8, 9}) && time.size() == 5 && time[2] == ':' &&
           digitsAt(time, {0, 1, 3, 4});
}

void readLine(const std::string& line, History& into) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "attempts") {
        int attempts = -1;
        // A value that is unreadable or out of range leaves the limit as it was, at first the
        // default.
        if (fields >> attempts && attempts >= 0 && attempts <= mostDialAttempts) {
            into.attempts = attempts;
        }
    } else if (kind == "call") {
        int record = 0, calls = 0;
        std::string date, time, name;
        if (!(fields >> record >> calls >> date >> time)) return;
        // The name is the rest of the line, so it may contain blanks. With nothing left it stays
        // empty, which still matches an entry without a name.
        std::getline(fields >> std::ws, name);
        if (record < 1 || record >= directoryRecordCount || calls < 1 ||
            !plausibleStamp(date, time)) {
            return;
        }
        // The history belongs to the entry it was noted for.
        if (name != storableName(record)) return;
        // When two lines give the same record, the later one wins.
        into.calls[record] = Entry{CallRecord{calls, date + " " + time}, name};
    }
}

}  // namespace

void loadCallHistory() {
    History loaded;
    const std::string path = historyPath();
    if (fileExists(path)) {
        int error = 0;
        const int handle = platform::files().open(path, platform::OpenMode::Read, &error);
        if (handle >= 0) {
            std::string text(longestFile, '\0');
            const int32_t read = platform::files().read(handle, text.data(), longestFile, &error);
            platform::files().close(handle);
            // A failed read counts as an empty file, which leaves the defaults.
            text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                // getline stops at the LF and leaves the CR, which would otherwise end up in the
                // name and spoil the comparison.
                while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                    line.pop_back();
                readLine(line, loaded);
            }
        }
    }
    history() = std::move(loaded);
}

bool saveCallHistory() {
    std::string text = "attempts " + std::to_string(history().attempts) + "\r\n";
    for (const auto& [record, entry] : history().calls) {
        // lastCalled holds a blank between date and time, so it reads back as two fields.
        text += "call " + std::to_string(record) + " " + std::to_string(entry.record.calls) + " " +
                entry.record.lastCalled + " " + entry.name + "\r\n";
    }
    return platform::files().saveWholeFile(historyPath(), text.data(),
                                           static_cast<int32_t>(text.size()), false) == 0;
}

void clearCallHistory() {
    history() = History{};
}

CallRecord callRecord(int record) {
    // Uses find because [] would add an empty record that the next save writes out.
    const auto found = history().calls.find(record);
    return found == history().calls.end() ? CallRecord{} : found->second.record;
}

void noteCall(int record) {
    if (record < 1 || record >= directoryRecordCount) return;
    Entry& entry = history().calls[record];
    // A first call starts from the zero of a new element; at 999999 the count stays put while date
    // and name still change.
    entry.record.calls = std::min(entry.record.calls + 1, 999999);
    entry.record.lastCalled = nowText();
    entry.name = storableName(record);
    saveCallHistory();
}

void forgetRecord(int record) {
    // A second map lets the keys change without disturbing the loop: forgetting 3 out of 2, 3 and
    // 5 leaves 2 and 4.
    std::map<int, Entry> moved;
    for (auto& [number, entry] : history().calls) {
        if (number < record) moved[number] = std::move(entry);
        if (number > record) moved[number - 1] = std::move(entry);
    }
    history().calls = std::move(moved);
    saveCallHistory();
}

void renameRecord(int record) {
    const auto found = history().calls.find(record);
    if (found == history().calls.end()) return;
    // The name is fetched from the directory, so the new one must be stored there before this
    // call.
    found->second.name = storableName(record);
    saveCallHistory();
}

int dialAttemptLimit() {
    return history().attempts;
}

void setDialAttemptLimit(int attempts) {
    // Out-of-range values are pulled to the nearest bound: 2000 becomes 999, and -5 becomes 0,
    // which means no limit.
    history().attempts = std::clamp(attempts, 0, mostDialAttempts);
    saveCallHistory();
}

}  // namespace session
