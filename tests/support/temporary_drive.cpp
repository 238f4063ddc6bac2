/*
 * Builds a DOS file system whose drive C is a fresh host directory, and reads or writes the files
 * of its ZARN directory from the host side, past the DOS layer.
 */
#include "temporary_drive.h"

#include <fstream>
#include <iterator>
#include <map>

#include "platform/desktop/dos_file_system.h"

namespace test_support {

TemporaryDrive::TemporaryDrive() {
    std::filesystem::create_directory(root_.path() / "ZARN");
    inner_ = std::make_unique<platform::host::DosFileSystem>(
        std::map<char, std::string>{{'C', root_.path().string()}});
}

TemporaryDrive::~TemporaryDrive() = default;

std::filesystem::path TemporaryDrive::hostFile(const std::string& name) const {
    return root_.path() / "ZARN" / name;
}

std::string TemporaryDrive::hostText(const std::string& name) const {
    // Binary mode keeps line ends as stored; a file that cannot be opened yields an empty string.
    std::ifstream in(hostFile(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void TemporaryDrive::writeHostFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(hostFile(name), std::ios::binary);
    out << bytes;
}

}  // namespace test_support
