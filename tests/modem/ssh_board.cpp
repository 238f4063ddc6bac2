/*
 * Runs a private sshd for the tests. Building a board makes its keys, writes a default script and
 * then starts the server, and ok_ becomes true only if all of that succeeded. The object's
 * directory is the shared state: the configuration points at files there, so scripts and logs pass
 * between the test and the server through it. A new host key needs a restart, while a new script
 * does not. The password account belongs to the system and is shared by all test processes.
 */
#include "tests/modem/ssh_board.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/modem/board_servers.h"

namespace modemtest {
namespace {

// Returns what the command wrote to standard output. The exit status is dropped and a failed popen
// gives an empty text, so callers judge by the text.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

// The old pair goes first, because ssh-keygen asks before it overwrites a key file and nobody is
// there to answer.
bool makeKey(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + ".pub");
    return shell("ssh-keygen -q -t ed25519 -N '' -C zarntest -f '" + file.string() +
                 "' >/dev/null 2>&1") == 0;
}

}  // namespace

int shell(const std::string& command) {
    // This is the value of std::system, a wait status on Linux and not the plain exit code, so
    // callers compare it with 0 and nothing else.
    return std::system(command.c_str());
}

const PasswordUser& passwordUser() {
    // Tests run in parallel, each in its own process: they share one password, made once and
    // kept where only root reads it, so that none changes it under another's log-on. It fits
    // the phone directory's 15 characters.
    static const PasswordUser user = [] {
        // Stays empty on every early return; the name is filled in last, so a test that sees a
        // name has a working account.
        PasswordUser made;
        if (::geteuid() != 0) return made;
        const std::filesystem::path keep = passwordUserFile;
        std::filesystem::create_directories(keep.parent_path());
        bool fresh = false;
        // O_EXCL lets one process create the file and choose the password. The others fail to open
        // it here and go on to read it below.
        const int fd = ::open(keep.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            std::random_device random;
            std::string password = "Zp";
            for (int i = 0; i < 10; ++i)
                password += "abcdefghkmnpqrstuvwxyz23456789"[random() % 30];
            const bool written = ::write(fd, password.data(), password.size()) ==
                                 static_cast<ssize_t>(password.size());
            ::close(fd);
            if (!written) return made;
            fresh = true;
        }
        std::string password;
        // Another process may have created the file but not written it yet, so wait for the full
        // 12 characters: the 2 fixed ones and 10 drawn.
        waitUntil(std::chrono::seconds(5), [&] {
            password = interop::readText(keep);
            return password.size() == 12;
        });
        if (password.size() != 12) return made;
        if (::getpwnam(passwordUserName) == nullptr) {
            shell(std::string("useradd -M -d /tmp -s /bin/sh ") + passwordUserName +
                  " >/dev/null 2>&1");
            fresh = true;
        }
        if (::getpwnam(passwordUserName) == nullptr) return made;
        // The password is set just when the file or the account is new; setting it on every run
        // could disturb a log-on in another process.
        if (fresh && shell("echo '" + std::string(passwordUserName) + ":" + password +
                           "' | chpasswd >/dev/null 2>&1") != 0) {
            return made;
        }
        made.name = passwordUserName;
        made.password = password;
        return made;
    }();
    return user;
}

bool SshBoard::givesShells() {
    return ::geteuid() == 0;
}

std::string SshBoard::currentUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

SshBoard::SshBoard(const std::filesystem::path& directory, Options options)
    : dir_(directory), options_(options) {
    if (!makeKey(dir_ / "host_key") || !makeKey(clientKey()) || !makeKey(strangerKey())) return;
    if (options_.rsaHostKeyToo && shell("ssh-keygen -q -t rsa -b 2048 -N '' -f '" +
                                        (dir_ / "host_rsa").string() + "' >/dev/null 2>&1") != 0) {
        return;
    }
    // The stranger's key is left out of this file, which is what makes the board refuse it.
    std::filesystem::copy_file(clientKey().string() + ".pub", dir_ / "authorized_keys",
                               std::filesystem::copy_options::overwrite_existing);
    setBoard("echo hello\n");
    // sshd as root wants its privilege-separation directory, and the password user must be
    // able to read the board's script.
    if (::geteuid() == 0) {
        std::filesystem::create_directories("/run/sshd");
        ::chmod(dir_.c_str(), 0755);
        ::chmod(dir_.parent_path().c_str(), 0755);
    }
    ok_ = start();
}

SshBoard::~SshBoard() {
    if (server_) server_->stop();
}

bool SshBoard::start() {
    if (server_) {
        server_->stop();
        server_.reset();
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A restart keeps its port on the first attempt, since remembered host keys are filed
        // under host and port. A further attempt takes a new one, in case the port was taken
        // meanwhile.
        if (port_ == 0 || attempt > 0) port_ = freeLoopbackPort();
        std::ofstream(dir_ / "sshd_config")
            << "Port " << port_ << "\n"
            << "ListenAddress 127.0.0.1\n"
            << "HostKey " << (dir_ / "host_key").string() << "\n"
            << (options_.rsaHostKeyToo ? "HostKey " + (dir_ / "host_rsa").string() + "\n" : "")
            << "PidFile none\n"
            << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
            << "StrictModes no\n"
            << "UsePAM " << (options_.keyboardInteractive ? "yes" : "no") << "\n"
            << "PermitRootLogin yes\n"
            << "PubkeyAuthentication yes\n"
            << "PasswordAuthentication "
            << (options_.passwords && !options_.keyboardInteractive ? "yes" : "no") << "\n"
            << "KbdInteractiveAuthentication " << (options_.keyboardInteractive ? "yes" : "no")
            << "\n"
            << "ForceCommand /bin/sh " << (dir_ / "board.sh").string() << "\n"
            << "PrintMotd no\n"
            << "PrintLastLog no\n"
            << "LogLevel DEBUG1\n";
        interop::ProcessOptions options;
        options.outputFile = dir_ / "sshd.out";
        server_ = std::make_unique<interop::Process>(
            std::vector<std::string>{sshServer, "-D", "-f", (dir_ / "sshd_config").string(), "-E",
                                     (dir_ / "sshd.log").string()},
            options);
        // grep -c prints a count, or nothing while the log does not exist. Any character other
        // than 0 and the line end, as in "1", means that the server is listening.
        if (server_->started() && waitUntil(std::chrono::seconds(5), [&] {
                return output("grep -c 'Server listening' '" + (dir_ / "sshd.log").string() +
                              "' 2>/dev/null")
                           .find_first_not_of("0\n") != std::string::npos;
            })) {
            return true;
        }
        server_->stop();
    }
    return false;
}

bool SshBoard::changeHostKey() {
    if (!makeKey(dir_ / "host_key")) return false;
    // sshd appends to its log, so the old "Server listening" line would end the wait in start() at
    // once. It also means that log() then tells of the new server alone.
    std::filesystem::remove(dir_ / "sshd.log");
    ok_ = start();
    return ok_;
}

std::string SshBoard::hostKeyFingerprint() const {
    std::istringstream fields(
        output("ssh-keygen -l -E sha256 -f '" + (dir_ / "host_key.pub").string() + "'"));
    std::string bits, fingerprint;
    // ssh-keygen prints the key's bits, the fingerprint and more; the second field is the one
    // wanted.
    fields >> bits >> fingerprint;
    return fingerprint;
}

void SshBoard::setBoard(const std::string& script) const {
    std::ofstream(dir_ / "board.sh") << script;
}

std::string SshBoard::rsaHostKey() const {
    std::istringstream fields(interop::readText(dir_ / "host_rsa.pub"));
    std::string type, key;
    fields >> type >> key;
    return type + " " + key;
}

std::string SshBoard::log() const {
    return interop::readText(dir_ / "sshd.log");
}

}  // namespace modemtest
