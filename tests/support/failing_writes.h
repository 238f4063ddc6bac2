// Runs an action while every write of the process past a few bytes of a file fails (the file
// size limit, its signal ignored), as a full disk or a killed save would leave it; the limit
// and the signal's handling are put back afterwards.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

namespace test_support {

template <typename Action>
void withWritesFailingAfter(rlim_t bytes, Action action) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) std::perror("getrlimit");
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    low.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &low) != 0) std::perror("setrlimit");
    action();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
}

}  // namespace test_support
