#include "session/configuration.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "session/phone_directory.h"
#include "session/reporter.h"
#include "session/run_time_error.h"
#include "session/session_state.h"
#include "session/text_helpers.h"

namespace session {

namespace {

constexpr const char* configurationFileName = "zarncomm.dat";
constexpr int configurationLineCount = 9;
constexpr std::size_t longestLine = 255;
constexpr std::size_t portLinePrefix = 10;
constexpr int16_t mostEntries = directoryRecordCount - 1;

std::string configurationPath() {
    return session::state().programDirectory.str() + configurationFileName;
}

// The whole file, as the text-file reader sees it: up to the first Ctrl-Z.
std::string readWholeFile(const std::string& path) {
    platform::DosFiles& files = platform::files();
    int error = 0;
    const int handle = files.open(path, platform::OpenMode::Read, &error);
    if (handle < 0) stopWithRunTimeError(error, path);
    std::string content;
    char chunk[512];
    while (true) {
        const int32_t got = files.read(handle, chunk, sizeof chunk, &error);
        if (got < 0) {
            files.close(handle);
            stopWithRunTimeError(error, path);
        }
        if (got == 0) break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    files.close(handle);
    const auto endOfText = content.find('\x1A');
    if (endOfText != std::string::npos) content.resize(endOfText);
    return content;
}

// Lines end with CR LF, or with a lone CR or LF.
std::vector<std::string> splitLines(const std::string& content) {
    std::vector<std::string> lines;
    std::string current;
    bool open = false;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            open = false;
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        } else {
            current.push_back(c);
            open = true;
        }
    }
    if (open) lines.push_back(current);
    for (auto& line : lines) {
        if (line.size() > longestLine) line.resize(longestLine);
    }
    return lines;
}

// A decimal integer with blanks allowed before and after it; false when the line holds
// anything else or a number out of the 16-bit range.
bool readInteger(const std::string& line, int16_t* value) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    const std::size_t digitsStart = i;
    int32_t number = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        number = number * 10 + (line[i] - '0');
        if (number > 32768) return false;
        ++i;
    }
    if (i == digitsStart) return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i != line.size()) return false;
    if (negative) number = -number;
    if (number > 32767 || number < -32768) return false;
    *value = static_cast<int16_t>(number);
    return true;
}

void readConfigurationFile() {
    const std::string path = configurationPath();
    std::vector<std::string> lines = splitLines(readWholeFile(path));
    const std::size_t linesPresent = lines.size();
    // Lines missing at the end of a shortened file read as empty.
    if (lines.size() < configurationLineCount) lines.resize(configurationLineCount);
    Configuration& config = configuration();

    const std::string portLine = lines[0].substr(0, portLinePrefix);
    config.portNumber = digitsToShort(portLine);
    config.portLineFault.clear();
    if (std::none_of(portLine.begin(), portLine.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        config.portLineFault = linesPresent == 0
                                   ? path + " is empty"
                                   : "line 1 of " + path + " names no port (\"" + lines[0] + "\")";
    }
    config.portBaseText = lines[1];
    config.baudText = lines[2];
    // A missing line 4 (a shortened file) counts as no entries.
    int16_t entryCount = 0;
    if (linesPresent > 3) {
        if (!readInteger(lines[3], &entryCount)) {
            stopWithRunTimeError(run_time_error::invalidNumericFormat, path);
        }
    }
    // The directory block has room for 700 entries; a count beyond that would run past it.
    config.entryCount = std::clamp<int16_t>(entryCount, 0, mostEntries);
    config.initString1 = lines[4];
    config.initString2 = lines[5];
    config.baudLocked = lines[6] == "1";
    config.userName = lines[7];
    config.dialPrefix = lines[8];

    config.transferSpeed = digitsToNumber(config.baudText);
    config.transferPortIndex = static_cast<uint8_t>(digitsToNumber(portLine) - 1);
}

std::string configurationText() {
    const Configuration& config = configuration();
    const std::string lineEnd = "\r\n";
    // The port as the digits it was read from: a number folded negative reads back as itself.
    return "COM" + numberToText(static_cast<uint16_t>(config.portNumber)) + ":" + lineEnd +
           config.portBaseText.str() + lineEnd + config.baudText.str() + lineEnd +
           numberToText(config.entryCount) + lineEnd + config.initString1.str() + lineEnd +
           config.initString2.str() + lineEnd + (config.baudLocked ? "1" : "0") + lineEnd +
           config.userName.str() + lineEnd + config.dialPrefix.str() + lineEnd;
}

}  // namespace

Configuration& configuration() {
    static Configuration config;
    return config;
}

bool& setupDone() {
    static bool done = false;
    return done;
}

void loadConfiguration() {
    if (!platform::files().exists(configurationPath())) {
        // First run: the setup dialog writes the file; until then every blank written pumps
        // the window messages that the dialog needs.
        reporter().writeLine(" ");
        Configuration& config = configuration();
        config.portNumber = 1;
        config.baudText = "2400";
        config.baudLocked = false;
        reporter().openSetupDialog();
        while (!setupDone()) {
            reporter().writeText(" ");
            platform::yieldToSystem();
        }
    }
    readConfigurationFile();
    loadPhoneDirectory();
}

void writeConfigurationFile() {
    const std::string path = configurationPath();
    const std::string text = configurationText();
    // Saved as one step: a save that fails or is cut short leaves the old file, so that the
    // program still starts with it.
    const int error = platform::files().saveWholeFile(path, text.data(),
                                                      static_cast<int32_t>(text.size()), false);
    if (error == platform::dos_error::diskFull) {
        stopWithRunTimeError(run_time_error::diskWriteError, path);
    }
    if (error != 0) stopWithRunTimeError(error, path);
}

void saveConfiguration() {
    writeConfigurationFile();
    savePhoneDirectory();
}

}  // namespace session
