// Batches longer than the 200 slots the transfer list starts with, sent and received whole by
// Zmodem against lrzsz: every file arrives byte-exact, and the tool's exit status and result
// line agree. (Ymodem takes the same list; lrzsz's sb and rb spend about two seconds on every
// file of a batch, which makes a batch of this length a matter of minutes.)
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/interop/interop_support.h"

using namespace interop;
using namespace std::chrono_literals;

namespace {

constexpr int batchLength = 250;
constexpr auto transferLimit = 120s;

struct BatchCase {
    const char* protocol;
    const char* peerSender;
    const char* peerReceiver;
    bool relayThroughPipes;  // rb discards its last acknowledgement on a tty
};

void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.protocol;
}

class LongBatch : public ::testing::TestWithParam<BatchCase>, protected TransferPlaces {
  protected:
    void SetUp() override {
        if (!haveProgram("socat") || !haveProgram(GetParam().peerSender) ||
            !haveProgram(GetParam().peerReceiver)) {
            GTEST_SKIP() << "socat and lrzsz are needed";
        }
    }
    // The batch in the sender's directory: names and their contents, of sizes around the
    // block sizes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> makeBatch() const {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> batch;
        for (int i = 1; i <= batchLength; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.bin", i);
            const std::size_t size = static_cast<std::size_t>((i * 389) % 2600);
            batch.emplace_back(name, readFile(makeFile(name, size, static_cast<uint32_t>(i))));
        }
        return batch;
    }
    std::string logs() const {
        return "--- ours:\n" + readText(temp / "ours.log") + "--- peer:\n" +
               readText(temp / "peer.log");
    }
    void expectArrived(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& batch,
                       bool upperCaseNames) const {
        int missing = 0;
        for (const auto& [name, bytes] : batch) {
            std::string got = name;
            if (upperCaseNames) {
                for (char& c : got) c = static_cast<char>(std::toupper(c));
            }
            const auto path = receiverDir() / got;
            if (!std::filesystem::exists(path)) {
                ++missing;
                continue;
            }
            EXPECT_EQ(readFile(path), bytes) << path;
        }
        EXPECT_EQ(missing, 0) << logs();
        EXPECT_NE(readText(temp / "ours.log").find("result: completed"), std::string::npos)
            << logs();
    }
};

TEST_P(LongBatch, UploadArrivesWhole) {
    const BatchCase& c = GetParam();
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const auto batch = makeBatch();
    std::vector<std::string> command = {"send", c.protocol};
    for (const auto& file : batch) command.push_back(file.first);
    // The receiver waits first: a Zmodem upload opens with ZRQINIT, which a waiting rz
    // answers, and rb keeps asking until the sender starts.
    Process receiver({c.peerReceiver}, peerOn(receiverDir(), line.endB(), c.relayThroughPipes));
    std::this_thread::sleep_for(300ms);
    Process sender(zarnxfer(line.endA(), command), ours(senderDir(), "ours.log"));
    const std::optional<int> exit = sender.waitFor(transferLimit);
    receiver.waitFor(5s);
    receiver.stop();
    EXPECT_EQ(exit.value_or(-1), 0) << logs();
    expectArrived(batch, false);
}

TEST_P(LongBatch, DownloadArrivesWhole) {
    const BatchCase& c = GetParam();
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const auto batch = makeBatch();
    std::vector<std::string> command = {c.peerSender};
    for (const auto& file : batch) command.push_back(file.first);
    Process receiver(zarnxfer(line.endA(), {"receive", c.protocol}),
                     ours(receiverDir(), "ours.log"));
    std::this_thread::sleep_for(300ms);
    Process sender(command, peerOn(senderDir(), line.endB(), c.relayThroughPipes));
    const std::optional<int> exit = receiver.waitFor(transferLimit);
    sender.waitFor(5s);
    sender.stop();
    EXPECT_EQ(exit.value_or(-1), 0) << logs();
    expectArrived(batch, true);
}

INSTANTIATE_TEST_SUITE_P(BatchProtocols, LongBatch,
                         ::testing::Values(BatchCase{"Zmodem", "sz", "rz", false}));

}  // namespace
