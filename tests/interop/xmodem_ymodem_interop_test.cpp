// Xmodem and Ymodem transfers between zarnxfer and lrzsz's sx/rx/sb/rb over pty pairs, both
// directions, and between two zarnxfer processes; and Xmodem over a noisy and a dead line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/interop/interop_support.h"

using namespace interop;
using namespace std::chrono_literals;

namespace {

// Every wait for a program is bounded; the transfers themselves take seconds.
constexpr auto transferLimit = 60s;

// Fixture for the tests below. TransferPlaces supplies the temporary directory with a sender's and
// a receiver's directory inside it, so the two programs of a transfer never share a working
// directory and a file can reach the receiver's side only over the line.
class XYInterop : public ::testing::Test, protected TransferPlaces {
  protected:
    void SetUp() override {
        if (!haveProgram("socat") || !haveProgram("sx") || !haveProgram("rb")) {
            // A skip in SetUp also keeps the test body from running, so a machine without these
            // programs reports skipped tests and no failures. This holds for the tests between two
            // zarnxfer processes too.
            GTEST_SKIP() << "socat and lrzsz are needed";
        }
    }
    // lrzsz's receivers discard their output queue as they exit, which on a pty can eat their
    // last acknowledgement: they talk through pipes that socat relays to the line.
    ProcessOptions peer(const std::filesystem::path& dir, const std::string& device) const {
        return peerOn(dir, device, true);
    }
    std::string log(const std::string& name) const { return readText(temp / name); }
};

// A transfer against the peer (runWithPeer), which may stay a while after a complete one.
int run(const std::vector<std::string>& ourCommand, const ProcessOptions& ourOptions,
        const std::vector<std::string>& peerCommand, const ProcessOptions& peerOptions,
        std::chrono::seconds limit = transferLimit) {
    return runWithPeer(ourCommand, ourOptions, peerCommand, peerOptions, limit, 3s);
}

// One Xmodem variant. The protocol goes to zarnxfer and peerOptions to the lrzsz program;
// blockSize reaches neither, it only tells the comparison how much fill to allow and helps to name
// the test.
struct XmodemCase {
    const char* protocol;
    std::vector<std::string> peerOptions;
    std::size_t blockSize;
    std::size_t fileSize;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The text need not
// be unique: two of the sending cases both print as "Xmodem/128", and the suite's name generator
// tells them apart.
void PrintTo(const XmodemCase& c, std::ostream* os) {
    *os << c.protocol << "/" << c.blockSize;
}

// XYInterop already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class XmodemSend : public XYInterop, public ::testing::WithParamInterface<XmodemCase> {};

TEST_P(XmodemSend, RxReceivesTheFile) {
    const XmodemCase& c = GetParam();
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const auto source = makeFile("data.bin", c.fileSize, 7);
    std::vector<std::string> rx = {"rx", "-b"};
    rx.insert(rx.end(), c.peerOptions.begin(), c.peerOptions.end());
    // Xmodem carries no file name, so rx has to be told what to call the file.
    rx.push_back("got.bin");
    const int exit = run(zarnxfer(line.endA(), {"send", c.protocol, source.string()}),
                         ours(senderDir(), "ours.log"), rx, peer(receiverDir(), line.endB()));
    EXPECT_EQ(exit, 0) << log("ours.log");
    // Xmodem carries no length either: the last block arrives filled up to its full size, so the
    // copy may be longer than the source by less than one block.
    EXPECT_TRUE(equalUpToFill(readFile(source), readFile(receiverDir() / "got.bin"), c.blockSize))
        << log("ours.log");
}

// 5000 bytes need 40 blocks of 128 (5120), which leaves 120 bytes of fill; 4096 bytes are exactly
// 32 blocks and leave none; 20000 bytes need 20 blocks of 1024 (20480) and leave 480.
INSTANTIATE_TEST_SUITE_P(Variants, XmodemSend,
                         ::testing::Values(XmodemCase{"Xmodem", {}, 128, 5000},
                                           XmodemCase{"Xmodem", {"-c"}, 128, 4096},
                                           XmodemCase{"Xmodem-1K", {"-c"}, 1024, 20000}),
                         [](const auto& info) {
                             // The block size is tested first because the 1K case has "-c" as well
                             // and would otherwise be named "Crc" a second time; names within a
                             // suite must be unique.
                             return std::string(info.param.blockSize == 1024     ? "OneK"
                                                : info.param.peerOptions.empty() ? "Checksum"
                                                                                 : "Crc");
                         });

class XmodemReceive : public XYInterop, public ::testing::WithParamInterface<XmodemCase> {};

TEST_P(XmodemReceive, FileFromSxArrives) {
    const XmodemCase& c = GetParam();
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const auto source = makeFile("data.bin", c.fileSize, 11);
    std::vector<std::string> sx = {"sx", "-b"};
    sx.insert(sx.end(), c.peerOptions.begin(), c.peerOptions.end());
    sx.push_back("data.bin");
    // The name is given on our side for the same reason as rx's: sx sends data blocks and nothing
    // about the file.
    const int exit = run(zarnxfer(line.endA(), {"receive", c.protocol, "got.bin"}),
                         ours(receiverDir(), "ours.log"), sx, peer(senderDir(), line.endB()));
    EXPECT_EQ(exit, 0) << log("ours.log");
    // Received names are upper case.
    EXPECT_TRUE(equalUpToFill(readFile(source), readFile(receiverDir() / "GOT.BIN"), c.blockSize))
        << log("ours.log");
}

// In Xmodem the receiver's start character chooses between checksum and CRC, so those two cases
// differ in our protocol and not in sx's options. The block length is the sender's choice, hence
// "-k" for sx in the third.
INSTANTIATE_TEST_SUITE_P(Variants, XmodemReceive,
                         ::testing::Values(XmodemCase{"Xmodem", {}, 128, 3000},
                                           XmodemCase{"Xmodem-crc", {}, 128, 6000},
                                           XmodemCase{"Xmodem-1K", {"-k"}, 1024, 20000}),
                         [](const auto& info) {
                             // The options cannot separate the first two cases here, since both
                             // are empty; the protocol does.
                             return std::string(info.param.blockSize == 1024 ? "OneK"
                                                : std::string(info.param.protocol) == "Xmodem"
                                                    ? "Checksum"
                                                    : "Crc");
                         });

// Ymodem sends name, length and date ahead of the data, so the fill can be cut off and the files
// are compared byte for byte. Of the three sizes, 1024 fills its block exactly, while 3000 and
// 7001 come out right only if the length is honoured.
TEST_F(XYInterop, YmodemBatchToRbKeepsNamesLengthsAndDates) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"first.bin", 3000}, {"second.dat", 1024}, {"third.txt", 7001}};
    std::vector<std::string> command = {"send", "Ymodem"};
    uint32_t seed = 1;
    // A different seed for each file gives each its own contents, so data stored under the wrong
    // name would show.
    for (const auto& [name, size] : files) command.push_back(makeFile(name, size, seed++).string());
    const int exit = run(zarnxfer(line.endA(), command), ours(senderDir(), "ours.log"),
                         {"rb", "-b"}, peer(receiverDir(), line.endB()));
    EXPECT_EQ(exit, 0) << log("ours.log");
    for (const auto& [name, size] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(receiverDir() / name), readFile(senderDir() / name));
        EXPECT_EQ(modificationTime(receiverDir() / name), modificationTime(senderDir() / name));
    }
}

// The parameter is the protocol zarnxfer receives with; sb's command is the same for both values.
class YmodemFromSb : public XYInterop, public ::testing::WithParamInterface<const char*> {};

TEST_P(YmodemFromSb, BatchArrivesWithNamesLengthsAndDates) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"alpha.bin", 2500}, {"beta.dat", 2048}, {"gamma.txt", 9000}};
    std::vector<std::string> sb = {"sb", "-b", "-k"};
    uint32_t seed = 5;
    for (const auto& [name, size] : files) {
        makeFile(name, size, seed++);
        sb.push_back(name);
    }
    const int exit = run(zarnxfer(line.endA(), {"receive", GetParam()}),
                         ours(receiverDir(), "ours.log"), sb, peer(senderDir(), line.endB()));
    EXPECT_EQ(exit, 0) << log("ours.log");
    for (const auto& [name, size] : files) {
        // zarnxfer stores received names in upper case, so "alpha.bin" is looked for as
        // "ALPHA.BIN" while the sender's copy keeps its own name.
        std::string upper = name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        SCOPED_TRACE(upper);
        EXPECT_EQ(readFile(receiverDir() / upper), readFile(senderDir() / name));
        EXPECT_EQ(modificationTime(receiverDir() / upper), modificationTime(senderDir() / name));
    }
}

// The lower-case names sb offers become SUBDIR, LINK.BIN and FIFO here, and each meets something
// that is not a regular file. The file sent last shows that the batch survived all three.
TEST_P(YmodemFromSb, NamesThatHoldNoFileAreTakenAndDroppedAndTheBatchGoesOn) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    std::filesystem::create_directory(receiverDir() / "SUBDIR");
    // The link's target lies outside the receiver's directory; a receiver that wrote through the
    // link would change these ten bytes.
    const auto elsewhere = temp.path() / "elsewhere.bin";
    writeFile(elsewhere, std::vector<uint8_t>(10, 'e'));
    std::filesystem::create_symlink(elsewhere, receiverDir() / "LINK.BIN");
    // Opening a pipe for writing normally blocks until a reader comes, and none does here, so a
    // receiver that simply opened it would hang.
    ASSERT_EQ(::mkfifo((receiverDir() / "FIFO").c_str(), 0600), 0);
    std::vector<std::string> sb = {"sb", "-b", "-k"};
    uint32_t seed = 3;
    for (const char* name : {"subdir", "link.bin", "fifo"}) {
        makeFile(name, 5000, seed++);
        sb.push_back(name);
    }
    makeFile("after.bin", 9000, 11);
    sb.push_back("after.bin");
    // The exit status is not checked; the test judges by what is on disk afterwards.
    run(zarnxfer(line.endA(), {"receive", GetParam()}), ours(receiverDir(), "ours.log"), sb,
        peer(senderDir(), line.endB()));
    EXPECT_EQ(readFile(receiverDir() / "AFTER.BIN"), readFile(senderDir() / "after.bin"))
        << log("ours.log");
    EXPECT_TRUE(std::filesystem::is_directory(receiverDir() / "SUBDIR"));
    // is_symlink looks at the link itself, so it notices a link replaced by a file; the next check
    // notices a write through the link.
    EXPECT_TRUE(std::filesystem::is_symlink(receiverDir() / "LINK.BIN"));
    EXPECT_EQ(readFile(elsewhere), std::vector<uint8_t>(10, 'e'));
    EXPECT_TRUE(std::filesystem::is_fifo(receiverDir() / "FIFO"));
}

// sb streams when its receiver answers with G.
INSTANTIATE_TEST_SUITE_P(Variants, YmodemFromSb, ::testing::Values("Ymodem", "YmodemG"));

// batch is true where the protocol carries file names: two files are sent and the receiver is
// given no name. Otherwise one file is sent and the receiver must be told its name.
struct OwnPairCase {
    const char* protocol;
    bool batch;
};

void PrintTo(const OwnPairCase& c, std::ostream* os) {
    *os << c.protocol;
}

class BetweenOurOwn : public XYInterop, public ::testing::WithParamInterface<OwnPairCase> {};

TEST_P(BetweenOurOwn, SenderAndReceiverAgree) {
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    // 5120 bytes are 5 blocks of 1024 or 40 of 128; the 3333 bytes of the second file end in a
    // partly filled block.
    const auto first = makeFile("one.bin", 5120, 21);  // a whole number of blocks
    const auto second = makeFile("two.bin", 3333, 22);
    std::vector<std::string> sendArgs = {"send", GetParam().protocol, first.string()};
    std::vector<std::string> receiveArgs = {"receive", GetParam().protocol};
    if (GetParam().batch) {
        sendArgs.push_back(second.string());
    } else {
        receiveArgs.push_back("one.bin");
    }
    // The receiver starts first and gets a moment to come up, because it is the side that asks for
    // the transfer to begin.
    Process receiver(zarnxfer(line.endB(), receiveArgs), ours(receiverDir(), "receiver.log"));
    std::this_thread::sleep_for(300ms);
    Process sender(zarnxfer(line.endA(), sendArgs), ours(senderDir(), "sender.log"));
    const auto sent = sender.waitFor(transferLimit);
    // Once the sender has ended there is little left to receive, so a short wait is enough. A
    // program that outlasts its wait yields no status, which value_or turns into a failing -1.
    const auto received = receiver.waitFor(10s);
    EXPECT_EQ(sent.value_or(-1), 0) << log("sender.log");
    EXPECT_EQ(received.value_or(-1), 0) << log("receiver.log");
    if (GetParam().batch) {
        EXPECT_EQ(readFile(receiverDir() / "ONE.BIN"), readFile(first));
        EXPECT_EQ(readFile(receiverDir() / "TWO.BIN"), readFile(second));
    } else {
        EXPECT_TRUE(equalUpToFill(readFile(first), readFile(receiverDir() / "ONE.BIN"), 1024));
    }
}

INSTANTIATE_TEST_SUITE_P(Streaming, BetweenOurOwn,
                         ::testing::Values(OwnPairCase{"Xmodem-1KG", false},
                                           OwnPairCase{"YmodemG", true},
                                           OwnPairCase{"Ymodem", true}),
                         [](const auto& info) {
                             std::string name = info.param.protocol;
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name, so "Xmodem-1KG" becomes "Xmodem1KG".
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Our receiver behind the line filter, sx on the far side: the filter works on what sx sends.
class FilteredLine : public XYInterop {
  protected:
    // Joins two pty pairs through the filter process: zarnxfer sits on the near pair, sx on the
    // far one, and bytes pass between them only while the filter runs. It is a local declared
    // after the pairs, so it outlives the transfer and is destroyed before them. Returns -2 if a
    // pair could not be set up, otherwise what run returns.
    int receiveThroughFilter(const std::vector<std::string>& impairments, std::size_t size,
                             const char* protocol, std::chrono::seconds limit = transferLimit) {
        PtyPair near(temp.path(), "near");
        PtyPair far(temp.path(), "far");
        if (!near.ok() || !far.ok()) return -2;
        source = makeFile("data.bin", size, 31);
        Process filter(lineFilterCommand(near, far, impairments), ours(temp.path(), "filter.log"));
        std::this_thread::sleep_for(200ms);
        return run(zarnxfer(near.endA(), {"receive", protocol, "got.bin"}),
                   ours(receiverDir(), "ours.log"), {"sx", "-b", "data.bin"},
                   peer(senderDir(), far.endB()), limit);
    }
    // The file sx sends, kept for the test to compare with afterwards; it stays empty when the
    // call returned -2.
    std::filesystem::path source;
};

// 24000 bytes make 188 blocks, each 133 bytes on the line with its CRC, about 25000 in all. At a
// rate of 0.0008 some 20 bytes are hit, enough to force retries yet leave most blocks intact. The
// first 600 bytes pass untouched, so the transfer gets going.
TEST_F(FilteredLine, RetriesBringTheFileThroughANoisyLine) {
    const int exit = receiveThroughFilter(
        {"--corrupt", "0.0008", "--after", "600", "--direction", "ba", "--seed", "3"}, 24000,
        "Xmodem-crc");
    EXPECT_EQ(exit, 0) << log("ours.log");
    EXPECT_TRUE(equalUpToFill(readFile(source), readFile(receiverDir() / "GOT.BIN"), 128));
    // The noise was there: blocks were rejected and sent again.
    const std::string output = log("ours.log");
    // The last "errors " in the log carries the final count, and its digits start 7 characters on.
    // The assertion has to come before the parsing: npos + 7 wraps round to 6 and would read
    // unrelated text.
    const auto errors = output.rfind("errors ");
    ASSERT_NE(errors, std::string::npos) << output;
    EXPECT_GT(std::stoi(output.substr(errors + 7)), 0) << output;
}

// A checksum block takes 132 bytes on the line, so 2660 bytes let 20 blocks through (2640) and the
// garbling begins inside the 21st of 94. The limit is raised to 150 seconds because the silent
// periods alone take 50 and the usual 60 would leave little room.
TEST_F(FilteredLine, AHopelessLineFailsCleanlyAndKeepsWhatArrived) {
    // Everything after the first 20 blocks is garbled. The receiver gives up after its
    // silent periods (five of ten seconds each once the sender has stopped).
    const int exit = receiveThroughFilter(
        {"--corrupt", "1.0", "--after", "2660", "--direction", "ba", "--seed", "4"}, 12000,
        "Xmodem", std::chrono::seconds(150));
    // The -2 of a failed setup would pass this check too; the log lines checked next show that the
    // receiver itself ran and reported the failure.
    EXPECT_NE(exit, 0);
    const std::string output = log("ours.log");
    EXPECT_NE(output.find("file: receive failed"), std::string::npos) << output;
    EXPECT_EQ(output.find("result: completed"), std::string::npos) << output;
    // What arrived intact stays on disk, a true prefix of the file.
    const auto partial = readFile(receiverDir() / "GOT.BIN");
    const auto original = readFile(source);
    // This must hold before the comparison below, which runs over the partial file's length and
    // would read past the end of a shorter original.
    ASSERT_LT(partial.size(), original.size());
    // An empty file would count as a prefix of anything, so it is ruled out separately.
    EXPECT_GT(partial.size(), 0u);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), original.begin()));
}

}  // namespace
