// Transfers through the line filter against lrzsz when the line misbehaves: a line that stops
// for 20 seconds in the middle of a file and then goes on, a line that loses one byte in 10,000
// on the way from the sender, and a line that drops, damages and adds bytes, on which a stop
// signal must end the upload at once. Each wait is bounded, so that
// a hang fails the test; how fast a transfer is belongs to bench/transfer_bench.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/interop/interop_support.h"

using namespace interop;
using namespace std::chrono_literals;

namespace {

class LineFaults : public ::testing::Test, protected TransferPlaces {
  protected:
    void SetUp() override {
        if (!haveProgram("socat") || !haveProgram("sx") || !haveProgram("rb")) {
            GTEST_SKIP() << "socat and lrzsz are needed";
        }
    }
    std::string logs() const {
        return "--- ours:\n" + readText(temp / "ours.log") + "--- peer:\n" +
               readText(temp / "peer.log");
    }
};

TEST_F(LineFaults, XmodemDownloadGoesOnAfterTheLineStallsMidFile) {
    PtyPair near(temp.path(), "near");
    PtyPair far(temp.path(), "far");
    ASSERT_TRUE(near.ok() && far.ok());
    const auto original = readFile(makeFile("stall.bin", 200000, 91));
    ProcessOptions filterOptions;
    filterOptions.workingDirectory = temp.path();
    filterOptions.outputFile = temp / "filter.log";
    // The bytes from sx stop after 100,000 for 20 s; nothing is lost.
    Process filter(
        lineFilterCommand(near, far,
                          {"--stall-at", "100000", "--stall-ms", "20000", "--direction", "ba"}),
        filterOptions);
    std::this_thread::sleep_for(200ms);
    Process our(zarnxfer(near.endA(), {"receive", "Xmodem-1K", "got.bin"}),
                ours(receiverDir(), "ours.log"));
    std::this_thread::sleep_for(300ms);
    Process other({"sx", "-k", "stall.bin"}, peerOn(senderDir(), far.endB(), true));
    const std::optional<int> exit = our.waitFor(90s);
    ASSERT_TRUE(exit.has_value()) << "still waiting after 90 s\n" << logs();
    EXPECT_EQ(*exit, 0) << logs();
    EXPECT_TRUE(equalUpToFill(original, readFile(receiverDir() / "GOT.BIN"), 1024)) << logs();
}

TEST_F(LineFaults, DownloadsComeWholeThroughALineThatLosesBytes) {
    struct Case {
        const char* protocol;
        std::vector<std::string> sender;
    };
    const Case cases[] = {{"Ymodem", {"sb", "-k", "lossy.bin"}},
                          {"Xmodem-1K", {"sx", "-k", "lossy.bin"}}};
    const auto original = readFile(makeFile("lossy.bin", 300000, 93));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        PtyPair near(temp.path(), std::string("near-") + c.protocol);
        PtyPair far(temp.path(), std::string("far-") + c.protocol);
        ASSERT_TRUE(near.ok() && far.ok());
        std::filesystem::remove_all(receiverDir());
        std::filesystem::create_directories(receiverDir());
        ProcessOptions filterOptions;
        filterOptions.workingDirectory = temp.path();
        filterOptions.outputFile = temp / "filter.log";
        // About 30 bytes of the file, block starts and ends among them, never arrive.
        Process filter(lineFilterCommand(near, far,
                                         {"--drop", "0.0001", "--after", "2000", "--direction",
                                          "ba", "--seed", "5"}),
                       filterOptions);
        std::this_thread::sleep_for(200ms);
        const bool batch = std::string(c.protocol) == "Ymodem";
        std::vector<std::string> receive = {"receive", c.protocol};
        if (!batch) receive.push_back("lossy.bin");
        Process our(zarnxfer(near.endA(), receive), ours(receiverDir(), "ours.log"));
        std::this_thread::sleep_for(300ms);
        Process other(c.sender, peerOn(senderDir(), far.endB(), true));
        // A generous bound: the transfer takes seconds; only a hang or a wait of seconds for
        // each lost byte comes near it.
        const std::optional<int> exit = our.waitFor(120s);
        ASSERT_TRUE(exit.has_value()) << "still waiting after 120 s\n" << logs();
        EXPECT_EQ(*exit, 0) << logs();
        const auto received = readFile(receiverDir() / "LOSSY.BIN");
        if (batch) {
            EXPECT_EQ(received, original) << logs();
        } else {
            EXPECT_TRUE(equalUpToFill(original, received, 1024)) << logs();
        }
    }
}

TEST_F(LineFaults, StopSignalEndsAYmodemUploadOnAHostileLineAtOnce) {
    PtyPair near(temp.path(), "near");
    PtyPair far(temp.path(), "far");
    ASSERT_TRUE(near.ok() && far.ok());
    makeFile("noisy.bin", 300000, 92);
    ProcessOptions filterOptions;
    filterOptions.workingDirectory = temp.path();
    filterOptions.outputFile = temp / "filter.log";
    Process filter(lineFilterCommand(near, far,
                                     {"--drop", "0.001", "--corrupt", "0.001", "--insert", "0.001",
                                      "--after", "2000", "--seed", "3"}),
                   filterOptions);
    std::this_thread::sleep_for(200ms);
    Process other({"rb"}, peerOn(receiverDir(), far.endB(), true));
    std::this_thread::sleep_for(300ms);
    Process our(zarnxfer(near.endA(), {"send", "Ymodem", "noisy.bin"}),
                ours(senderDir(), "ours.log"));
    std::this_thread::sleep_for(8s);
    ASSERT_TRUE(our.running()) << "the upload ended before the signal\n" << logs();
    const auto asked = std::chrono::steady_clock::now();
    our.stop(10s);  // SIGTERM, and SIGKILL only after 10 s
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, 5s) << "the stop signal was not heard at once\n" << logs();
    EXPECT_FALSE(our.running());
}

}  // namespace
