// The real DOS view of a fresh temporary host directory as drive C, with a program current
// directory that the test sets (C:\\ZARN, which exists, unless a test says otherwise).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos_files.h"
#include "temp_directory.h"

namespace test_support {

// Calls go on to the inner file system, except currentDirectory, which answers from the string a
// test may set.
class TemporaryDrive : public platform::DosFiles {
  public:
    // Makes ZARN on the host before the inner file system is built, so the default current
    // directory exists from the first call.
    TemporaryDrive();
    ~TemporaryDrive() override;

    // Not checked against the disk, so a test may name a directory that does not exist.
    std::string current = "C:\\ZARN";

    // The host path of a file in C:\\ZARN, and its whole content.
    std::filesystem::path hostFile(const std::string& name) const;
    // A missing file reads as empty, just like a file without bytes; a test that must tell them
    // apart asks exists first.
    std::string hostText(const std::string& name) const;
    // Replaces the whole file, since opening the stream truncates it. Directories are not made:
    // the name must lie in one that exists.
    void writeHostFile(const std::string& name, const std::string& bytes) const;
    // The host directory that stands for the top of drive C, one level above the ZARN directory
    // that hostFile uses.
    const std::filesystem::path& root() const { return root_.path(); }

    int open(const std::string& path, platform::OpenMode mode, int* error) override {
        return inner_->open(path, mode, error);
    }
    int create(const std::string& path, int* error) override { return inner_->create(path, error); }
    int32_t read(int handle, void* buffer, int32_t count, int* error) override {
        return inner_->read(handle, buffer, count, error);
    }
    int32_t write(int handle, const void* buffer, int32_t count, int* error) override {
        return inner_->write(handle, buffer, count, error);
    }
    int32_t seek(int handle, int32_t offset, platform::SeekOrigin origin, int* error) override {
        return inner_->seek(handle, offset, origin, error);
    }
    int close(int handle) override { return inner_->close(handle); }
    int remove(const std::string& path) override { return inner_->remove(path); }
    bool exists(const std::string& path) override { return inner_->exists(path); }
    platform::EntryKind entryKind(const std::string& path) override {
        return inner_->entryKind(path);
    }
    bool sameDirectory(const std::string& first, const std::string& second) override {
        return inner_->sameDirectory(first, second);
    }
    int getStamp(int handle, uint32_t* stamp) override { return inner_->getStamp(handle, stamp); }
    int lengthAndStamp(int handle, int32_t* length, uint32_t* stamp) override {
        return inner_->lengthAndStamp(handle, length, stamp);
    }
    void holdLookups() override { inner_->holdLookups(); }
    void releaseLookups() override { inner_->releaseLookups(); }
    int setStamp(int handle, uint32_t stamp) override { return inner_->setStamp(handle, stamp); }
    int saveWholeFile(const std::string& path, const void* bytes, int32_t count,
                      bool ownerOnly) override {
        return inner_->saveWholeFile(path, bytes, count, ownerOnly);
    }
    int findFirst(const std::string& pattern, uint8_t attributeMask, platform::SearchHandle* search,
                  platform::DosDirectoryEntry* entry) override {
        return inner_->findFirst(pattern, attributeMask, search, entry);
    }
    int findNext(platform::SearchHandle search, platform::DosDirectoryEntry* entry) override {
        return inner_->findNext(search, entry);
    }
    void endSearch(platform::SearchHandle search) override { inner_->endSearch(search); }
    // The program's current directory, without touching the test process's own.
    std::string currentDirectory() override { return current; }
    // Leaves the string in current as it was, so currentDirectory goes on giving the test's value
    // after this call.
    int changeDirectory(const std::string& path) override { return inner_->changeDirectory(path); }
    int makeDirectory(const std::string& path) override { return inner_->makeDirectory(path); }
    std::string driveLetters() override { return inner_->driveLetters(); }
    int64_t freeSpace(const std::string& path) override { return inner_->freeSpace(path); }
    std::string hostPath(const std::string& path) override { return inner_->hostPath(path); }

  private:
    // Declared before inner_, so it is constructed first and destroyed last: the inner file system
    // is gone before the directory and its files are removed.
    TempDirectory root_;
    // Held as the interface, so this header needs only platform/dos_files.h; the concrete class is
    // named in the .cpp alone.
    std::unique_ptr<platform::DosFiles> inner_;
};

}  // namespace test_support
