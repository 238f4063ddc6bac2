// Files kept in memory under their DOS paths, for tests that only create, write and read back
// whole files.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "platform/dos_files.h"

namespace test_support {

// A handle holds only a file's key and its own position, and the text is looked up in contents at
// each call, so handles on the same file see each other's writes at once. Seeking, stamps,
// searches and directory changes answer with an error.
class MemoryDosFiles : public platform::DosFiles {
  public:
    // Lookups fold the path first, so a test that fills this map directly must use upper-case
    // keys.
    std::map<std::string, std::string> contents;  // by upper-case DOS path

    // The mode is ignored: a handle opened for reading can also write. On a missing file error is
    // written through, so it must not be null.
    int open(const std::string& path, platform::OpenMode, int* error) override {
        if (!exists(path)) {
            *error = platform::dos_error::fileNotFound;
            return -1;
        }
        return openHandle(path);
    }
    int create(const std::string& path, int*) override {
        // Indexing adds a missing file and clear empties an existing one, so both cases end with
        // an empty text.
        contents[key(path)].clear();
        return openHandle(path);
    }
    int32_t read(int handle, void* buffer, int32_t count, int* error) override {
        auto it = handles_.find(handle);
        if (it == handles_.end()) return fail(error);
        const std::string& text = contents[it->second.path];
        const auto available = static_cast<int32_t>(text.size()) - it->second.position;
        // Reads what is left when that is less than asked: 10 bytes of text, position 8 and a
        // count of 5 give 2. At the end the result is 0 and error stays untouched.
        const int32_t moved = std::max(0, std::min(count, available));
        text.copy(static_cast<char*>(buffer), static_cast<size_t>(moved),
                  static_cast<size_t>(it->second.position));
        it->second.position += moved;
        return moved;
    }
    int32_t write(int handle, const void* buffer, int32_t count, int* error) override {
        auto it = handles_.find(handle);
        if (it == handles_.end()) return fail(error);
        std::string& text = contents[it->second.path];
        // Grows the text first, so that the replace below swaps exactly count characters. Writing
        // 5 bytes at position 8 of a 10-byte text makes it 13 long, while a write inside the text
        // keeps its length and its tail.
        text.resize(std::max(text.size(), static_cast<size_t>(it->second.position + count)));
        text.replace(static_cast<size_t>(it->second.position), static_cast<size_t>(count),
                     static_cast<const char*>(buffer), static_cast<size_t>(count));
        it->second.position += count;
        return count;
    }
    int32_t seek(int, int32_t, platform::SeekOrigin, int* error) override { return fail(error); }
    // Erasing the entry makes the handle unknown, so a second close gets the error value.
    int close(int handle) override { return handles_.erase(handle) == 1 ? 0 : 6; }
    int remove(const std::string& path) override {
        return contents.erase(key(path)) == 1 ? 0 : platform::dos_error::fileNotFound;
    }
    bool exists(const std::string& path) override { return contents.count(key(path)) == 1; }
    int getStamp(int, uint32_t*) override { return platform::dos_error::accessDenied; }
    int setStamp(int, uint32_t) override { return platform::dos_error::accessDenied; }
    int findFirst(const std::string&, uint8_t, platform::SearchHandle*,
                  platform::DosDirectoryEntry*) override {
        return platform::dos_error::noMoreFiles;
    }
    int findNext(platform::SearchHandle, platform::DosDirectoryEntry*) override {
        return platform::dos_error::noMoreFiles;
    }
    void endSearch(platform::SearchHandle) override {}
    std::string currentDirectory() override { return "C:\\ZARN"; }
    int changeDirectory(const std::string&) override { return platform::dos_error::pathNotFound; }
    int makeDirectory(const std::string&) override { return platform::dos_error::accessDenied; }
    int64_t freeSpace(const std::string&) override { return -1; }
    std::string hostPath(const std::string& path) override { return path; }

    std::string text(const std::string& path) const {
        auto it = contents.find(key(path));
        return it == contents.end() ? std::string() : it->second;
    }

  private:
    struct OpenFile {
        std::string path;
        int32_t position = 0;
    };

    // Only the case is folded. A bare name and the same name with its directory remain two
    // different files, and currentDirectory plays no part.
    static std::string key(const std::string& path) {
        std::string upper = path;
        // toupper is undefined for negative values, so the cast is needed for characters above 127
        // where char is signed.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }
    int openHandle(const std::string& path) {
        handles_[nextHandle_] = {key(path), 0};
        // Numbers only go up, so a closed handle is not given to a later file.
        return nextHandle_++;
    }
    static int32_t fail(int* error) {
        *error = platform::dos_error::invalidHandle;
        return -1;
    }

    std::map<int, OpenFile> handles_;
    int nextHandle_ = 5;
};

}  // namespace test_support
