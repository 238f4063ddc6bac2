// The phone directory: one block of 701 board records of 77 bytes (record 0 unused), kept byte
// for byte in zarnphon.dat in the program directory. The dialer lives beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace session {

inline constexpr std::size_t directoryEntrySize = 77;
inline constexpr int directoryRecordCount = 701;  // records 0..700; 1..700 usable
inline constexpr std::size_t phoneDirectorySize = directoryEntrySize * directoryRecordCount;
static_assert(phoneDirectorySize == 53977);

inline constexpr const char* phoneDirectoryFileName = "zarnphon.dat";

// The fields of a record: each a length byte followed by its characters.
enum class DirectoryField { Name, Description, Phone, Password };

struct PhoneDirectory {
    uint8_t bytes[phoneDirectorySize] = {};
    // What followed the block in the file (saved back after it), and whether there was more of
    // it than is kept (the file is then not saved over).
    std::vector<uint8_t> beyondTheBlock;
    bool tooLongToSaveOver = false;
};

PhoneDirectory& phoneDirectory();
void clearPhoneDirectory();  // all zeros

// The file's DOS path: programDirectory + "zarnphon.dat".
std::string phoneDirectoryPath();
// Reads the file's 53977 bytes into the block when the file exists. A longer file (records
// beyond the 700th, written by something else) says so in a message box: up to
// mostBytesKeptBeyondTheBlock of what follows the block are kept and saved back after it; a
// file longer still is never saved over.
void loadPhoneDirectory();
inline constexpr int32_t mostBytesKeptBeyondTheBlock = 1024 * 1024;
// Writes the block (and what followed it in the file) to the file (owner-only, replaced as one
// step); false, after a message box that names the error and the file, when the save failed
// or was refused and the old file stays.
bool savePhoneDirectory();
// What followed the block in the file as loaded (empty for a file of the block's size).
const std::vector<uint8_t>& bytesBeyondTheBlock();

// A record's field as text, and storing a text into it (cut to the field's capacity; the bytes
// after the text are left as they were). record 0..700.
std::string directoryText(int record, DirectoryField field);
void setDirectoryText(int record, DirectoryField field, std::string_view text);
// Zeros the whole record (1..700).
void clearDirectoryRecord(int record);
// Removes record (1..lastRecord): the records after it move down one place and the last one,
// now free, is zeroed.
void removeDirectoryRecord(int record, int lastRecord);

}  // namespace session
