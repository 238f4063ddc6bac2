// Drives C and D of a real DOS view, each a fresh temporary host directory, installed as the
// platform's files; the program's current directory starts at C:\COMM. The process's own
// directory, which the DOS view changes, is put back afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/desktop/dos_file_system.h"
#include "platform/platform.h"

class HostDrives {
  public:
    HostDrives() : savedDirectory_(std::filesystem::current_path()) {
        driveC = makeTemporary("zdc");
        driveD = makeTemporary("zdd");
        std::filesystem::create_directories(driveC / "COMM");
        files = std::make_unique<platform::host::DosFileSystem>(
            std::map<char, std::string>{{'C', driveC.string()}, {'D', driveD.string()}});
        platform::Services services = platform::services();
        services.files = files.get();
        platform::install(services);
        files->changeDirectory("C:\\COMM");
    }
    ~HostDrives() {
        std::filesystem::current_path(savedDirectory_);
        std::error_code ignored;
        std::filesystem::remove_all(driveC, ignored);
        std::filesystem::remove_all(driveD, ignored);
    }
    HostDrives(const HostDrives&) = delete;
    HostDrives& operator=(const HostDrives&) = delete;

    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path driveC, driveD;
    std::unique_ptr<platform::host::DosFileSystem> files;

  private:
    static std::filesystem::path makeTemporary(const char* stem) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
        return ::mkdtemp(pattern.data());
    }
    std::filesystem::path savedDirectory_;
};
