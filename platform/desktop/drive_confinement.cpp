#include "platform/desktop/drive_confinement.h"

#include <cstdlib>

namespace platform::host {

bool liesWithin(const std::string& root, const std::string& resolvedPath) {
    if (root == "/") return !resolvedPath.empty() && resolvedPath[0] == '/';
    return resolvedPath == root ||
           (resolvedPath.size() > root.size() && resolvedPath.compare(0, root.size(), root) == 0 &&
            resolvedPath[root.size()] == '/');
}

std::optional<std::string> resolvedWithin(const std::string& root, const std::string& hostPath) {
    char* resolved = ::realpath(hostPath.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string path = resolved;
    std::free(resolved);
    if (!liesWithin(root, path)) return std::nullopt;
    return path;
}

}  // namespace platform::host
