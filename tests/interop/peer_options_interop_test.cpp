// One table of transfers against lrzsz run with the options its users give it: windowed and
// escaping senders, receivers that escape everything, every management option, crash recovery
// behind a faithful and behind an unrelated copy, empty files and a streaming sender to a
// receiver that did not ask for streaming. Each row ends with the file byte-exact, or with the
// outcome two copies of lrzsz reach with the same options; no file the receiver held before is
// damaged unless its options say so.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/interop/interop_support.h"

using namespace interop;
using namespace std::chrono_literals;

namespace {

constexpr auto transferLimit = 120s;

enum class Way { Download, Upload };

// What the receiver holds under the first file's name before the transfer.
enum class Held { Nothing, UnrelatedFile, FaithfulPrefix };

// What the receiver holds afterwards under the first file's name (the others arrive whole).
enum class Outcome {
    Whole,           // the sender's file
    Kept,            // what it held, untouched
    KeptAndRenamed,  // what it held, and the sender's file under a name of its own
    Appended,        // what it held followed by the sender's file
};

struct PeerCase {
    const char* name;
    const char* protocol;
    Way way;
    std::vector<std::string> peer;  // the lrzsz program and its options
    Held held;
    Outcome outcome;
    bool ourExitZero;
    std::vector<std::string> ourOptions = {};
    std::vector<std::size_t> sizes = {200000};
};

void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

class PeerOptions : public ::testing::TestWithParam<PeerCase>, protected TransferPlaces {
  protected:
    void SetUp() override {
        if (!haveProgram("socat") || !haveProgram("sz") || !haveProgram("rz")) {
            GTEST_SKIP() << "socat and lrzsz are needed";
        }
    }
    std::string logs() const {
        return "--- ours:\n" + readText(temp / "ours.log") + "--- peer:\n" +
               readText(temp / "peer.log");
    }
};

// The name a receiver gives a file: ours upper case (and ZMCHNG numbers the name part), lrzsz
// the sender's name (and ZMCHNG appends ".0").
std::string receivedName(Way way, const std::string& sent, bool renamed) {
    if (way == Way::Upload) return renamed ? sent + ".0" : sent;
    std::string name;
    for (char c : sent) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (renamed) name.insert(name.find('.'), "0");
    return name;
}

TEST_P(PeerOptions, EndsAsTheOptionsSay) {
    const PeerCase& c = GetParam();
    PtyPair line(temp.path());
    ASSERT_TRUE(line.ok());
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> originals;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
        originals.push_back(readFile(makeFile(names.back(), c.sizes[i], 60 + uint32_t(i))));
    }
    const auto heldPath = receiverDir() / receivedName(c.way, names[0], false);
    std::vector<uint8_t> held;
    if (c.held == Held::UnrelatedFile) held = randomBytes(c.sizes[0] / 2 + 7, 99);
    if (c.held == Held::FaithfulPrefix) {
        held.assign(originals[0].begin(), originals[0].begin() + c.sizes[0] / 2);
    }
    if (c.held != Held::Nothing) {
        writeFile(heldPath, held);
        setModificationTime(heldPath, testFileDate - 86400);  // older than the offered file
    }

    // lrzsz's Ymodem receiver talks through pipes (it discards its last acknowledgement on a
    // tty as it exits); its Zmodem programs use the line itself.
    const bool pipes = std::string(c.protocol) != "Zmodem";
    std::vector<std::string> ourCommand = c.ourOptions;
    ourCommand.push_back(c.way == Way::Download ? "receive" : "send");
    ourCommand.push_back(c.protocol);
    std::vector<std::string> peerCommand = c.peer;
    if (c.way == Way::Upload) {
        ourCommand.insert(ourCommand.end(), names.begin(), names.end());
    } else {
        peerCommand.insert(peerCommand.end(), names.begin(), names.end());
    }
    const ProcessOptions ourOptions =
        ours(c.way == Way::Download ? receiverDir() : senderDir(), "ours.log");
    const ProcessOptions peerOptions =
        peerOn(c.way == Way::Download ? senderDir() : receiverDir(), line.endB(), pipes);

    // The receiver starts first: a download's ZRINIT (or an upload's start character) meets a
    // sender that is waiting for it.
    std::optional<int> exit;
    if (c.way == Way::Download) {
        Process our(zarnxfer(line.endA(), ourCommand), ourOptions);
        std::this_thread::sleep_for(300ms);
        Process other(peerCommand, peerOptions);
        exit = our.waitFor(transferLimit);
        other.waitFor(5s);
    } else {
        Process other(peerCommand, peerOptions);
        std::this_thread::sleep_for(300ms);
        Process our(zarnxfer(line.endA(), ourCommand), ourOptions);
        exit = our.waitFor(transferLimit);
        other.waitFor(5s);
    }
    ASSERT_TRUE(exit.has_value()) << "the transfer did not end in time\n" << logs();
    EXPECT_EQ(*exit == 0, c.ourExitZero) << "exit " << *exit << "\n" << logs();

    std::vector<uint8_t> expected = originals[0];
    if (c.outcome == Outcome::Kept || c.outcome == Outcome::KeptAndRenamed) expected = held;
    if (c.outcome == Outcome::Appended) {
        expected = held;
        expected.insert(expected.end(), originals[0].begin(), originals[0].end());
    }
    ASSERT_TRUE(std::filesystem::exists(heldPath)) << heldPath << "\n" << logs();
    EXPECT_EQ(readFile(heldPath), expected) << heldPath << "\n" << logs();
    if (c.outcome == Outcome::KeptAndRenamed) {
        const auto renamed = receiverDir() / receivedName(c.way, names[0], true);
        ASSERT_TRUE(std::filesystem::exists(renamed)) << renamed << "\n" << logs();
        EXPECT_EQ(readFile(renamed), originals[0]);
    }
    for (std::size_t i = 1; i < names.size(); ++i) {
        const auto path = receiverDir() / receivedName(c.way, names[i], false);
        ASSERT_TRUE(std::filesystem::exists(path)) << path << "\n" << logs();
        EXPECT_EQ(readFile(path), originals[i]) << path;
    }
}

using W = Way;
using H = Held;
using O = Outcome;
const PeerCase peerCases[] = {
    // Downloads: sz sends, we receive.
    {"sz_window_2048", "Zmodem", W::Download, {"sz", "-w", "2048"}, H::Nothing, O::Whole, true},
    {"sz_window_4096", "Zmodem", W::Download, {"sz", "-w", "4096"}, H::Nothing, O::Whole, true},
    {"sz_escaping", "Zmodem", W::Download, {"sz", "-e"}, H::Nothing, O::Whole, true},
    {"sz_escaping_window_1024",
     "Zmodem",
     W::Download,
     {"sz", "-e", "-w", "1024"},
     H::Nothing,
     O::Whole,
     true},
    {"sz_8k_blocks", "Zmodem", W::Download, {"sz", "-8"}, H::Nothing, O::Whole, true},
    {"sz_default_over_a_file", "Zmodem", W::Download, {"sz"}, H::UnrelatedFile, O::Kept, false},
    {"sz_rename", "Zmodem", W::Download, {"sz", "-E"}, H::UnrelatedFile, O::KeptAndRenamed, true},
    {"sz_overwrite", "Zmodem", W::Download, {"sz", "-y"}, H::UnrelatedFile, O::Whole, true},
    {"sz_protect", "Zmodem", W::Download, {"sz", "-p"}, H::UnrelatedFile, O::Kept, false},
    {"sz_newer_or_longer", "Zmodem", W::Download, {"sz", "-N"}, H::UnrelatedFile, O::Whole, true},
    {"sz_resume_prefix", "Zmodem", W::Download, {"sz", "-r"}, H::FaithfulPrefix, O::Whole, true},
    {"sz_resume_unrelated", "Zmodem", W::Download, {"sz", "-r"}, H::UnrelatedFile, O::Kept, false},
    // Uploads: we send, rz or rb receives.
    {"rz_default", "Zmodem", W::Upload, {"rz"}, H::Nothing, O::Whole, true},
    {"rz_escaping", "Zmodem", W::Upload, {"rz", "-e"}, H::Nothing, O::Whole, true},
    {"rz_default_over_a_file", "Zmodem", W::Upload, {"rz"}, H::UnrelatedFile, O::Kept, false},
    {"rz_protect", "Zmodem", W::Upload, {"rz", "-p"}, H::UnrelatedFile, O::Kept, false},
    {"rz_overwrite", "Zmodem", W::Upload, {"rz", "-y"}, H::UnrelatedFile, O::Whole, true},
    {"rz_rename", "Zmodem", W::Upload, {"rz", "-E"}, H::UnrelatedFile, O::KeptAndRenamed, true},
    {"rz_append", "Zmodem", W::Upload, {"rz", "-+"}, H::UnrelatedFile, O::Appended, true},
    {"rz_recovery_asked",
     "Zmodem",
     W::Upload,
     {"rz"},
     H::FaithfulPrefix,
     O::Whole,
     true,
     {"--resume"}},
    {"rb_empty_files", "Ymodem", W::Upload, {"rb"}, H::Nothing, O::Whole, true, {}, {0, 3000, 0}},
    {"ymodem_g_to_rb", "YmodemG", W::Upload, {"rb"}, H::Nothing, O::Whole, true},
};

INSTANTIATE_TEST_SUITE_P(Lrzsz, PeerOptions, ::testing::ValuesIn(peerCases),
                         [](const ::testing::TestParamInfo<PeerCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
