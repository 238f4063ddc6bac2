// The scripted platform with a real DOS view of files: drive C is a fresh temporary host
// directory, and the program's current directory is C:\ZARN (or what a test sets).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "dos_drive.h"
#include "session_fixture.h"

class DosDriveFixture : public SessionFixture {
  protected:
    DosDriveFixture() {
        // The program may change the process's directory (into the drive's); it is put back.
        savedDirectory_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "zarnsession.XXXXXX");
        root = mkdtemp(pattern.data());
        std::filesystem::create_directory(root / "ZARN");
        dosFiles = std::make_unique<TestDosDrive>(root.string());
        files = dosFiles.get();
    }
    ~DosDriveFixture() override {
        std::filesystem::current_path(savedDirectory_);
        dosFiles.reset();
        std::filesystem::remove_all(root);
    }

    void SetUp() override {
        SessionFixture::SetUp();
        session().programDirectory = "C:\\ZARN\\";
    }

    std::filesystem::path hostFile(const std::string& name) const { return root / "ZARN" / name; }
    std::string hostText(const std::string& name) const {
        std::ifstream in(hostFile(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeHostFile(const std::string& name, const std::string& bytes) const {
        std::ofstream out(hostFile(name), std::ios::binary);
        out << bytes;
    }

    std::filesystem::path root;
    std::unique_ptr<TestDosDrive> dosFiles;

  private:
    std::filesystem::path savedDirectory_;
};
