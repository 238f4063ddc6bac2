// Zmodem transfers between zarnxfer and lrzsz's sz and rz over pty pairs, both directions:
// single files and batches of awkward sizes, crash recovery of a partly received file, and a
// noisy line through the line filter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/interop/interop_support.h"

using namespace interop;
using namespace std::chrono_literals;

namespace {

// Every wait for a program is bounded. Each hex header our side reads costs it up to three
// seconds of look-ahead, so an upload has a fixed cost of some fifteen seconds.
constexpr std::chrono::seconds transferLimit = 120s;
constexpr int64_t fileDate = testFileDate;

class ZmodemInterop : public ::testing::Test, protected TransferPlaces {
  protected:
    void SetUp() override {
        if (!haveProgram("socat") || !haveProgram("sz") || !haveProgram("rz")) {
            GTEST_SKIP() << "socat and lrzsz are needed";
        }
    }
    ProcessOptions ours(const std::filesystem::path& dir) const {
        return TransferPlaces::ours(dir, "ours.log");
    }
    ProcessOptions peer(const std::filesystem::path& dir, const std::string& device) const {
        return peerOn(dir, device, false);
    }
    std::vector<uint8_t> makeFile(const std::string& name, std::size_t size, uint32_t seed) {
        return readFile(TransferPlaces::makeFile(name, size, seed));
    }
    std::string logs() const {
        return "--- ours:\n" + readText(temp / "ours.log") + "--- peer:\n" +
               readText(temp / "peer.log");
    }

    // A transfer against the peer (runWithPeer).
    int run(const std::vector<std::string>& ourCommand, const ProcessOptions& ourOptions,
            const std::vector<std::string>& peerCommand, const ProcessOptions& peerOptions) {
        return runWithPeer(ourCommand, ourOptions, peerCommand, peerOptions, transferLimit, 5s);
    }
};

struct Sized {
    const char* name;  // as the sender has it
    std::size_t size;
};
const std::vector<Sized> awkwardSizes = {{"empty.bin", 0},
                                         {"one.bin", 1},
                                         {"k1023.bin", 1023},
                                         {"k1024.bin", 1024},
                                         {"k1025.bin", 1025}};

std::string upper(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

TEST_F(ZmodemInterop, DownloadsABatchOfAwkwardSizesFromSz) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    std::vector<std::string> sz = {"sz"};
    std::vector<std::vector<uint8_t>> originals;
    uint32_t seed = 1;
    for (const Sized& f : awkwardSizes) {
        originals.push_back(makeFile(f.name, f.size, seed++));
        sz.push_back(f.name);
    }
    const int exit = run(zarnxfer(line.endA(), {"receive", "Zmodem"}), ours(receiverDir()), sz,
                         peer(senderDir(), line.endB()));
    EXPECT_EQ(exit, 0) << logs();
    for (std::size_t i = 0; i < awkwardSizes.size(); ++i) {
        const auto got = receiverDir() / upper(awkwardSizes[i].name);
        ASSERT_TRUE(std::filesystem::exists(got)) << got << logs();
        EXPECT_EQ(readFile(got), originals[i]) << got;
    }
    // The sender's date comes with the file.
    EXPECT_EQ(modificationTime(receiverDir() / "K1025.BIN"), fileDate + 5 * 2);
}

TEST_F(ZmodemInterop, NamesThatHoldNoFileAreSkippedAndTheBatchGoesOn) {
    // Names that exist here as a directory, a link to a file elsewhere and a pipe: each is
    // answered with ZSKIP, and the file after them arrives.
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    std::filesystem::create_directory(receiverDir() / "SUBDIR");
    const auto elsewhere = temp.path() / "elsewhere.bin";
    writeFile(elsewhere, std::vector<uint8_t>(10, 'e'));
    std::filesystem::create_symlink(elsewhere, receiverDir() / "LINK.BIN");
    ASSERT_EQ(::mkfifo((receiverDir() / "FIFO").c_str(), 0600), 0);
    std::vector<std::string> sz = {"sz", "-y"};
    uint32_t seed = 3;
    for (const char* name : {"subdir", "link.bin", "fifo"}) {
        makeFile(name, 5000, seed++);
        sz.push_back(name);
    }
    const auto after = makeFile("after.bin", 30000, 11);
    sz.push_back("after.bin");
    run(zarnxfer(line.endA(), {"receive", "Zmodem"}), ours(receiverDir()), sz,
        peer(senderDir(), line.endB()));
    EXPECT_EQ(readFile(receiverDir() / "AFTER.BIN"), after) << logs();
    EXPECT_TRUE(std::filesystem::is_directory(receiverDir() / "SUBDIR"));
    EXPECT_TRUE(std::filesystem::is_symlink(receiverDir() / "LINK.BIN"));
    EXPECT_EQ(readFile(elsewhere), std::vector<uint8_t>(10, 'e'));
    EXPECT_TRUE(std::filesystem::is_fifo(receiverDir() / "FIFO"));
}

TEST_F(ZmodemInterop, DownloadsAFileOfSomeMegabytes) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const auto original = makeFile("big.bin", 3 * 1024 * 1024 + 17, 9);
    const int exit = run(zarnxfer(line.endA(), {"receive", "Zmodem"}), ours(receiverDir()),
                         {"sz", "big.bin"}, peer(senderDir(), line.endB()));
    EXPECT_EQ(exit, 0) << logs();
    EXPECT_EQ(readFile(receiverDir() / "BIG.BIN"), original);
}

// A sender that ends the session in the middle of a file (ZFIN where ZEOF belongs): the batch
// ends cleanly, but the file and the run are reported as not complete, in the result line
// and in the exit status alike.
TEST_F(ZmodemInterop, ASessionEndedMidFileIsReportedIncomplete) {
    if (!haveProgram("python3")) GTEST_SKIP() << "python3 is needed";
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const std::string sender =
        std::string(ZARN_SOURCE_DIRECTORY) + "/tests/interop/zmodem_midfile_sender.py";
    const int exit = run(zarnxfer(line.endA(), {"receive", "Zmodem"}), ours(receiverDir()),
                         {"python3", sender}, peer(senderDir(), line.endB()));
    const std::string output = readText(temp / "ours.log");
    EXPECT_EQ(exit, 1) << logs();
    EXPECT_NE(output.find("file: receive failed MIDFIN.BIN"), std::string::npos) << output;
    EXPECT_EQ(output.find("completed"), std::string::npos) << output;
    EXPECT_NE(output.find("result: incomplete (0 of 1 files)"), std::string::npos) << output;
}

TEST_F(ZmodemInterop, UploadsABatchOfAwkwardSizesToRz) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    std::vector<std::string> command = {"send", "Zmodem"};
    std::vector<std::vector<uint8_t>> originals;
    uint32_t seed = 21;
    for (const Sized& f : awkwardSizes) {
        originals.push_back(makeFile(f.name, f.size, seed++));
        command.push_back(f.name);
    }
    // rz is started first here: the upload opens with "rz" and ZRQINIT, which a waiting rz
    // answers.
    Process receiver({"rz"}, peer(receiverDir(), line.endB()));
    std::this_thread::sleep_for(300ms);
    Process sender(zarnxfer(line.endA(), command), ours(senderDir()));
    const std::optional<int> exit = sender.waitFor(transferLimit);
    receiver.waitFor(5s);
    receiver.stop();
    EXPECT_EQ(exit.value_or(-1), 0) << logs();
    for (std::size_t i = 0; i < awkwardSizes.size(); ++i) {
        const auto got = receiverDir() / awkwardSizes[i].name;  // rz keeps the name we sent
        ASSERT_TRUE(std::filesystem::exists(got)) << got << logs();
        EXPECT_EQ(readFile(got), originals[i]) << got;
    }
}

TEST_F(ZmodemInterop, UploadsAFileWhosePathHoldsABlankAndAPlus) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    // Names DOS cannot hold: the file is reached through its alias, and the name sent is that
    // alias in lower case.
    std::filesystem::create_directories(senderDir() / "c++ sources");
    const auto original = randomBytes(5000, 81);
    writeFile(senderDir() / "c++ sources" / "my notes.txt", original);
    Process receiver({"rz"}, peer(receiverDir(), line.endB()));
    std::this_thread::sleep_for(300ms);
    Process sender(zarnxfer(line.endA(), {"send", "Zmodem", "c++ sources/my notes.txt"}),
                   ours(senderDir()));
    const std::optional<int> exit = sender.waitFor(transferLimit);
    receiver.waitFor(5s);
    receiver.stop();
    EXPECT_EQ(exit.value_or(-1), 0) << logs();
    std::vector<std::filesystem::path> arrived;
    for (const auto& entry : std::filesystem::directory_iterator(receiverDir()))
        arrived.push_back(entry.path());
    ASSERT_EQ(arrived.size(), 1u) << logs();
    EXPECT_EQ(arrived[0].extension(), ".txt");
    EXPECT_EQ(readFile(arrived[0]), original);
}

// One file alone, of every size class around the 1024-byte window and the 256- and 512-byte
// subpackets after a reposition: rz answers the start twice, so the first file is asked for
// twice and the second request meets the data near its end.
class ZmodemSingleUpload : public ZmodemInterop,
                           public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ZmodemSingleUpload, ArrivesWhole) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const std::size_t size = GetParam();
    const auto original = makeFile("single.bin", size, static_cast<uint32_t>(size));
    Process receiver({"rz"}, peer(receiverDir(), line.endB()));
    std::this_thread::sleep_for(300ms);
    Process sender(zarnxfer(line.endA(), {"send", "Zmodem", "single.bin"}), ours(senderDir()));
    const std::optional<int> exit = sender.waitFor(transferLimit);
    receiver.waitFor(5s);
    receiver.stop();
    EXPECT_EQ(exit.value_or(-1), 0) << logs();
    EXPECT_EQ(readFile(receiverDir() / "single.bin"), original) << logs();
}

INSTANTIATE_TEST_SUITE_P(EverySizeClass, ZmodemSingleUpload,
                         ::testing::Values(1, 100, 256, 513, 700, 800, 900, 1000, 1023, 1024, 1025,
                                           2000, 2049),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "bytes" + std::to_string(info.param);
                         });

TEST_F(ZmodemInterop, UploadsAFileOfSomeMegabytes) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const auto original = makeFile("big.bin", 3 * 1024 * 1024 + 5, 33);
    Process receiver({"rz"}, peer(receiverDir(), line.endB()));
    std::this_thread::sleep_for(300ms);
    Process sender(zarnxfer(line.endA(), {"send", "Zmodem", "big.bin"}), ours(senderDir()));
    const std::optional<int> exit = sender.waitFor(transferLimit);
    receiver.waitFor(5s);
    receiver.stop();
    EXPECT_EQ(exit.value_or(-1), 0) << logs();
    EXPECT_EQ(readFile(receiverDir() / "big.bin"), original);
}

// A partial copy whose bytes differ from the sender's in one place shows that the transfer
// resumed behind it instead of starting again: that byte survives, everything after the copy
// is the sender's.
std::vector<uint8_t> partialWithMark(const std::vector<uint8_t>& original, std::size_t length) {
    std::vector<uint8_t> partial(original.begin(), original.begin() + length);
    partial[length / 2] ^= 0xFF;
    return partial;
}

TEST_F(ZmodemInterop, DownloadResumesOnlyBehindAFaithfulPartialCopy) {
    // sz --resume asks for recovery and leaves the management option 0 (protect): a file that
    // ends whole was resumed, since it could not have been written anew. A copy whose bytes
    // differ from the sender's is not the start of its file and is left as it is.
    const auto original = makeFile("resume.bin", 600000, 41);
    struct Case {
        const char* name;
        std::vector<uint8_t> local;
        std::vector<uint8_t> expected;
        int exit;
    };
    const std::vector<uint8_t> prefix(original.begin(), original.begin() + 250000);
    const std::vector<uint8_t> marked = partialWithMark(original, 250000);
    for (const Case& c : {Case{"faithful prefix", prefix, original, 0},
                          Case{"different bytes", marked, marked, 1}}) {
        SCOPED_TRACE(c.name);
        PtyPair line(temp.path());
        ASSERT_TRUE(line.ok());
        writeFile(receiverDir() / "RESUME.BIN", c.local);
        const int exit = run(zarnxfer(line.endA(), {"receive", "Zmodem"}), ours(receiverDir()),
                             {"sz", "--resume", "resume.bin"}, peer(senderDir(), line.endB()));
        EXPECT_EQ(exit, c.exit) << logs();
        EXPECT_EQ(readFile(receiverDir() / "RESUME.BIN"), c.expected);
    }
}

TEST_F(ZmodemInterop, UploadResumesWhereRzsCopyEnds) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const auto original = makeFile("resume.bin", 600000, 43);
    const auto partial = partialWithMark(original, 300000);
    writeFile(receiverDir() / "resume.bin", partial);
    Process receiver({"rz", "--resume"}, peer(receiverDir(), line.endB()));
    std::this_thread::sleep_for(300ms);
    Process sender(zarnxfer(line.endA(), {"send", "Zmodem", "resume.bin"}), ours(senderDir()));
    const std::optional<int> exit = sender.waitFor(transferLimit);
    receiver.waitFor(5s);
    receiver.stop();
    EXPECT_EQ(exit.value_or(-1), 0) << logs();
    std::vector<uint8_t> expected = partial;
    expected.insert(expected.end(), original.begin() + partial.size(), original.end());
    EXPECT_EQ(readFile(receiverDir() / "resume.bin"), expected);
}

// Through the line filter: our side on one pair, the peer on the other.
class ZmodemFilteredInterop : public ZmodemInterop {
  protected:
    int runFiltered(const std::vector<std::string>& impairments,
                    const std::vector<std::string>& ourCommand, const std::filesystem::path& ourDir,
                    const std::vector<std::string>& peerCommand,
                    const std::filesystem::path& peerDir, bool peerFirst) {
        PtyPair near(temp.path(), "near");
        PtyPair far(temp.path(), "far");
        if (!near.ok() || !far.ok()) return -2;
        ProcessOptions filterOptions;
        filterOptions.workingDirectory = temp.path();
        filterOptions.outputFile = temp / "filter.log";
        Process filter(lineFilterCommand(near, far, impairments), filterOptions);
        std::this_thread::sleep_for(200ms);
        std::vector<std::string> command = {zarnxferPath(), "--line", near.endA()};
        command.insert(command.end(), ourCommand.begin(), ourCommand.end());
        std::optional<Process> other;
        if (peerFirst) {
            other.emplace(peerCommand, peer(peerDir, far.endB()));
            std::this_thread::sleep_for(300ms);
        }
        Process our(command, ours(ourDir));
        if (!peerFirst) {
            std::this_thread::sleep_for(300ms);
            other.emplace(peerCommand, peer(peerDir, far.endB()));
        }
        const std::optional<int> status = our.waitFor(transferLimit);
        other->waitFor(5s);
        other->stop();
        filter.stop();
        return status.value_or(-1);
    }
};

TEST_F(ZmodemFilteredInterop, NoisyDownloadRecoversWithRepositions) {
    const auto original = makeFile("noisy.bin", 300000, 51);
    // Bytes from sz to us are hit now and then; our requests get through clean.
    const int exit =
        runFiltered({"--corrupt", "0.00005", "--after", "2000", "--direction", "ba", "--seed", "7"},
                    {"receive", "Zmodem"}, receiverDir(), {"sz", "noisy.bin"}, senderDir(), false);
    EXPECT_EQ(exit, 0) << logs();
    EXPECT_EQ(readFile(receiverDir() / "NOISY.BIN"), original) << logs();
}

TEST_F(ZmodemFilteredInterop, NoisyUploadRecoversWithRepositions) {
    const auto original = makeFile("noisy.bin", 200000, 53);
    const int exit =
        runFiltered({"--corrupt", "0.00001", "--after", "2000", "--direction", "ab", "--seed", "5"},
                    {"send", "Zmodem", "noisy.bin"}, senderDir(), {"rz"}, receiverDir(), true);
    EXPECT_EQ(exit, 0) << logs();
    EXPECT_EQ(readFile(receiverDir() / "noisy.bin"), original) << logs();
}

}  // namespace
