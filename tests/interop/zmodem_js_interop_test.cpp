// Zmodem against a second implementation, the npm package zmodem.js (a strict one: it sends
// ZSINIT and takes any header it did not expect for an error), both ways; and a Zmodem peer
// that falls silent in the middle of a file, which must end our side within a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/interop/interop_support.h"

using namespace interop;
using namespace std::chrono_literals;

namespace {

// Bounds the wait for our own program in both batch tests; the peer's 10 s are counted only after
// that wait is over.
constexpr auto transferLimit = 120s;

// Installs zmodem.js in the build tree (once); answers the directory that holds it, or nothing
// when npm is missing (the test is then skipped).
std::optional<std::string> zmodemJsModules() {
    const std::string directory = ZARN_NPM_DIRECTORY;
    const std::string command = std::string("sh '") + ZARN_SOURCE_DIRECTORY +
                                "/tests/interop/install_zmodem_js.sh' '" + directory + "'";
    const int status = std::system(command.c_str());
    // std::system answers a wait status, not an exit code, so WIFEXITED must hold before
    // WEXITSTATUS means anything. Code 77 becomes nullopt, hence a skip; any other nonzero code
    // counts as a failure below.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    // EXPECT, because ASSERT returns without a value and would not compile in this function. The
    // failure is recorded, yet the path is still returned and the test body still runs.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "installing zmodem.js failed";
    return directory + "/node_modules";
}

// Each test gets a new fixture object, and with it its own TransferPlaces. A skip in SetUp keeps
// the test body from running, so a body can rely on modules_ being set.
class ZmodemJsInterop : public ::testing::Test, protected TransferPlaces {
  protected:
    void SetUp() override {
        if (!haveProgram("socat")) GTEST_SKIP() << "socat is needed";
        const auto modules = zmodemJsModules();
        if (!modules) GTEST_SKIP() << "node and npm are needed";
        modules_ = *modules;
    }
    std::vector<std::string> peer(const std::string& mode, std::vector<std::string> files) {
        std::vector<std::string> command = {
            "node", std::string(ZARN_SOURCE_DIRECTORY) + "/tests/interop/zmodem_js_peer.js", mode};
        command.insert(command.end(), files.begin(), files.end());
        return command;
    }
    // The peer takes end B of the line and our program end A. NODE_PATH tells node where to look
    // for the package, which is not installed beside the peer script.
    ProcessOptions peerOptions(const std::filesystem::path& dir, const PtyPair& line) const {
        ProcessOptions o = peerOn(dir, line.endB(), true);
        o.environment["NODE_PATH"] = modules_;
        return o;
    }
    // Streamed after an assertion, this is evaluated only when the assertion fails, so the logs
    // are read at that moment.
    std::string logs() const {
        return "--- ours:\n" + readText(temp / "ours.log") + "--- peer:\n" +
               readText(temp / "peer.log");
    }

    std::string modules_;
};

TEST_F(ZmodemJsInterop, DownloadsABatchFromZmodemJs) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const auto big = readFile(makeFile("big.bin", 300000, 71));
    const auto small = readFile(makeFile("small.bin", 1025, 72));
    Process our(zarnxfer(line.endA(), {"receive", "Zmodem"}), ours(receiverDir(), "ours.log"));
    // Gives the receiver time to start before the sender does; the upload test gives the peer the
    // same head start.
    std::this_thread::sleep_for(300ms);
    Process other(peer("send", {"big.bin", "small.bin"}), peerOptions(senderDir(), line));
    const std::optional<int> exit = our.waitFor(transferLimit);
    // Both waits come before the first assertion, so a failure message can show the logs of both
    // sides.
    const std::optional<int> peerExit = other.waitFor(10s);
    ASSERT_TRUE(exit.has_value()) << logs();
    EXPECT_EQ(*exit, 0) << logs();
    EXPECT_EQ(peerExit.value_or(-1), 0) << logs();
    // Our receiver is expected to store the names in upper case; zmodem.js keeps them as sent, so
    // the upload test looks for "big.bin".
    EXPECT_EQ(readFile(receiverDir() / "BIG.BIN"), big);
    EXPECT_EQ(readFile(receiverDir() / "SMALL.BIN"), small);
}

TEST_F(ZmodemJsInterop, UploadsABatchToZmodemJs) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const auto big = readFile(makeFile("big.bin", 300000, 73));
    const auto empty = readFile(makeFile("empty.bin", 0, 74));
    Process other(peer("receive", {}), peerOptions(receiverDir(), line));
    std::this_thread::sleep_for(300ms);
    Process our(zarnxfer(line.endA(), {"send", "Zmodem", "big.bin", "empty.bin"}),
                ours(senderDir(), "ours.log"));
    const std::optional<int> exit = our.waitFor(transferLimit);
    const std::optional<int> peerExit = other.waitFor(10s);
    ASSERT_TRUE(exit.has_value()) << logs();
    EXPECT_EQ(*exit, 0) << logs();
    EXPECT_EQ(peerExit.value_or(-1), 0) << logs();
    EXPECT_EQ(readFile(receiverDir() / "big.bin"), big);
    // Checked apart from the contents, since a comparison with zero bytes might not tell a missing
    // file from an empty one.
    ASSERT_TRUE(std::filesystem::exists(receiverDir() / "empty.bin")) << logs();
    EXPECT_EQ(readFile(receiverDir() / "empty.bin"), empty);
}

// The line from sz goes dead after 100,000 bytes: our receiver repositions while the retries
// last, but no longer than the silence bound.
TEST(ZmodemSilentPeer, EndsTheReceiveWithinAMinute) {
    if (!haveProgram("socat") || !haveProgram("sz")) GTEST_SKIP() << "socat and lrzsz are needed";
    TransferPlaces places;
    places.makeFile("dead.bin", 400000, 75);
    // Two lines with the filter between them: our program on near's end A, sz on far's end B. The
    // 400,000-byte file is four times the cut, so silence falls well inside it.
    PtyPair near(places.temp.path(), "near");
    PtyPair far(places.temp.path(), "far");
    ASSERT_TRUE(near.ok() && far.ok());
    ProcessOptions filterOptions;
    filterOptions.workingDirectory = places.temp.path();
    filterOptions.outputFile = places.temp / "filter.log";
    Process filter(lineFilterCommand(near, far, {"--dead-after", "100000", "--direction", "ba"}),
                   filterOptions);
    std::this_thread::sleep_for(200ms);
    // Started before our program, so the 60 s also cover its start, the 300 ms pause and the bytes
    // that still arrive, not the silence alone.
    const auto started = std::chrono::steady_clock::now();
    Process our(TransferPlaces::zarnxfer(near.endA(), {"receive", "Zmodem"}),
                places.ours(places.receiverDir(), "ours.log"));
    std::this_thread::sleep_for(300ms);
    Process other({"sz", "dead.bin"}, places.peerOn(places.senderDir(), far.endB(), false));
    // Longer than the bound checked below: an end after 65 s still yields an exit code and fails
    // on the time, while a hang is reported as such.
    const std::optional<int> exit = our.waitFor(70s);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(exit.has_value()) << "still waiting after 70 s\n"
                                  << readText(places.temp / "ours.log");
    EXPECT_NE(*exit, 0);
    EXPECT_LT(took, 60s) << readText(places.temp / "ours.log");
}

}  // namespace
