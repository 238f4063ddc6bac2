// The stop for an input/output error on one of the program's text files (the configuration,
// the capture log, the screen capture file): a message box naming the error and the file, then
// the end of the program with the error number as its exit code.
#pragma once

#include <string>

namespace session {

namespace run_time_error {
inline constexpr int diskWriteError = 101;  // a write stored fewer bytes than asked
inline constexpr int invalidNumericFormat = 106;
}  // namespace run_time_error

// The message box text for an error number on a file.
std::string runTimeErrorText(int code, const std::string& fileName);
[[noreturn]] void stopWithRunTimeError(int code, const std::string& fileName);

}  // namespace session
