#include "platform/desktop/operation_stat_memo.h"

#include <cerrno>
#include <unordered_map>

namespace platform::host {

namespace {

struct Look {
    int error = 0;  // 0: info holds the answer
    struct stat info {};
    int fd = -1;  // not looked at yet: looked at through this descriptor when asked
};

// Per thread: the view is used from one thread at a time, and a memo must never answer for
// another thread's operation.
thread_local int scopes = 0;
thread_local std::unordered_map<std::string, Look> looks;

}  // namespace

OperationStatMemo::Scope::Scope() {
    ++scopes;
}

OperationStatMemo::Scope::~Scope() {
    if (--scopes == 0) looks.clear();
}

int OperationStatMemo::stat(const std::string& path, struct stat* info) {
    if (scopes == 0) return ::stat(path.c_str(), info);
    auto [at, fresh] = looks.try_emplace(path);
    Look& look = at->second;
    if (fresh) look.error = ::stat(path.c_str(), &look.info) == 0 ? 0 : errno;
    if (look.fd >= 0) {
        look.error = ::fstat(look.fd, &look.info) == 0 ? 0 : errno;
        look.fd = -1;
    }
    if (look.error != 0) {
        errno = look.error;
        return -1;
    }
    *info = look.info;
    return 0;
}

void OperationStatMemo::reachedThrough(const std::string& path, int fd) {
    if (scopes == 0) return;
    auto [at, fresh] = looks.try_emplace(path);
    if (fresh) at->second.fd = fd;  // a look already taken stands
}

}  // namespace platform::host
