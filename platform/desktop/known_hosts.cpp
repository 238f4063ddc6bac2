#include "platform/desktop/known_hosts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform::host {
namespace {

// The file is the program's own, but a bound keeps a damaged one from filling the memory.
constexpr std::uintmax_t longestFile = 4 * 1024 * 1024;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether a comma-separated list of names holds this one (names without regard to case).
// Patterns and hashed names never match: the program writes plain names only.
bool namesHold(const std::string& names, const std::string& entry) {
    std::stringstream list(names);
    std::string name;
    while (std::getline(list, name, ',')) {
        if (!name.empty() && lower(name) == lower(entry)) return true;
    }
    return false;
}

}  // namespace

std::string KnownHosts::entryName(const std::string& host, uint16_t port) {
    if (port == 22) return host;
    return "[" + host + "]:" + std::to_string(port);
}

KnownHosts::Verdict KnownHosts::checkText(const std::string& text, const std::string& entry,
                                          const std::string& keyType,
                                          const std::string& keyBase64) {
    bool known = false;
    bool other = false;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream fields(line);
        std::string first, names, type, key;
        fields >> first;
        if (first.empty() || first[0] == '#') continue;
        bool revoked = false;
        if (first[0] == '@') {
            if (first != "@revoked") continue;  // certificate authorities are not used
            revoked = true;
            fields >> names;
        } else {
            names = first;
        }
        fields >> type >> key;
        if (key.empty() || !namesHold(names, entry)) continue;
        const bool same = type == keyType && key == keyBase64;
        if (revoked) {
            if (same) return Verdict::Changed;
            continue;
        }
        if (same) {
            known = true;
        } else {
            other = true;
        }
    }
    // A second key for the host, of any type, is a key the host did not show: it may be an
    // impostor's table. Refusing is the safe side; the user may edit the file.
    if (other) return Verdict::Changed;
    return known ? Verdict::Known : Verdict::Unknown;
}

std::vector<std::string> KnownHosts::keyTypesInText(const std::string& text,
                                                    const std::string& entry) {
    std::vector<std::string> types;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream fields(line);
        std::string names, type, key;
        fields >> names >> type >> key;
        if (names.empty() || names[0] == '#' || names[0] == '@' || key.empty()) continue;
        if (!namesHold(names, entry)) continue;
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    return types;
}

std::vector<std::string> KnownHosts::keyTypes(const std::string& entry) const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file_, error);
    if (error || size > longestFile) return {};
    std::ifstream in(file_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return keyTypesInText(text, entry);
}

KnownHosts::Verdict KnownHosts::check(const std::string& entry, const std::string& keyType,
                                      const std::string& keyBase64) const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file_, error);
    if (error) return Verdict::Unknown;               // no file yet
    if (size > longestFile) return Verdict::Changed;  // not a file the program wrote
    std::ifstream in(file_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return checkText(text, entry, keyType, keyBase64);
}

bool KnownHosts::remember(const std::string& entry, const std::string& keyType,
                          const std::string& keyBase64) const {
    const int fd = ::open(file_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    std::string line = entry + " " + keyType + " " + keyBase64 + "\n";
    // A last line without its line end would swallow the new one.
    struct stat facts {};
    if (::fstat(fd, &facts) == 0 && facts.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, facts.st_size - 1) == 1 && last != '\n') line.insert(0, "\n");
    }
    size_t written = 0;
    while (ok && written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0)
            ok = false;
        else
            written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace platform::host
