#include "session/block_files.h"

#include <map>

#include "platform/platform.h"
#include "session/reporter.h"
#include "session/text_helpers.h"

namespace session {

// Names may come from fixed-width fields: trailing blanks and control characters are no part
// of a DOS name and are dropped before the system sees it.

namespace {

// The name each open handle was opened under, for the error line. The most recent name also
// stands for a handle the program never opened through here.
std::map<int16_t, std::string>& handleNames() {
    static std::map<int16_t, std::string> names;
    return names;
}
std::string& lastRememberedName() {
    static std::string name;
    return name;
}
int32_t& seekPosition() {
    static int32_t position = 0;
    return position;
}

std::string rememberedName(std::string_view name) {
    std::string trimmed = trimmedRight(name);
    return trimmed.empty() ? "Nul" : trimmed;
}

int16_t remember(int handle, std::string_view name) {
    lastRememberedName() = rememberedName(name);
    if (handle < 0) return -1;
    const auto h = static_cast<int16_t>(handle);
    handleNames()[h] = lastRememberedName();
    return h;
}

const std::string& nameOf(int16_t handle) {
    auto found = handleNames().find(handle);
    return found != handleNames().end() ? found->second : lastRememberedName();
}

void writeErrorLine(int16_t handle, int dosError) {
    reporter().writeLine("Error: " + fileErrorMessage(dosError) + " on file [" + nameOf(handle) +
                         "] ");
}

}  // namespace

std::string fileErrorMessage(int dosError) {
    switch (dosError) {
        case platform::dos_error::fileNotFound:
            return "file not found";
        case platform::dos_error::pathNotFound:
            return "dir not found";
        case platform::dos_error::tooManyOpenFiles:
            return "too many open files";
        case platform::dos_error::accessDenied:
            return "access denied";
        default:
            return numberToText(dosError);
    }
}

int16_t openFile(std::string_view name, FileMode mode) {
    int error = 0;
    const int handle =
        platform::files().open(trimmedRight(name), static_cast<platform::OpenMode>(mode), &error);
    return remember(handle, name);
}

int16_t createFile(std::string_view name) {
    int error = 0;
    const int handle = platform::files().create(trimmedRight(name), &error);
    return remember(handle, name);
}

int32_t readBlock(int16_t handle, void* buffer, int32_t count) {
    int error = 0;
    const int32_t done = platform::files().read(handle, buffer, count, &error);
    if (done < 0) {
        writeErrorLine(handle, error);
        return -1;
    }
    return done;
}

int32_t writeBlock(int16_t handle, const void* buffer, int32_t count) {
    int error = 0;
    const int32_t done = platform::files().write(handle, buffer, count, &error);
    if (done < 0) {
        writeErrorLine(handle, error);
        return -1;
    }
    return done;
}

void seekFile(int16_t handle, int32_t offset, int origin) {
    int error = 0;
    seekPosition() =
        platform::files().seek(handle, offset, static_cast<platform::SeekOrigin>(origin), &error);
}

int32_t lastSeekPosition() {
    return seekPosition();
}

void seekTextEnd(int16_t handle) {
    // A text file may end in a Ctrl-Z; appending starts on it so that it does not stay in the
    // middle of the text.
    seekFile(handle, 0, 2);
    const int32_t size = lastSeekPosition();
    if (size <= 0) return;
    const int32_t blockStart = (size - 1) / 128 * 128;
    seekFile(handle, blockStart, 0);
    uint8_t block[128];
    int error = 0;
    const int32_t got = platform::files().read(handle, block, 128, &error);
    int32_t offset = 0;
    while (offset < got && block[offset] != 26) ++offset;
    seekFile(handle, blockStart + offset, 0);
}

void closeFile(int16_t handle) {
    platform::files().close(handle);
    handleNames().erase(handle);
}

void deleteFile(std::string_view name) {
    platform::files().remove(trimmedRight(name));
}

bool fileExists(std::string_view name) {
    return platform::files().exists(trimmedRight(name));
}

int32_t fileSize(std::string_view name) {
    constexpr uint8_t anyAttributes = 0x3F;
    platform::SearchHandle search = 0;
    platform::DosDirectoryEntry entry;
    if (platform::files().findFirst(trimmedRight(name), anyAttributes, &search, &entry) != 0) {
        return 0;
    }
    platform::files().endSearch(search);
    return entry.size;
}

}  // namespace session
