#include "session/modem_line.h"

#include <cctype>
#include <string>

#include "platform/platform.h"
#include "session/configuration.h"
#include "session/program_stop.h"
#include "session/text_helpers.h"

namespace session {

namespace {

constexpr int receiveQueueSize = 4096;
constexpr int transmitQueueSize = 2048;

// The line as the terminal holds it: its port, the settings it was opened with, and what was
// read from it and not yet interpreted.
struct ModemLine {
    int16_t portHandle = -1;
    platform::CommSettings settings;
    LineInput input;
};

ModemLine& line() {
    static ModemLine modemLine;
    return modemLine;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Written counts come back negative when an error is pending; the bytes counted did go out.
int32_t countAndClear(int result) {
    if (result >= 0) return result;
    platform::comm().clearError(line().portHandle);
    return -result;
}

}  // namespace

LineInput& lineInput() {
    return line().input;
}

int16_t lineHandle() {
    return line().portHandle;
}

const platform::CommSettings& lineSettings() {
    return line().settings;
}

bool buildLineSettings(std::string_view settingsText, platform::CommSettings* settings) {
    // "COMn: speed,parity,data,stop"; the device part and the fields after the speed may be
    // left out, as the system's own settings texts allow.
    std::string_view text = trimmed(settingsText);
    if (text.size() >= 3 && std::toupper(static_cast<unsigned char>(text[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(text[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(text[2])) == 'M') {
        const auto colon = text.find(':');
        if (colon == std::string_view::npos || !allDigits(trimmed(text.substr(3, colon - 3)))) {
            return false;
        }
        text = text.substr(colon + 1);
    }
    std::string_view fields[4];
    int fieldCount = 0;
    while (true) {
        if (fieldCount == 4) return false;
        const auto comma = text.find(',');
        fields[fieldCount++] = trimmed(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text = text.substr(comma + 1);
    }

    platform::CommSettings built = *settings;
    if (!allDigits(fields[0]) || fields[0].size() > 9) return false;
    built.speed = digitsToNumber(fields[0]);
    if (built.speed <= 0) return false;
    built.parity = 'N';
    built.dataBits = 8;
    built.stopBits = 1;
    if (fieldCount > 1) {
        if (fields[1].size() != 1) return false;
        const char parity =
            static_cast<char>(std::toupper(static_cast<unsigned char>(fields[1][0])));
        if (std::string_view("NEOMS").find(parity) == std::string_view::npos) return false;
        built.parity = parity;
    }
    if (fieldCount > 2) {
        if (fields[2].size() != 1 || fields[2][0] < '5' || fields[2][0] > '8') return false;
        built.dataBits = static_cast<uint8_t>(fields[2][0] - '0');
    }
    if (fieldCount > 3) {
        if (fields[3] == "1") {
            built.stopBits = 1;
        } else if (fields[3] == "2") {
            built.stopBits = 2;
        } else {
            return false;
        }
    }
    *settings = built;
    return true;
}

void openLine(int portIndex) {
    const std::string name = "COM" + numberToText(portIndex + 1);
    line().portHandle = -1;
    lineInput() = LineInput{};
    const int handle = platform::comm().open(name, receiveQueueSize, transmitQueueSize);
    if (handle < 0) {
        const std::string& fault = configuration().portLineFault;
        platform::desktop().messageBox(
            "Error trying to initialize " + name + (fault.empty() ? "" : ": " + fault), "",
            platform::MessageIcon::Stop, platform::MessageButtons::Ok);
        stopProgram(0);
    }
    line().portHandle = static_cast<int16_t>(handle);

    // A speed text the system cannot read leaves the line at the record's default speed.
    const std::string settingsText = name + ": " + configuration().baudText.str() + ",N,8,1";
    line().settings = platform::CommSettings{};
    buildLineSettings(settingsText, &line().settings);
    line().settings.outputWaitsForCts = true;
    line().settings.inputThrottledByRts = true;
    platform::comm().setState(line().portHandle, line().settings);
}

void closeLine() {
    if (line().portHandle >= 0) platform::comm().close(line().portHandle);
    line().portHandle = -1;
}

bool lineDataAvailable() {
    LineInput& input = lineInput();
    if (input.unreadCount != 0) return true;
    input.readPosition = 0;
    if (line().portHandle < 0) return false;
    int got = platform::comm().read(line().portHandle, input.buffer, sizeof input.buffer);
    if (got < 0) {
        // The bytes copied before the error are good ones; keep them and clear the error so
        // that the next read goes on normally.
        platform::comm().clearError(line().portHandle);
        got = -got;
    }
    if (got > static_cast<int>(sizeof input.buffer)) got = sizeof input.buffer;
    input.unreadCount = static_cast<uint8_t>(got);
    return input.unreadCount > 0;
}

uint8_t lineReadByte() {
    LineInput& input = lineInput();
    if (input.unreadCount == 0 && !lineDataAvailable()) return 0;
    const uint8_t byte = input.buffer[input.readPosition];
    --input.unreadCount;
    ++input.readPosition;
    return byte;
}

void sendText(std::string_view text) {
    // Retries until every byte is queued. A line that never drains keeps this waiting, with
    // the windowing system kept alive by the yields, rather than dropping part of the text.
    const auto length = static_cast<int32_t>(text.size());
    if (length == 0 || line().portHandle < 0) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t written = platform::comm().write(line().portHandle, bytes, length);
    if (written == length) return;
    written = countAndClear(written);
    while (written < length) {
        platform::yieldToSystem();
        written += countAndClear(
            platform::comm().write(line().portHandle, bytes + written, length - written));
        platform::yieldToSystem();
    }
}

void setLineSpeed(int32_t bitsPerSecond) {
    line().settings.speed = bitsPerSecond;
    if (line().portHandle >= 0) platform::comm().setState(line().portHandle, line().settings);
}

}  // namespace session
