// Block-level file access by handle, with the program's own error line on the terminal when
// the system reports a read or write error. Names are DOS paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace session {

enum class FileMode { Read = 0, Write = 1, ReadWrite = 2 };

// A handle, or -1 on failure (silent). Both remember the name for the error line.
int16_t openFile(std::string_view name, FileMode mode);
int16_t createFile(std::string_view name);
// Bytes read; -1 after writing the error line.
int32_t readBlock(int16_t handle, void* buffer, int32_t count);
// Bytes written; -1 after writing the error line.
int32_t writeBlock(int16_t handle, const void* buffer, int32_t count);
// origin 0 start, 1 current, 2 end.
void seekFile(int16_t handle, int32_t offset, int origin);
int32_t lastSeekPosition();
void seekTextEnd(int16_t handle);
void closeFile(int16_t handle);
void deleteFile(std::string_view name);
bool fileExists(std::string_view name);
// Size of the first directory entry matching the name (trailing blanks removed); 0 if none.
int32_t fileSize(std::string_view name);

// The message of the error line for a DOS error number.
std::string fileErrorMessage(int dosError);

}  // namespace session
