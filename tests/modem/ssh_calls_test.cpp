// The built-in modem calling SSH boards: Debian's sshd on 127.0.0.1 (tests/modem/ssh_board.h),
// with the host-key rules, the log-on ways, the PTY, every byte value, and Zmodem both ways
// through zarnxfer --dial against lrzsz on the board.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/call_questions.h"
#include "platform/desktop/posix_comm_ports.h"
#include "tests/interop/interop_support.h"
#include "tests/modem/board_servers.h"
#include "tests/modem/ssh_board.h"

using modemtest::SshBoard;
using modemtest::waitUntil;
using namespace std::chrono_literals;

namespace {

// The user's side, as the test scripts it: every question recorded and answered.
class ScriptedQuestions : public platform::CallQuestions {
  public:
    // Accepting is the default, so that tests about other things get past the host key without
    // setting anything.
    platform::HostKeyAnswer keyAnswer = platform::HostKeyAnswer::AcceptAndRemember;
    std::optional<std::string> typed;  // the answer to a log-on prompt; nothing: declined
    // Kept apart because they mean different things: an unknown key is a question with an answer,
    // a changed one is a notice that returns nothing and so cannot let the call go on.
    std::vector<platform::HostKeyFacts> unknown, changed;
    std::vector<std::string> prompts;

    platform::HostKeyAnswer unknownHostKey(const platform::HostKeyFacts& key) override {
        unknown.push_back(key);
        return keyAnswer;
    }
    void changedHostKey(const platform::HostKeyFacts& key) override { changed.push_back(key); }
    std::optional<std::string> logOnAnswer(const std::string& host, const std::string& prompt,
                                           bool echo) override {
        prompts.push_back(host + "|" + prompt + "|" + (echo ? "echo" : "masked"));
        return typed;
    }
};

// COM1 on the built-in modem, with the program's SSH log-on settings.
class SshLine {
  public:
    SshLine(const platform::host::SshLogOn& logOn, ScriptedQuestions* questions)
        : ports_(std::map<std::string, std::string>{{"COM1", "modem"}}) {
        // The log-on settings are in place before the port opens. Tests that change logOn do so
        // before they build their line.
        ports_.setNetworkLogOn(logOn, questions);
        handle_ = ports_.open("COM1", 4096, 2048);
        platform::CommSettings settings;
        // The tests find this speed again in the modem's CONNECT 38400.
        settings.speed = 38400;
        ports_.setState(handle_, settings);
    }
    ~SshLine() { ports_.close(handle_); }
    bool ok() const { return handle_ >= 0; }
    void details(const platform::CallDetails& details) { ports_.setCallDetails(handle_, details); }
    // The port may take just a part of the text, so this goes on from the first byte not yet taken
    // until all are in or 10 seconds have passed. A result of zero or less counts as nothing
    // taken, and the write is tried again.
    void send(const std::string& text) {
        size_t sent = 0;
        waitUntil(10s, [&] {
            int put = ports_.write(handle_, reinterpret_cast<const uint8_t*>(text.data()) + sent,
                                   static_cast<int>(text.size() - sent));
            sent += static_cast<size_t>(put > 0 ? put : 0);
            return sent == text.size();
        });
    }
    // Returns all that has come, also what arrived behind wanted, and leaves received_ empty. On a
    // time-out it returns what there was, so callers look for wanted in the result.
    std::string readUntil(const std::string& wanted, std::chrono::milliseconds limit) {
        waitUntil(limit, [&] {
            uint8_t buffer[4096];
            int got;
            while ((got = ports_.read(handle_, buffer, sizeof buffer)) > 0) {
                received_.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
            }
            return received_.find(wanted) != std::string::npos;
        });
        std::string all;
        all.swap(received_);
        return all;
    }
    // Dials with no echo and no dial-tone wait; all the modem said up to the dial's result.
    std::string dial(const std::string& target) {
        // Without echo the dialled string does not appear in what the modem said, so the tests can
        // compare the whole answer.
        send("ATE0S6=0\r");
        readUntil("OK\r\n", 5s);
        send("ATDT" + target + "\r");
        std::string said;
        size_t end = std::string::npos;
        // The pieces are joined in said because a result may be split between two reads, and a
        // result counts once its line end is there too. CONNECT is looked for first: when a short
        // call has already ended, the same read can hold both CONNECT and NO CARRIER, and the
        // first is the dial's result.
        waitUntil(30s, [&] {
            said += readUntil("\r\n", 100ms);
            for (const char* result : {"CONNECT", "NO CARRIER", "BUSY"}) {
                const size_t at = said.find(result);
                if (at != std::string::npos && said.find("\r\n", at) != std::string::npos) {
                    end = said.find("\r\n", at) + 2;
                    return true;
                }
            }
            return false;
        });
        // What the board sent after the result is the board's.
        if (end != std::string::npos) {
            // Put back in front for the next readUntil. From "\r\nCONNECT 38400\r\nhello\r\n" the
            // caller gets everything through the line end after 38400, and "hello\r\n" waits in
            // received_. Without this a test would miss the output of a quick board.
            received_ = said.substr(end) + received_;
            said.resize(end);
        }
        return said;
    }
    bool carrier() { return ports_.modem(handle_)->carrierDetected(); }
    // Asks how many bytes are queued without taking any, so a test can watch the queue while it
    // does not read.
    uint32_t waitingToRead() { return ports_.clearError(handle_).receiveQueueCount; }

  private:
    platform::host::PosixCommPorts ports_;
    int handle_ = -1;
    std::string received_;
};

// Each test gets a temporary directory of its own, with no known hosts at the start and an empty
// directory in place of the user's keys. Skipping in SetUp keeps the test's body from running.
class SshCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(modemtest::sshServer) || !interop::haveProgram("ssh-keygen")) {
            GTEST_SKIP() << "needs Debian's openssh-server";
        }
        // No agent and none of the developer's own keys: the test decides which keys there are.
        ::unsetenv("SSH_AUTH_SOCK");
        std::filesystem::create_directories(temp / "nokeys");
        std::filesystem::create_directories(temp / "board");
        logOn.knownHosts = temp / "known_hosts";
        logOn.userKeyDirectory = temp / "nokeys";
        // This file does not exist yet: the SshBoard that a test builds in the same directory
        // makes it, so a test without a board has no key here.
        logOn.identity = temp / "board" / "client_key";
    }
    // The password is tied to the dial string beside it, and is used when that very string is
    // dialled.
    platform::CallDetails detailsFor(const std::string& dialString, const std::string& password) {
        platform::CallDetails details;
        details.dialString = dialString;
        details.password = password;
        return details;
    }
    interop::TempDir temp{"zarn-ssh"};
    platform::host::SshLogOn logOn;
    ScriptedQuestions questions;
};

// Counts how often sshd's log names a log-on request; 0 means that the caller never got as far as
// offering a user, key or password. This rests on the DEBUG1 level in the board's configuration,
// which makes sshd log these requests.
int userauthRequests(const std::string& log) {
    int count = 0;
    for (size_t at = log.find("userauth-request"); at != std::string::npos;
         at = log.find("userauth-request", at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(SshCalls, AnUnknownHostKeyIsAskedRememberedOwnerOnlyAndAChangedOneRefusedUnsent) {
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    board.setBoard("echo \"user=$(id -un)\"\n");
    const std::string target = board.target(SshBoard::currentUser());
    {
        SshLine line(logOn, &questions);
        ASSERT_TRUE(line.ok());
        std::string said = line.dial(target);
        EXPECT_NE(said.find("CONNECT 38400"), std::string::npos) << said;
        EXPECT_NE(line.readUntil("NO CARRIER", 10s).find("user=" + SshBoard::currentUser()),
                  std::string::npos);
        // Asserted, not expected, because the lines below index the first element.
        ASSERT_EQ(questions.unknown.size(), 1u);
        // With a port other than 22 the host is written in the bracketed form of known_hosts, the
        // same that the file must begin with below.
        EXPECT_EQ(questions.unknown[0].host, "[127.0.0.1]:" + std::to_string(board.port()));
        EXPECT_EQ(questions.unknown[0].keyType, "ssh-ed25519");
        EXPECT_EQ(questions.unknown[0].fingerprint, board.hostKeyFingerprint());
    }
    struct stat facts {};
    ASSERT_EQ(::stat(logOn.knownHosts.c_str(), &facts), 0);
    // Owner may read and write, nobody else anything.
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    const std::string remembered = interop::readText(logOn.knownHosts);
    // rfind with position 0 matches at the start or not at all, so this checks that the file
    // begins with host, port and key type.
    EXPECT_EQ(remembered.rfind("[127.0.0.1]:" + std::to_string(board.port()) + " ssh-ed25519 ", 0),
              0u);

    // Known now: no question, whatever the answer would be.
    questions.keyAnswer = platform::HostKeyAnswer::Refuse;
    {
        SshLine line(logOn, &questions);
        EXPECT_NE(line.dial(target).find("CONNECT"), std::string::npos);
        line.readUntil("NO CARRIER", 10s);
    }
    // Still the one question of the first call. Had the second call asked, the answer would have
    // been Refuse and there would have been no CONNECT.
    EXPECT_EQ(questions.unknown.size(), 1u);

    // Another key on the same host and port: refused with a message, and the host is sent
    // nothing after the key exchange, above all not the stored password.
    ASSERT_TRUE(board.changeHostKey());
    // Back to accepting, so that the refusal below can come from the changed key alone and not
    // from the scripted answer.
    questions.keyAnswer = platform::HostKeyAnswer::AcceptAndRemember;
    {
        SshLine line(logOn, &questions);
        // Stored under the very string that is dialled, so the password would be used if the call
        // got as far as logging on.
        line.details(detailsFor(target, "secret-of-the-board"));
        const std::string said = line.dial(target);
        EXPECT_EQ(said.find("CONNECT"), std::string::npos) << said;
        EXPECT_NE(
            said.find("host key of [127.0.0.1]:" + std::to_string(board.port()) + " has changed"),
            std::string::npos)
            << said;
        EXPECT_NE(said.find("NO CARRIER"), std::string::npos);
        EXPECT_FALSE(line.carrier());
    }
    ASSERT_EQ(questions.changed.size(), 1u);
    EXPECT_EQ(questions.changed[0].fingerprint, board.hostKeyFingerprint());
    EXPECT_EQ(questions.unknown.size(), 1u);  // never offered to go on
    // The new key has not replaced the remembered one, so the next call would be refused as well.
    EXPECT_EQ(interop::readText(logOn.knownHosts), remembered);
    // sshd may write its log after the modem has said NO CARRIER. Counting before the connection's
    // end is logged could find 0 requests merely because they were not written yet.
    waitUntil(5s, [&] { return board.log().find("Connection closed") != std::string::npos; });
    const std::string log = board.log();
    EXPECT_EQ(userauthRequests(log), 0) << log;
    EXPECT_EQ(log.find("secret-of-the-board"), std::string::npos);
}

TEST_F(SshCalls, AKeyOtherThanTheRememberedOneIsRefusedBeforeAnythingIsSent) {
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    // The stranger's key is a valid key of the same type that the board does not hold. Remembering
    // it for the board's address gives a changed key on the first call, without a restart, and as
    // no shell is reached the test also runs without root.
    std::istringstream stranger(interop::readText(board.strangerKey().string() + ".pub"));
    std::string type, key;
    stranger >> type >> key;
    const std::string remembered =
        "[127.0.0.1]:" + std::to_string(board.port()) + " " + type + " " + key + "\n";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the modem reads it.
    std::ofstream(logOn.knownHosts) << remembered;
    SshLine line(logOn, &questions);
    const std::string target = board.target(SshBoard::currentUser());
    line.details(detailsFor(target, "secret-of-the-board"));
    const std::string said = line.dial(target);
    EXPECT_EQ(said.find("CONNECT"), std::string::npos) << said;
    EXPECT_NE(said.find("has changed (now " + board.hostKeyFingerprint() + "); call refused"),
              std::string::npos)
        << said;
    ASSERT_EQ(questions.changed.size(), 1u);
    EXPECT_TRUE(questions.unknown.empty());
    EXPECT_EQ(interop::readText(logOn.knownHosts), remembered);
    waitUntil(5s, [&] { return board.log().find("Connection closed") != std::string::npos; });
    EXPECT_EQ(userauthRequests(board.log()), 0) << board.log();
}

TEST_F(SshCalls, AHostWithSeveralKeysShowsTheOneRemembered) {
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    SshBoard board(temp / "board", {.rsaHostKeyToo = true});
    ASSERT_TRUE(board.ok());
    // Remembered by its RSA key only (copied from elsewhere, say): the host is asked for that
    // one and known, though it would show its Ed25519 key first.
    std::ofstream(logOn.knownHosts)
        << "[127.0.0.1]:" << board.port() << " " << board.rsaHostKey() << "\n";
    SshLine line(logOn, &questions);
    const std::string said = line.dial(board.target(SshBoard::currentUser()));
    EXPECT_NE(said.find("CONNECT"), std::string::npos) << said;
    // Both lists must be empty: had the board shown its Ed25519 key, the modem would have had to
    // ask about it or report a change.
    EXPECT_TRUE(questions.unknown.empty());
    EXPECT_TRUE(questions.changed.empty());
}

TEST_F(SshCalls, AKeyRefusedOrAcceptedOnceIsNotRemembered) {
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    const std::string target = board.target(SshBoard::currentUser());
    questions.keyAnswer = platform::HostKeyAnswer::Refuse;
    {
        SshLine line(logOn, &questions);
        const std::string said = line.dial(target);
        EXPECT_EQ(said.find("CONNECT"), std::string::npos);
        EXPECT_NE(said.find("SSH: host key " + board.hostKeyFingerprint() + " refused"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("NO CARRIER"), std::string::npos);
    }
    EXPECT_EQ(userauthRequests(board.log()), 0);
    // The skip stands here and not at the top, because the refused call above needs no shell and
    // so is tested without root too.
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    questions.keyAnswer = platform::HostKeyAnswer::AcceptOnce;
    {
        SshLine line(logOn, &questions);
        EXPECT_NE(line.dial(target).find("CONNECT"), std::string::npos);
        // "hello" comes from the script that SshBoard writes when it is built.
        EXPECT_NE(line.readUntil("NO CARRIER", 10s).find("hello"), std::string::npos);
    }
    // Asked both times, so the refusal was not remembered either, and the file was never made.
    EXPECT_EQ(questions.unknown.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(logOn.knownHosts));
}

TEST_F(SshCalls, TheShellRunsOnAPtyOfTheTerminalsSizeAndTypeAndHearsTheWindowChange) {
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    // The first read holds the script until the test has changed the window size. The second keeps
    // the session open after the new size is printed. stty prints rows before columns, so 80 by 24
    // reads "24 80".
    board.setBoard("stty size; echo \"TERM=$TERM\"; read x; stty size; read y\n");
    SshLine line(logOn, &questions);
    platform::CallDetails details;
    details.columns = 80;
    details.rows = 24;
    details.terminalType = "ansi";
    line.details(details);
    ASSERT_NE(line.dial(board.target(SshBoard::currentUser())).find("CONNECT"), std::string::npos);
    const std::string first = line.readUntil("TERM=ansi", 10s);
    EXPECT_NE(first.find("24 80"), std::string::npos) << first;
    EXPECT_NE(first.find("TERM=ansi"), std::string::npos) << first;
    details.columns = 100;
    details.rows = 30;
    // The change goes out before the line that releases the script; the other way round, stty
    // could run while the terminal still had its old size.
    line.details(details);
    line.send("go\r");
    EXPECT_NE(line.readUntil("30 100", 10s).find("30 100"), std::string::npos);
    line.send("end\r");
    EXPECT_NE(line.readUntil("NO CARRIER", 10s).find("NO CARRIER"), std::string::npos);
}

TEST_F(SshCalls, AKeyTheBoardRefusesEndsTheCallWithWhy) {
    SshBoard board(temp / "board", {.passwords = false});
    ASSERT_TRUE(board.ok());
    // With passwords off as well, the board has nothing else to offer, so the refused key must end
    // the call.
    logOn.identity = board.strangerKey();
    SshLine line(logOn, &questions);
    const std::string user = SshBoard::currentUser();
    const std::string said = line.dial(board.target(user));
    EXPECT_EQ(said.find("CONNECT"), std::string::npos) << said;
    EXPECT_NE(said.find("SSH: " + user + "@127.0.0.1 refused the key\r\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("NO CARRIER"), std::string::npos);
    EXPECT_FALSE(line.carrier());
    EXPECT_TRUE(questions.prompts.empty());  // no password offered, none asked
}

TEST_F(SshCalls, AKeyFileNamedForTheTargetLogsOn) {
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    SshBoard board(temp / "board", {.passwords = false});
    ASSERT_TRUE(board.ok());
    board.setBoard("echo \"user=$(id -un)\"\n");
    logOn.identity.clear();
    logOn.keyDirectory = temp / "program";
    std::filesystem::create_directories(logOn.keyDirectory);
    std::filesystem::copy_file(board.clientKey(), logOn.keyDirectory / "127.0.0.1.key");
    SshLine line(logOn, &questions);
    EXPECT_NE(line.dial(board.target(SshBoard::currentUser())).find("CONNECT"), std::string::npos);
    EXPECT_NE(line.readUntil("NO CARRIER", 10s).find("user=" + SshBoard::currentUser()),
              std::string::npos);
}

TEST_F(SshCalls, TheDirectoryEntrysPasswordGoesOnlyToItsOwnDialString) {
    const modemtest::PasswordUser& user = modemtest::passwordUser();
    if (user.name.empty()) GTEST_SKIP() << "the password user needs root to be made";
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    board.setBoard("echo \"user=$(id -un)\"\n");
    logOn.identity = board.strangerKey();  // the board refuses it: the password follows
    const std::string target = board.target(user.name);
    {
        SshLine line(logOn, &questions);
        // The string in the details and the dialled one are the same, so the stored password is
        // sent and the user is asked nothing.
        line.details(detailsFor(target, user.password));
        EXPECT_NE(line.dial(target).find("CONNECT"), std::string::npos);
        EXPECT_NE(line.readUntil("NO CARRIER", 10s).find("user=" + user.name), std::string::npos);
        EXPECT_TRUE(questions.prompts.empty());
    }
    {
        // The same board dialled by another string: the stored password stays home, the user
        // is asked (and declines).
        SshLine line(logOn, &questions);
        line.details(detailsFor("555-1234", user.password));
        const std::string said = line.dial(target);
        EXPECT_EQ(said.find("CONNECT"), std::string::npos);
        EXPECT_NE(said.find("SSH: log-on to " + user.name + "@127.0.0.1 cancelled"),
                  std::string::npos)
            << said;
        // typed is still empty here, which declines the prompt; the modem then ends the call as
        // cancelled.
        ASSERT_EQ(questions.prompts.size(), 1u);
        EXPECT_EQ(questions.prompts[0],
                  user.name + "@127.0.0.1|Password for " + user.name + "@127.0.0.1|masked");
    }
    {
        questions.typed = user.password;
        // This line has no call details at all, so the password that logs on can only be the one
        // typed.
        SshLine line(logOn, &questions);
        EXPECT_NE(line.dial(target).find("CONNECT"), std::string::npos);
        EXPECT_NE(line.readUntil("NO CARRIER", 10s).find("user=" + user.name), std::string::npos);
    }
    // All three calls share one server and one log, so this covers the stored and the typed
    // password.
    EXPECT_EQ(board.log().find(user.password), std::string::npos);
}

TEST_F(SshCalls, KeyboardInteractiveTakesTheStoredPasswordThenAsksTheUser) {
    const modemtest::PasswordUser& user = modemtest::passwordUser();
    if (user.name.empty()) GTEST_SKIP() << "the password user needs root to be made";
    SshBoard board(temp / "board", {.keyboardInteractive = true});
    ASSERT_TRUE(board.ok());
    board.setBoard("echo \"user=$(id -un)\"\n");
    logOn.identity = board.strangerKey();
    const std::string target = board.target(user.name);
    {
        SshLine line(logOn, &questions);
        // The board asks for the password with a prompt of its own, and the stored one answers it
        // without a question to the user.
        line.details(detailsFor(target, user.password));
        EXPECT_NE(line.dial(target).find("CONNECT"), std::string::npos);
        EXPECT_NE(line.readUntil("NO CARRIER", 10s).find("user=" + user.name), std::string::npos);
        EXPECT_TRUE(questions.prompts.empty());
    }
    {
        // No stored password: the host's own prompt, masked, answered by the user.
        questions.typed = user.password;
        SshLine line(logOn, &questions);
        EXPECT_NE(line.dial(target).find("CONNECT"), std::string::npos);
        ASSERT_EQ(questions.prompts.size(), 1u);
        // The text is the board's "Password: ". With plain password log-on, in the test above, the
        // modem words the prompt itself and names the user and host.
        EXPECT_EQ(questions.prompts[0], user.name + "@127.0.0.1|Password: |masked");
    }
}

TEST_F(SshCalls, EveryByteValuePassesBothWays) {
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    std::string everyByte;
    // Four rounds of 256 values make 1024 bytes, the number that head waits for in the script
    // below; change one and the other must follow.
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) everyByte += static_cast<char>(value);
    }
    interop::writeFile(temp / "board" / "all.bin",
                       std::vector<uint8_t>(everyByte.begin(), everyByte.end()));
    const std::string dir = (temp / "board").string();
    // Raw mode without echo keeps the terminal from changing bytes or sending them back, and READY
    // is printed after it is set, so nothing is sent too early. The script writes to got.part and
    // renames it, so got.bin exists only once all 1024 bytes are in it.
    board.setBoard("stty raw -echo; printf READY; head -c 1024 > " + dir + "/got.part; mv " + dir +
                   "/got.part " + dir + "/got.bin; cat " + dir + "/all.bin\n");
    SshLine line(logOn, &questions);
    ASSERT_NE(line.dial(board.target(SshBoard::currentUser())).find("CONNECT"), std::string::npos);
    ASSERT_NE(line.readUntil("READY", 10s).find("READY"), std::string::npos);
    line.send(everyByte);
    ASSERT_TRUE(
        waitUntil(10s, [&] { return std::filesystem::exists(temp / "board" / "got.bin"); }));
    const std::vector<uint8_t> arrived = interop::readFile(temp / "board" / "got.bin");
    EXPECT_EQ(std::string(arrived.begin(), arrived.end()), everyByte);
    const std::string back = line.readUntil("\r\nNO CARRIER\r\n", 10s);
    // Compared whole: READY has been read already, so nothing may stand before, between or after
    // the board's bytes but the modem's own message.
    EXPECT_EQ(back, everyByte + "\r\nNO CARRIER\r\n");
}

// Counts this process's entries in /proc/self/fd. The descriptor that reads the directory is among
// them, but it is there in every count, so comparing two counts is fair.
size_t openDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST_F(SshCalls, ABoardThatFloodsAProgramThatDoesNotReadIsHeldBack) {
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    // Raw mode also keeps each line end a single byte, which the exact total at the end relies on.
    board.setBoard("stty raw -echo; head -c 50000000 /dev/zero; echo; echo END\n");
    SshLine line(logOn, &questions);
    ASSERT_NE(line.dial(board.target(SshBoard::currentUser())).find("CONNECT"), std::string::npos);
    // Not read for a while: what waits stays within the modem's bound (256 KB).
    uint32_t most = 0;
    // Returns false on purpose, so that the wait runs its full 2 seconds and samples the queue all
    // along for its highest value.
    waitUntil(2s, [&] {
        most = std::max(most, line.waitingToRead());
        return false;
    });
    // Something must have arrived, or the upper bound below would be met by an idle line.
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, 256u * 1024u);
    // Read at last, every byte arrives.
    size_t total = 0;
    std::string tail;
    waitUntil(60s, [&] {
        const std::string got = line.readUntil("NO CARRIER", 10ms);
        total += got.size();
        // Keeps the last 64 characters, so that NO CARRIER is found even when split between two
        // reads. With 100 characters the cut is at 100 - 64 = 36; with 30 the larger value is 64,
        // the cut is at 0 and all stay.
        tail = (tail + got).substr(std::max<size_t>((tail + got).size(), 64) - 64);
        return tail.find("NO CARRIER") != std::string::npos;
    });
    EXPECT_NE(tail.find("END"), std::string::npos);
    // 50,000,000 zero bytes, 5 bytes from the two echo commands and 14 of the modem's message:
    // 50,000,019. Bytes lost while the board was held back would show here.
    EXPECT_EQ(total, 50000000u + std::string("\nEND\n\r\nNO CARRIER\r\n").size());
}

TEST_F(SshCalls, CallsLeaveNoDescriptorsBehind) {
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    // Nothing is remembered, so each call goes through the host-key question again and the calls
    // being compared are alike.
    questions.keyAnswer = platform::HostKeyAnswer::AcceptOnce;
    SshLine line(logOn, &questions);
    auto call = [&] {
        EXPECT_NE(line.dial(board.target(SshBoard::currentUser())).find("CONNECT"),
                  std::string::npos);
        line.readUntil("NO CARRIER", 10s);
    };
    call();  // the library's own first-use descriptors, if any
    // Gives the first call time to close what it had open, so that this does not raise the count
    // the later calls are measured against.
    std::this_thread::sleep_for(200ms);
    const size_t before = openDescriptors();
    for (int i = 0; i < 3; ++i) call();
    // Closing may go on for a moment after NO CARRIER, so the count is given time to come down.
    EXPECT_TRUE(waitUntil(5s, [&] { return openDescriptors() <= before; }))
        << openDescriptors() << " open, " << before << " before";
}

// As for telnet, the modem says why before its BUSY.
TEST_F(SshCalls, ARefusedPortOrAnUnknownHostAnswersBusy) {
    SshLine line(logOn, &questions);
    EXPECT_EQ(line.dial("ssh://someone@127.0.0.1:" + std::to_string(modemtest::freeLoopbackPort())),
              "\r\nconnection refused\r\n\r\nBUSY\r\n");
    // Names under .invalid are reserved and never resolve, so this fails in the name lookup on
    // every machine.
    EXPECT_EQ(line.dial("ssh://someone@no-such-board.invalid"),
              "\r\nhost not found\r\n\r\nBUSY\r\n");
    // Both calls end before any key exchange, so there is no host key to ask about.
    EXPECT_TRUE(questions.unknown.empty());
}

TEST_F(SshCalls, ABoardThatDoesNotSpeakSshEndsTheCallWithWhy) {
    if (!interop::haveProgram("socat")) GTEST_SKIP() << "needs socat";
    // The board sends a plain greeting where an SSH server would send its identification, and
    // stays for a second, so the call fails on what was said and not on an early close.
    modemtest::BoardServer server(
        modemtest::BoardServer::Kind::Raw,
        modemtest::writeScript(temp / "telnet-board.sh", "#!/bin/sh\necho 'Welcome!'\nsleep 1\n"),
        temp.path());
    ASSERT_TRUE(server.ok());
    SshLine line(logOn, &questions);
    const std::string said = line.dial("ssh://someone@127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(said.find("BUSY"), std::string::npos) << said;  // it answered: no use redialling
    EXPECT_NE(said.find("\r\nSSH: "), std::string::npos) << said;
    EXPECT_NE(said.find("NO CARRIER"), std::string::npos) << said;
}

// Zmodem through zarnxfer --dial against lrzsz run by the board, byte for byte.
class SshZmodem : public SshCalls, public ::testing::WithParamInterface<size_t> {};

TEST_P(SshZmodem, BothWaysAgainstLrzszOnTheBoard) {
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    if (!interop::haveProgram("sz")) GTEST_SKIP() << "needs lrzsz";
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    const size_t size = GetParam();
    const auto here = temp / "here";
    const auto there = temp / "there";
    std::filesystem::create_directories(here);
    std::filesystem::create_directories(there);
    const std::vector<uint8_t> down = interop::randomBytes(size, 19);
    interop::writeFile(there / "down.bin", down);
    interop::ProcessOptions options;
    options.workingDirectory = here;
    options.outputFile = temp / "zarnxfer.log";
    // zarnxfer is a process of its own, so the settings of the fixture do not reach it; a HOME
    // without keys keeps the developer's out.
    options.environment = {{"HOME", (temp / "nokeys").string()}, {"SSH_AUTH_SOCK", ""}};
    const std::string target = board.target(SshBoard::currentUser());

    // exec puts sz in the shell's place, so the session ends when the transfer does.
    board.setBoard("cd " + there.string() + " && exec sz -b down.bin\n");
    {
        interop::Process ours({interop::zarnxferPath(), "--dial", target, "--accept-new-host-key",
                               "--identity", board.clientKey().string(), "receive", "Zmodem"},
                              options);
        // waitFor gives no value on a time-out, which does not equal 0 either, so a transfer that
        // hangs fails here too.
        EXPECT_EQ(ours.waitFor(180s), 0) << interop::readText(temp / "zarnxfer.log");
    }
    // The received file is stored under its name in capitals, in the working directory.
    EXPECT_TRUE(interop::readFile(here / "DOWN.BIN") == down);
    struct stat facts {};
    // zarnxfer keeps its known hosts in the working directory, so the second run, started in the
    // same place, finds the key that the first one accepted.
    ASSERT_EQ(::stat((here / "known_hosts").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);

    const std::vector<uint8_t> up = interop::randomBytes(size, 20);
    interop::writeFile(here / "up.bin", up);
    board.setBoard("cd " + there.string() + " && exec rz -b -y\n");
    {
        // The key is known now: no --accept-new-host-key needed.
        interop::Process ours(
            {interop::zarnxferPath(), "--dial", target, "--identity", board.clientKey().string(),
             "send", "Zmodem", (here / "up.bin").string()},
            options);
        EXPECT_EQ(ours.waitFor(180s), 0) << interop::readText(temp / "zarnxfer.log");
    }
    // rz may still be writing when zarnxfer has ended. While the file is missing, file_size with
    // an error code gives the largest value instead of throwing, so the wait simply goes on.
    ASSERT_TRUE(waitUntil(10s, [&] {
        std::error_code error;
        return std::filesystem::file_size(there / "up.bin", error) == size;
    }));
    EXPECT_TRUE(interop::readFile(there / "up.bin") == up);
}

// The sizes are 1 << 20 = 1,048,576 and 20 << 20 = 20,971,520 bytes; shifting back by 20 gives the
// test names 1MB and 20MB.
INSTANTIATE_TEST_SUITE_P(Sizes, SshZmodem, ::testing::Values(size_t{1} << 20, size_t{20} << 20),
                         [](const auto& info) { return std::to_string(info.param >> 20) + "MB"; });

// There is nobody to ask here, so an unknown key means refusal. The call ends before a shell is
// needed, and the test runs without root.
TEST_F(SshCalls, HeadlessAnUnknownHostKeyIsRefusedWithoutTheOption) {
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    interop::ProcessOptions options;
    options.workingDirectory = temp.path();
    options.outputFile = temp / "zarnxfer.log";
    options.environment = {{"HOME", (temp / "nokeys").string()}, {"SSH_AUTH_SOCK", ""}};
    interop::Process ours({interop::zarnxferPath(), "--dial", board.target(SshBoard::currentUser()),
                           "--identity", board.clientKey().string(), "receive", "Zmodem"},
                          options);
    EXPECT_EQ(ours.waitFor(30s), 1);
    const std::string said = interop::readText(temp / "zarnxfer.log");
    EXPECT_NE(said.find("dial: NO CARRIER"), std::string::npos) << said;
    // The fingerprint must be in the output, so that the user can compare it before running again
    // with the option.
    EXPECT_NE(said.find(board.hostKeyFingerprint()), std::string::npos) << said;
    // The working directory is temp itself, so a remembered key would have made the file here.
    EXPECT_FALSE(std::filesystem::exists(temp / "known_hosts"));
    EXPECT_EQ(userauthRequests(board.log()), 0);
}

}  // namespace
