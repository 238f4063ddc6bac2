/*
 * Holds the whole directory file in memory as one static block and reads or writes record fields
 * in place at fixed byte offsets. Loading fills the block and then looks for bytes after it, and
 * what it finds decides whether a later save appends those bytes or refuses to write. Edits change
 * memory only, so they reach the disk through a save. A save made before a load knows nothing of a
 * longer file's extra bytes and would write the block alone.
 */
#include "session/phone_directory.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "session/block_files.h"
#include "session/session_state.h"

namespace session {

namespace {

// The offset is that of the length byte within the record, and the capacity counts characters
// without that byte.
struct FieldPlace {
    std::size_t offset;
    std::size_t capacity;
};

// The fields lie back to back, each taking its capacity plus one byte: 0+9=9, 9+31=40, 40+21=61,
// 61+16=77, which is exactly the entry size. Changing one capacity shifts the later fields and
// breaks the file's layout.
FieldPlace placeOf(DirectoryField field) {
    switch (field) {
        case DirectoryField::Name:
            return {0, 8};
        case DirectoryField::Description:
            return {9, 30};
        case DirectoryField::Phone:
            return {40, 20};
        case DirectoryField::Password:
            return {61, 15};
    }
    return {0, 8};
}

// Points at a field's length byte, or is null for a record outside 0..700. The phone of record 2
// starts at 2*77+40 = 194.
uint8_t* fieldStart(int record, DirectoryField field) {
    if (record < 0 || record >= directoryRecordCount) return nullptr;
    return phoneDirectory().bytes + record * directoryEntrySize + placeOf(field).offset;
}

void showDirectoryMessage(const std::string& text) {
    platform::desktop().messageBox(text, "ZarnCOMM", platform::MessageIcon::Exclamation,
                                   platform::MessageButtons::Ok);
}

// Reads what follows the block: at most the kept bound, and one byte more to tell whether the
// file goes on beyond it.
void readBeyondTheBlock(int16_t handle, const std::string& path) {
    std::vector<uint8_t>& keptBeyondTheBlock = phoneDirectory().beyondTheBlock;
    keptBeyondTheBlock.assign(static_cast<std::size_t>(mostBytesKeptBeyondTheBlock) + 1, 0);
    int32_t total = 0;
    // A read may return less than asked, so reading goes on until the buffer is full or nothing
    // more comes.
    while (total < static_cast<int32_t>(keptBeyondTheBlock.size())) {
        const int32_t got = readBlock(handle, keptBeyondTheBlock.data() + total,
                                      static_cast<int32_t>(keptBeyondTheBlock.size()) - total);
        if (got <= 0) break;
        total += got;
    }
    keptBeyondTheBlock.resize(static_cast<std::size_t>(total));
    phoneDirectory().tooLongToSaveOver = total > mostBytesKeptBeyondTheBlock;
    if (phoneDirectory().tooLongToSaveOver) {
        // The partial tail can be dropped because the flag makes the save refuse before it writes
        // anything.
        keptBeyondTheBlock.clear();
        showDirectoryMessage("[" + path +
                             "] holds more than 700 entries and is too long to keep: " +
                             "the directory shows the first 700, and the file is not saved over.");
    } else if (total > 0) {
        showDirectoryMessage("[" + path + "] holds more than 700 entries: the directory shows " +
                             "the first 700, and the rest stay in the file.");
    }
}

}  // namespace

PhoneDirectory& phoneDirectory() {
    static PhoneDirectory directory;
    return directory;
}

void clearPhoneDirectory() {
    // This also drops the kept tail and resets the refusal flag, so a save right after it writes
    // just the zeroed block.
    phoneDirectory() = PhoneDirectory{};
}

const std::vector<uint8_t>& bytesBeyondTheBlock() {
    return phoneDirectory().beyondTheBlock;
}

std::string phoneDirectoryPath() {
    return session::state().programDirectory.str() + phoneDirectoryFileName;
}

void loadPhoneDirectory() {
    const std::string path = phoneDirectoryPath();
    if (!fileExists(path)) return;
    const int16_t handle = openFile(path, FileMode::Read);
    if (handle < 0) return;
    // Both belong to the file loaded before; left standing, an old tail would be saved behind a
    // shorter file's block.
    phoneDirectory().beyondTheBlock.clear();
    phoneDirectory().tooLongToSaveOver = false;
    const int32_t got =
        readBlock(handle, phoneDirectory().bytes, static_cast<int32_t>(phoneDirectorySize));
    // Fewer bytes than a full block means there is no tail to look for.
    if (got == static_cast<int32_t>(phoneDirectorySize)) readBeyondTheBlock(handle, path);
    closeFile(handle);
}

bool savePhoneDirectory() {
    const std::string path = phoneDirectoryPath();
    if (phoneDirectory().tooLongToSaveOver) {
        showDirectoryMessage("[" + path + "] is not saved: it holds more than the directory " +
                             "can keep, and stays as it was.");
        return false;
    }
    // The block holds the boards' passwords: the file is for its owner alone. Saved as one
    // step, so that a failed save leaves the directory as it was.
    std::vector<uint8_t> content(phoneDirectory().bytes,
                                 phoneDirectory().bytes + phoneDirectorySize);
    const std::vector<uint8_t>& beyond = phoneDirectory().beyondTheBlock;
    content.insert(content.end(), beyond.begin(), beyond.end());
    const int error = platform::files().saveWholeFile(path, content.data(),
                                                      static_cast<int32_t>(content.size()), true);
    if (error == 0) return true;
    const std::string reason =
        error == platform::dos_error::diskFull ? "disk full" : fileErrorMessage(error);
    platform::desktop().messageBox("Error: " + reason + " on file [" + path + "]", "ZarnCOMM",
                                   platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    return false;
}

std::string directoryText(int record, DirectoryField field) {
    const uint8_t* start = fieldStart(record, field);
    if (start == nullptr) return {};
    // A length byte beyond the field's capacity (a damaged file) is read as the capacity.
    const std::size_t length = std::min<std::size_t>(start[0], placeOf(field).capacity);
    return std::string(reinterpret_cast<const char*>(start + 1), length);
}

// Longer text is cut without notice: a 12-character name is stored as length 8 and its first 8
// characters. Old characters past a shorter text do no harm, since reading stops at the length
// byte.
void setDirectoryText(int record, DirectoryField field, std::string_view text) {
    uint8_t* start = fieldStart(record, field);
    if (start == nullptr) return;
    const std::size_t length = std::min(text.size(), placeOf(field).capacity);
    start[0] = static_cast<uint8_t>(length);
    std::memcpy(start + 1, text.data(), length);
}

void clearDirectoryRecord(int record) {
    if (record < 1 || record >= directoryRecordCount) return;
    std::memset(phoneDirectory().bytes + record * directoryEntrySize, 0, directoryEntrySize);
}

void removeDirectoryRecord(int record, int lastRecord) {
    // The cap keeps the move's source within the block, whose last record is 700.
    lastRecord = std::min(lastRecord, directoryRecordCount - 1);
    if (record < 1 || record > lastRecord) return;
    uint8_t* bytes = phoneDirectory().bytes;
    // Source and destination overlap, hence memmove. Removing record 3 of 5 moves 2*77 = 154
    // bytes, so 4 and 5 become 3 and 4, and 5 is then zeroed.
    std::memmove(bytes + record * directoryEntrySize, bytes + (record + 1) * directoryEntrySize,
                 static_cast<std::size_t>(lastRecord - record) * directoryEntrySize);
    clearDirectoryRecord(lastRecord);
}

}  // namespace session
