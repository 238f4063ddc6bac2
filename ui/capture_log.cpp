/*
 * Appends text to a log file through one static record that holds the handle, the name and a
 * 128-byte buffer. Toggling asks for a file, creates it if needed and finds the place to append;
 * toggling again asks before closing. Written text collects in the buffer and goes to the file
 * when that is full, the remainder only on closing. A failed open, seek, read or write stops the
 * program with a run-time error that names the file.
 */
#include "ui/capture_log.h"

#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "session/block_files.h"
#include "session/run_time_error.h"
#include "ui/file_open_dialog.h"

namespace ui {

namespace {

constexpr std::size_t bufferSize = 128;
constexpr int32_t endSearchLength = 128;
constexpr uint8_t controlZ = 26;

// A handle of -1 means no file, and open turns true only once the file is positioned for
// appending. Between calls used stays below bufferSize, so there is room for the next byte.
struct CaptureLog {
    bool open = false;
    int handle = -1;
    std::string name;
    std::array<uint8_t, bufferSize> buffer{};
    std::size_t used = 0;
};

CaptureLog& log() {
    static CaptureLog captureLog;
    return captureLog;
}

// Gives up on the log (so that the stop's own closing does not meet the error again) and stops
// the program with the report.
[[noreturn]] void failLog(int code) {
    CaptureLog& l = log();
    // Copied first, because the reset below empties the record's name and the report still needs
    // it.
    const std::string name = l.name;
    if (l.handle >= 0) platform::files().close(l.handle);
    l = CaptureLog{};
    // A failure that left no error code is reported as a disk write error.
    session::stopWithRunTimeError(code != 0 ? code : session::run_time_error::diskWriteError, name);
}

void writeBuffer() {
    CaptureLog& l = log();
    if (l.used == 0) return;
    int error = 0;
    const int32_t count = static_cast<int32_t>(l.used);
    const int32_t written = platform::files().write(l.handle, l.buffer.data(), count, &error);
    if (written < 0) failLog(error);
    // Fewer bytes written than asked, say 100 of 128, counts as a failure even though the call
    // gave no negative result.
    if (written != count) failLog(session::run_time_error::diskWriteError);
    l.used = 0;
}

// Positions the open file for appending: at its end, or where a Ctrl-Z within its last 128
// bytes stands, the file then being cut there.
void positionForAppending() {
    CaptureLog& l = log();
    platform::DosFiles& files = platform::files();
    int error = 0;
    const int32_t size = files.seek(l.handle, 0, platform::SeekOrigin::End, &error);
    if (size < 0) failLog(error);
    // A file of 1000 bytes is searched from 872; one of 50 bytes from 0, as the start may not be
    // negative.
    const int32_t start = std::max<int32_t>(0, size - endSearchLength);
    if (files.seek(l.handle, start, platform::SeekOrigin::Start, &error) < 0) failLog(error);
    std::array<uint8_t, endSearchLength> tail{};
    const int32_t got = files.read(l.handle, tail.data(), endSearchLength, &error);
    if (got < 0) failLog(error);
    int32_t offset = 0;
    while (offset < got && tail[static_cast<std::size_t>(offset)] != controlZ) ++offset;
    if (offset == got) return;  // no Ctrl-Z: the end it is
    // The first Ctrl-Z in the tail decides. With start 872 and offset 100, writing goes on at 972
    // and the file is cut to 972 bytes, dropping the Ctrl-Z and what follows it.
    if (files.seek(l.handle, start + offset, platform::SeekOrigin::Start, &error) < 0) {
        failLog(error);
    }
    files.setLength(l.handle, start + offset);
}

void openLog(const std::string& name) {
    CaptureLog& l = log();
    l = CaptureLog{};
    l.name = name;
    int error = 0;
    l.handle = platform::files().open(name, platform::OpenMode::ReadWrite, &error);
    if (l.handle < 0) failLog(error);
    positionForAppending();
    // Set last, so that text is accepted only after the position for appending is known.
    l.open = true;
}

}  // namespace

void toggleCaptureLog() {
    platform::DesktopServices& desktop = platform::desktop();
    if (log().open) {
        const platform::MessageAnswer answer =
            desktop.messageBox("Close Log File?", "Output Log", platform::MessageIcon::Question,
                               platform::MessageButtons::OkCancel);
        if (answer == platform::MessageAnswer::Ok) closeCaptureLog();
        return;
    }
    std::string name = "logfile.log";
    if (!openFileDialog(name, "FileOpen", "Select file to OUTPUT log")) return;
    // A new file is created and closed again, so openLog treats new and existing files alike; an
    // empty one has no tail to search and is written from 0.
    if (!session::fileExists(name)) {
        const int16_t created = session::createFile(name);
        if (created < 0) session::stopWithRunTimeError(session::lastOpenError(), name);
        session::closeFile(created);
    }
    openLog(name);
}

bool captureLogOpen() {
    return log().open;
}

// The reference is to the live record: the name becomes empty when the log closes, so copy it to
// keep it longer.
const std::string& captureLogName() {
    return log().name;
}

void writeToCaptureLog(std::string_view text) {
    CaptureLog& l = log();
    if (!l.open) return;
    for (const char c : text) {
        l.buffer[l.used++] = static_cast<uint8_t>(c);
        // Emptied as soon as it is full, which keeps the next store inside the array.
        if (l.used == bufferSize) writeBuffer();
    }
}

void closeCaptureLog() {
    CaptureLog& l = log();
    if (!l.open) return;
    // The remaining bytes must go out while the handle is still open.
    writeBuffer();
    const int closed = platform::files().close(l.handle);
    const std::string name = l.name;
    // Reset before a failed close is reported, so the log already counts as closed when the
    // program stops.
    l = CaptureLog{};
    if (closed != 0) session::stopWithRunTimeError(closed, name);
}

}  // namespace ui
