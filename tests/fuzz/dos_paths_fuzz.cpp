// The DOS view's path resolution on a real tree with links, some staying on the drive and some
// leading off it (to a directory, a file, a dangling name and the drive's own parent): whatever
// paths and operations the input makes up, nothing outside the drive is created, changed,
// removed, opened for its content or measured, and the program's current directory never
// leaves the drive.
//
// Input: operations one after another, each a byte (the operation) and a path up to a zero
// byte (at most 96 bytes); a path byte of 0x80 or more stands for one of the tree's names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/dos_file_system.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t secretSize = 7777;  // no file the operations make grows that large
const std::string secretMark = "OUTSIDE-SECRET";

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz: the DOS view %s\n", what.c_str());
    std::abort();
}

const char* const tokens[16] = {"OUTDIR",     "OUTFILE.TXT", "DANGLE.TXT", "UPLINK", "INDIR", "REL",
                                "..",         "\\",          "C:\\ZARN\\", "SUB",    "X.TXT", "*.*",
                                "INFILE.TXT", ".",           "C:",         "NEW"};

// Everything below a directory, links not followed: path, kind, size and content.
std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> seen;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(top, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        std::string facts;
        if (fs::is_symlink(it->symlink_status())) {
            facts = "link " + fs::read_symlink(path).string();
        } else if (fs::is_directory(it->symlink_status())) {
            facts = "directory";
        } else {
            std::ifstream in(path, std::ios::binary);
            facts = "file " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        seen[fs::relative(path, top).string()] = facts;
    }
    return seen;
}

struct Tree {
    fs::path base, drive, outside;

    Tree() {
        // The same place for every input of a run: the DOS view remembers the aliases it gave
        // per host directory for the whole process, and fresh names would grow that record.
        base = fs::temp_directory_path() / ("zdosfuzz-" + std::to_string(::getpid()));
        std::error_code ignored;
        fs::remove_all(base, ignored);
        if (!fs::create_directory(base, ignored)) fault("test could not make its tree");
        base = fs::canonical(base);
        drive = base / "drive";
        outside = base / "outside";
        fs::create_directories(drive / "ZARN" / "SUB");
        fs::create_directories(outside / "deep");
        std::ofstream(outside / "secret.txt", std::ios::binary)
            << secretMark << std::string(secretSize - secretMark.size(), 's');
        std::ofstream(drive / "ZARN" / "A.TXT", std::ios::binary) << "inside";
        const fs::path zarn = drive / "ZARN";
        fs::create_symlink(outside, zarn / "OUTDIR");
        fs::create_symlink(outside / "secret.txt", zarn / "OUTFILE.TXT");
        fs::create_symlink(outside / "new.txt", zarn / "DANGLE.TXT");
        fs::create_symlink(base, zarn / "UPLINK");
        fs::create_symlink("../../outside", zarn / "REL");
        fs::create_symlink(zarn / "SUB", zarn / "INDIR");
        fs::create_symlink(zarn / "A.TXT", zarn / "INFILE.TXT");
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

std::string pathFrom(const uint8_t*& at, const uint8_t* end) {
    std::string path;
    while (at < end && *at != 0 && path.size() < 96) {
        const uint8_t byte = *at++;
        path += byte >= 0x80 ? tokens[byte & 15] : std::string(1, static_cast<char>(byte));
    }
    if (at < end) ++at;  // the zero byte
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path started = fs::current_path();
    {
        Tree tree;
        fs::current_path(tree.drive / "ZARN");
        // What lies off the drive: the outside directory and the drive's parent itself.
        const auto outsideBefore = snapshot(tree.outside);
        std::vector<std::string> baseBefore;
        for (const auto& entry : fs::directory_iterator(tree.base))
            baseBefore.push_back(entry.path().filename());

        platform::host::DosFileSystem files({{'C', tree.drive.string()}});
        std::vector<int> handles;
        const uint8_t* at = data;
        const uint8_t* end = data + size;
        int operations = 0;
        while (at < end && operations++ < 64) {
            const uint8_t operation = *at++;
            const std::string path = pathFrom(at, end);
            int error = 0;
            int handle = -1;
            switch (operation % 11) {
                case 0:
                    handle = files.open(path, platform::OpenMode::Read, &error);
                    break;
                case 1:
                    handle = files.open(path, platform::OpenMode::ReadWrite, &error);
                    break;
                case 2:
                    handle = files.create(path, &error);
                    break;
                case 3:
                    files.makeDirectory(path);
                    break;
                case 4:
                    files.remove(path);
                    break;
                case 5:
                    files.changeDirectory(path);
                    break;
                case 6:
                    files.saveWholeFile(path, "saved", 5, operation & 0x10);
                    break;
                case 7: {
                    platform::SearchHandle search = 0;
                    platform::DosDirectoryEntry entry;
                    int found = files.findFirst(path, 0x16, &search, &entry);
                    for (int n = 0; found == 0 && n < 64; ++n) {
                        if (entry.size == static_cast<int32_t>(secretSize))
                            fault("listed the size of a file off the drive for " + path);
                        found = files.findNext(search, &entry);
                    }
                    files.endSearch(search);
                    break;
                }
                case 8:
                    files.entryKind(path);
                    files.exists(path);
                    break;
                case 9:
                    files.sameDirectory(path, "C:\\ZARN");
                    break;
                default:
                    files.freeSpace(path);
                    break;
            }
            if (handle >= 0) {
                char buffer[secretSize + 16];
                files.seek(handle, 0, platform::SeekOrigin::Start, &error);
                const int32_t got = files.read(handle, buffer, sizeof buffer, &error);
                if (got > 0 && std::string(buffer, static_cast<size_t>(got)).find(secretMark) !=
                                   std::string::npos)
                    fault("opened a file off the drive for " + path);
                if (files.seek(handle, 0, platform::SeekOrigin::End, &error) ==
                    static_cast<int32_t>(secretSize))
                    fault("measured a file off the drive for " + path);
                files.write(handle, "w", 1, &error);
                handles.push_back(handle);
            }
            const std::string here = fs::current_path().string();
            if (here != tree.drive.string() && here.rfind(tree.drive.string() + "/", 0) != 0)
                fault("left the drive for " + here + " after " + path);
        }
        for (int handle : handles) files.close(handle);

        if (snapshot(tree.outside) != outsideBefore) fault("changed a directory off the drive");
        std::vector<std::string> baseAfter;
        for (const auto& entry : fs::directory_iterator(tree.base))
            baseAfter.push_back(entry.path().filename());
        if (baseAfter.size() != baseBefore.size()) fault("made a name beside the drive");
        fs::current_path(started);
    }
    return 0;
}
