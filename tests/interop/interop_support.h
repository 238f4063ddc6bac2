// Helpers for tests that run the transfer tool against real peers (lrzsz) over socat pty pairs:
// pty pairs held open in raw mode, peer processes bound to a pty with a bounded wait, the
// line filter between two pairs, and temporary directories with test files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace interop {

// Where the built tools are (set by the build).
std::string zarnxferPath();
std::string lineFilterPath();
// Whether a program is found on PATH.
bool haveProgram(const std::string& name);

// A directory removed with everything in it when the object goes.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "zarn-interop");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Two ptys joined by socat. Both ends are in raw mode, and one descriptor of each is held open
// for the pair's life, before any program is started on them.
class PtyPair {
  public:
    explicit PtyPair(const std::filesystem::path& directory, const std::string& name = "line");
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    bool ok() const { return ok_; }
    // The device paths of the two ends.
    std::string endA() const { return endA_; }
    std::string endB() const { return endB_; }

  private:
    pid_t socat_ = -1;
    int fdA_ = -1, fdB_ = -1;
    std::string endA_, endB_;
    bool ok_ = false;
};

struct ProcessOptions {
    std::filesystem::path workingDirectory;
    // When set, standard input and output are this device (as lrzsz's programs use the line).
    std::string lineDevice;
    // With lineDevice: the program talks to pipes that socat relays to and from the device.
    // lrzsz's receivers discard their output queue as they exit, which on a tty can eat their
    // last acknowledgement; through pipes it is delivered.
    bool relayThroughPipes = false;
    std::filesystem::path outputFile;  // standard output (unless it is the line) and errors
    std::map<std::string, std::string> environment;  // added to the inherited one
};

// A child process that is killed (with its process group) when the object goes.
class Process {
  public:
    Process(const std::vector<std::string>& arguments, const ProcessOptions& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    bool started() const { return pid_ > 0; }
    // The exit status within the time, or nothing (the process is left running).
    std::optional<int> waitFor(std::chrono::milliseconds limit);
    // Asks the process to stop (SIGTERM), then kills it after grace.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    bool running();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// One transfer between our side and a peer: our side is started first, so that the peer's
// first start character is not stale when our sender looks for it. Answers our exit status, or
// -1 when it did not end within limit. The peer then has peerGrace to end (sx and sb may stay
// after a complete transfer, sz may leave before its "OO" has been read); both are stopped.
int runWithPeer(const std::vector<std::string>& ourCommand, const ProcessOptions& ourOptions,
                const std::vector<std::string>& peerCommand, const ProcessOptions& peerOptions,
                std::chrono::milliseconds limit, std::chrono::milliseconds peerGrace);

std::vector<uint8_t> randomBytes(std::size_t count, uint32_t seed);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
// Sets a file's modification time (seconds since 1970).
void setModificationTime(const std::filesystem::path& path, int64_t seconds);
int64_t modificationTime(const std::filesystem::path& path);

// Whether received equals original followed only by Xmodem fill (0x1A) up to a whole number
// of blocks (at most one further block of fill).
bool equalUpToFill(const std::vector<uint8_t>& original, const std::vector<uint8_t>& received,
                   std::size_t blockSize);

// The line filter relaying between endB of one pair and endA of another.
std::vector<std::string> lineFilterCommand(const PtyPair& near, const PtyPair& far,
                                           const std::vector<std::string>& impairments);

// The date test files carry: this year's, so that header dates take eleven octal digits, and
// even, as file stamps keep seconds in steps of two.
inline constexpr int64_t testFileDate = 1793534400;  // 1 November 2026 12:00:00

// What every transfer test works with: a sender's and a receiver's directory in a fresh
// temporary directory, test files of known contents and dates, and how each side is started.
class TransferPlaces {
  public:
    TransferPlaces();
    std::filesystem::path senderDir() const { return temp / "send"; }
    std::filesystem::path receiverDir() const { return temp / "receive"; }
    // zarnxfer on the line device with the rest of its arguments.
    static std::vector<std::string> zarnxfer(const std::string& device,
                                             std::vector<std::string> rest);
    // Our side in dir, its output kept in the named log.
    ProcessOptions ours(const std::filesystem::path& dir, const std::string& log) const;
    // A peer on the line device, its output kept in peer.log.
    ProcessOptions peerOn(const std::filesystem::path& dir, const std::string& device,
                          bool relayThroughPipes) const;
    // A file of random bytes in the sender's directory, dated testFileDate + 2 * seed.
    std::filesystem::path makeFile(const std::string& name, std::size_t size, uint32_t seed) const;

    TempDir temp;
};

}  // namespace interop
