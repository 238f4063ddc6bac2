// An SSH board on 127.0.0.1 for the built-in modem to call: Debian's sshd on a free port with a
// host key and a configuration of its own, logging to a file of the test, running the board's
// script (board.sh in its directory, which a test rewrites between calls) for every log-on.
// The key user is the one running the tests (AuthorizedKeysFile points at a file of the test),
// so that it works as root and as a developer; the password user exists only when the tests
// run as root (they make it), and the tests that need it, or a shell, skip otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/interop/interop_support.h"

namespace modemtest {

inline constexpr const char* sshServer = "/usr/sbin/sshd";

// The test's password user, made when running as root (empty without root), with a password
// kept in passwordUserFile (root's only) for every test process and run.
inline constexpr const char* passwordUserName = "zarnpass";
inline constexpr const char* passwordUserFile = "/var/lib/zarncomm-tests/zarnpass-password";
struct PasswordUser {
    std::string name;
    std::string password;
};
const PasswordUser& passwordUser();

// Runs a command through the shell; its exit status.
int shell(const std::string& command);

class SshBoard {
  public:
    struct Options {
        bool passwords = true;  // password log-on offered (publickey always is)
        // Keyboard-interactive in place of passwords, through PAM (needs root to check them).
        bool keyboardInteractive = false;
        bool rsaHostKeyToo = false;  // a second host key, RSA, beside the Ed25519 one
    };
    SshBoard(const std::filesystem::path& directory, Options options);
    ~SshBoard();
    bool ok() const { return ok_; }
    uint16_t port() const { return port_; }
    const std::filesystem::path& directory() const { return dir_; }
    // The client key in authorized_keys, and one the board does not know.
    std::filesystem::path clientKey() const { return dir_ / "client_key"; }
    std::filesystem::path strangerKey() const { return dir_ / "stranger_key"; }
    // The RSA host key's public line ("ssh-rsa AAAA..."), with rsaHostKeyToo.
    std::string rsaHostKey() const;
    // The current host key's fingerprint as ssh-keygen shows it ("SHA256:...").
    std::string hostKeyFingerprint() const;
    // What the board runs for a log-on (a shell script's text).
    void setBoard(const std::string& script) const;
    // Starts the server again with a new host key, on the same port.
    bool changeHostKey();
    std::string log() const;
    std::string target(const std::string& user) const {
        return "ssh://" + user + "@127.0.0.1:" + std::to_string(port_);
    }
    static std::string currentUser();
    // Whether the board can give a call its shell: sshd hands a PTY to the user only when it
    // runs as root (it gives the terminal to the tty group), and the shell needs one. Without
    // root the tests of what happens before the shell still run.
    static bool givesShells();

  private:
    bool start();
    std::filesystem::path dir_;
    Options options_;
    uint16_t port_ = 0;
    std::unique_ptr<interop::Process> server_;
    bool ok_ = false;
};

}  // namespace modemtest
