/*
 * Starts and watches the child processes of a transfer test, and makes and checks the files they
 * exchange. PtyPair has socat create two linked devices; their paths go into a command line or
 * ProcessOptions, and Process forks the program that uses them. Timed waits poll through
 * waitUntil. Destructors kill and reap the children, so declare the TempDir first, then the pairs,
 * then the processes: they then go in reverse order, users before what they use.
 */
#include "tests/interop/interop_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace interop {
namespace {

// Raw mode turns off echo, line editing and carriage return translation, which would alter binary
// data. A descriptor that is not a terminal is left as it is.
void makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline catches a change during the final sleep and gives a limit
    // of 0 exactly one check, which Process::running relies on.
    return condition();
}

}  // namespace

std::string zarnxferPath() {
    return ZARN_ZARNXFER_PATH;
}
std::string lineFilterPath() {
    return ZARN_LINEFILTER_PATH;
}

bool haveProgram(const std::string& name) {
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    path_ = made != nullptr ? made : std::filesystem::temp_directory_path();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

PtyPair::PtyPair(const std::filesystem::path& directory, const std::string& name) {
    endA_ = (directory / (name + "-a")).string();
    endB_ = (directory / (name + "-b")).string();
    socat_ = fork();
    if (socat_ == 0) {
        // A process group of its own lets the destructor signal socat and its children together
        // through the negative pid.
        setpgid(0, 0);
        const int devnull = ::open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string a = "pty,raw,echo=0,link=" + endA_;
        const std::string b = "pty,raw,echo=0,link=" + endB_;
        execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit keeps the child from running the test program's exit
        // handlers and flushing its copied buffers.
        _exit(127);
    }
    if (socat_ < 0) return;
    // socat creates the links some time after the fork, so the ends cannot be opened before both
    // paths exist.
    if (!waitUntil(std::chrono::seconds(5), [this] {
            return std::filesystem::exists(endA_) && std::filesystem::exists(endB_);
        })) {
        return;
    }
    // O_NOCTTY keeps the device from becoming the test's controlling terminal. These descriptors
    // stay open so that an end does not hang up when a program using it exits.
    fdA_ = ::open(endA_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    fdB_ = ::open(endB_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fdA_ < 0 || fdB_ < 0) return;
    makeRaw(fdA_);
    makeRaw(fdB_);
    ok_ = true;
}

PtyPair::~PtyPair() {
    if (fdA_ >= 0) ::close(fdA_);
    if (fdB_ >= 0) ::close(fdB_);
    if (socat_ > 0) {
        // The group signal fails if the child has not yet reached setpgid; the second kill covers
        // that case.
        kill(-socat_, SIGKILL);
        kill(socat_, SIGKILL);
        waitpid(socat_, nullptr, 0);
    }
}

Process::Process(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    pid_ = fork();
    // The parent returns here, also with -1 after a failed fork. Everything below runs in the
    // child, whose setup failures show up as exit status 125, 126 or 127.
    if (pid_ != 0) return;
    setpgid(0, 0);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        _exit(126);
    }
    for (const auto& [key, value] : options.environment) setenv(key.c_str(), value.c_str(), 1);
    int output = -1;
    if (!options.outputFile.empty()) {
        // Without O_TRUNC, a log used by several processes in turn keeps the earlier output.
        output = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    if (output < 0) output = ::open("/dev/null", O_WRONLY);
    if (!options.lineDevice.empty() && options.relayThroughPipes) {
        // socat takes the program as one string split at spaces, so {"sx", "-k", "stall.bin"}
        // becomes "sx -k stall.bin" and no argument may contain a space. pid_ is then socat's, and
        // so are the exit status and the SIGTERM from stop.
        std::string program;
        for (const std::string& argument : arguments) {
            program += (program.empty() ? "" : " ") + argument;
        }
        const int devnull = ::open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(output, 1);
        dup2(output, 2);
        const std::string device = "FILE:" + options.lineDevice + ",raw,echo=0";
        const std::string exec = "EXEC:" + program;
        execlp("socat", "socat", "-b", "8192", device.c_str(), exec.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!options.lineDevice.empty()) {
        const int line = ::open(options.lineDevice.c_str(), O_RDWR | O_NOCTTY);
        if (line < 0) _exit(125);
        dup2(line, 0);
        dup2(line, 1);
        // If open returned 0 or 1, closing it would close the standard input or output just set
        // up.
        if (line > 1) ::close(line);
    } else {
        const int devnull = ::open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(output, 1);
    }
    // Errors go to the log even when standard output is the line, so messages do not mix with
    // transfer data.
    dup2(output, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

Process::~Process() {
    // A set status_ means the child has been reaped and its pid may belong to another process, so
    // nothing is signalled.
    if (pid_ > 0 && !status_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Process::waitFor(std::chrono::milliseconds limit) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    waitUntil(limit, [this] {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            // Death by signal is reported as the shell does: SIGTERM (15) gives 143, SIGKILL (9)
            // gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        }
        return false;
    });
    return status_;
}

bool Process::running() {
    return pid_ > 0 && !waitFor(std::chrono::milliseconds(0));
}

void Process::stop(std::chrono::milliseconds grace) {
    if (!running()) return;
    // SIGTERM goes to the process alone; only the later SIGKILL reaches its whole group.
    kill(pid_, SIGTERM);
    if (waitFor(grace)) return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitFor(std::chrono::milliseconds(2000));
}

int runWithPeer(const std::vector<std::string>& ourCommand, const ProcessOptions& ourOptions,
                const std::vector<std::string>& peerCommand, const ProcessOptions& peerOptions,
                std::chrono::milliseconds limit, std::chrono::milliseconds peerGrace) {
    Process our(ourCommand, ourOptions);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Process other(peerCommand, peerOptions);
    // Taken before the stops below, so a timeout answers -1 and not the status of a killed
    // process.
    const std::optional<int> status = our.waitFor(limit);
    other.waitFor(peerGrace);
    other.stop();
    our.stop();
    return status.value_or(-1);
}

std::vector<uint8_t> randomBytes(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    // Keeps the low 8 bits of each number. The standard fixes mt19937's sequence, so a seed gives
    // the same bytes everywhere.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void setModificationTime(const std::filesystem::path& path, int64_t seconds) {
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int64_t modificationTime(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return -1;
    return info.st_mtime;
}

bool equalUpToFill(const std::vector<uint8_t>& original, const std::vector<uint8_t>& received,
                   std::size_t blockSize) {
    // This must come first: std::equal below reads original.size() bytes from received.
    if (received.size() < original.size()) return false;
    if (!std::equal(original.begin(), original.end(), received.begin())) return false;
    // For 200,000 bytes in blocks of 1024, 196 blocks hold 200,704 bytes, so 704 are fill; a
    // further block makes 1,728, still within 2,048.
    if (received.size() - original.size() > 2 * blockSize) return false;
    return std::all_of(received.begin() + static_cast<std::ptrdiff_t>(original.size()),
                       received.end(), [](uint8_t b) { return b == 0x1A; });
}

std::vector<std::string> lineFilterCommand(const PtyPair& near, const PtyPair& far,
                                           const std::vector<std::string>& impairments) {
    // The filter takes the inner ends, leaving near.endA and far.endB for the two programs.
    std::vector<std::string> command = {lineFilterPath(), "--a", near.endB(), "--b", far.endA()};
    command.insert(command.end(), impairments.begin(), impairments.end());
    return command;
}

TransferPlaces::TransferPlaces() {
    std::filesystem::create_directories(senderDir());
    std::filesystem::create_directories(receiverDir());
}

std::vector<std::string> TransferPlaces::zarnxfer(const std::string& device,
                                                  std::vector<std::string> rest) {
    std::vector<std::string> command = {zarnxferPath(), "--line", device};
    command.insert(command.end(), rest.begin(), rest.end());
    return command;
}

ProcessOptions TransferPlaces::ours(const std::filesystem::path& dir,
                                    const std::string& log) const {
    // lineDevice stays empty because zarnxfer opens the device itself from --line.
    ProcessOptions o;
    o.workingDirectory = dir;
    o.outputFile = temp / log;
    o.environment = {{"TZ", "UTC"}};
    return o;
}

ProcessOptions TransferPlaces::peerOn(const std::filesystem::path& dir, const std::string& device,
                                      bool relayThroughPipes) const {
    ProcessOptions o;
    o.workingDirectory = dir;
    o.lineDevice = device;
    o.relayThroughPipes = relayThroughPipes;
    o.outputFile = temp / "peer.log";
    o.environment = {{"TZ", "UTC"}};
    return o;
}

std::filesystem::path TransferPlaces::makeFile(const std::string& name, std::size_t size,
                                               uint32_t seed) const {
    const auto path = senderDir() / name;
    writeFile(path, randomBytes(size, seed));
    // Stamped after writing, which would reset the time. Seed 91 gives testFileDate + 182;
    // widening seed first keeps the doubling from wrapping at 32 bits.
    setModificationTime(path, testFileDate + int64_t(seed) * 2);
    return path;
}

}  // namespace interop
