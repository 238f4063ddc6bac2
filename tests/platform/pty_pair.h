// A real pseudo-terminal pair for tests: the far end (master) stays with the test, the near
// end (slave) is the device the code under test opens by its path.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

class PtyPair {
  public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name == nullptr) return;
        slavePath_ = name;
        // Keep one descriptor of the near end open so the pair survives the code under test
        // closing its own, and put the far end in raw mode so nothing is echoed or changed.
        keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
    }
    ~PtyPair() {
        closeMaster();
        if (keeper_ >= 0) ::close(keeper_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && keeper_ >= 0; }
    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    void closeKeeper() {
        if (keeper_ >= 0) ::close(keeper_);
        keeper_ = -1;
    }

  private:
    int master_ = -1;
    int keeper_ = -1;
    std::string slavePath_;
};
