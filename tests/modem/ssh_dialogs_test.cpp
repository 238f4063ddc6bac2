// The SSH call's questions through the program's own dialogs on the scripted desktop: the
// unknown host key's dialog (its host and fingerprint, Accept and Remember pressed), the
// changed key's message box, and the masked password dialog; and the known_hosts rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/desktop/dialog_call_questions.h"
#include "platform/desktop/known_hosts.h"
#include "platform/desktop/posix_comm_ports.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_desktop.h"
#include "tests/interop/interop_support.h"
#include "tests/modem/board_servers.h"
#include "tests/modem/ssh_board.h"

using modemtest::SshBoard;
using modemtest::waitUntil;
using namespace std::chrono_literals;
namespace item = platform::host::call_question_item;

namespace {

// checkText works on text alone, so no file is needed. The rows fix how the three verdicts divide:
// Known when a usable line for the entry holds the same type and key, Changed when the entry is
// listed with another key or type or the key itself is revoked, Unknown when no usable line names
// the entry.
TEST(KnownHosts, TellsKnownUnknownAndChangedKeys) {
    using Verdict = platform::host::KnownHosts::Verdict;
    // The sample mixes usable lines with ones that must not count as a match: a remark, a hashed
    // name, a wildcard pattern, a certificate authority marker and a line that stops before its
    // key.
    const std::string file =
        "# the program's own\n"
        "[bbs.example.org]:2222 ssh-ed25519 AAAAkey1\n"
        "other.example.org,BBS.Example.ORG ssh-ed25519 AAAAkey2 comment\n"
        "|1|hashedsalt=|hashedname= ssh-ed25519 AAAAkey3\n"
        "*.example.net ssh-ed25519 AAAAkey4\n"
        "@revoked revoked.example.org ssh-ed25519 AAAAbad\n"
        "@cert-authority [bbs.example.org]:2222 ssh-ed25519 AAAAca\n"
        "mixed.example.org ssh-rsa AAAArsa\n"
        "no-key-field.example.org ssh-ed25519\n";
    struct Case {
        const char* entry;
        const char* type;
        const char* key;
        Verdict verdict;
    };
    // Port and name are matched together. AAAAkey1 belongs to [bbs.example.org]:2222, so for plain
    // bbs.example.org it is compared with AAAAkey2 and is Changed, while port 2323 has no line and
    // is Unknown. A revoked line refuses its own key but does not list the host: AAAAbad gives
    // Changed, AAAAgood gives Unknown.
    const Case cases[] = {
        {"[bbs.example.org]:2222", "ssh-ed25519", "AAAAkey1", Verdict::Known},
        {"[bbs.example.org]:2222", "ssh-ed25519", "AAAAother", Verdict::Changed},
        {"bbs.example.org", "ssh-ed25519", "AAAAkey2", Verdict::Known},  // a list, any case
        {"bbs.example.org", "ssh-ed25519", "AAAAkey1", Verdict::Changed},
        {"[bbs.example.org]:2323", "ssh-ed25519", "AAAAkey1", Verdict::Unknown},
        {"hashed.example.org", "ssh-ed25519", "AAAAkey3", Verdict::Unknown},
        {"x.example.net", "ssh-ed25519", "AAAAkey4", Verdict::Unknown},  // patterns never match
        {"revoked.example.org", "ssh-ed25519", "AAAAbad", Verdict::Changed},
        {"revoked.example.org", "ssh-ed25519", "AAAAgood", Verdict::Unknown},
        {"mixed.example.org", "ssh-ed25519", "AAAAnew", Verdict::Changed},  // another type
        {"no-key-field.example.org", "ssh-ed25519", "AAAAx", Verdict::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::host::KnownHosts::checkText(file, c.entry, c.type, c.key), c.verdict)
            << c.entry << " " << c.key;
    }
    // The key types come from the lines that name this entry. The bracketed port 2222 lines add
    // nothing for plain bbs.example.org, so one type is expected from its list line.
    EXPECT_EQ(platform::host::KnownHosts::keyTypesInText(file, "mixed.example.org"),
              std::vector<std::string>{"ssh-rsa"});
    EXPECT_EQ(platform::host::KnownHosts::keyTypesInText(file, "bbs.example.org"),
              std::vector<std::string>{"ssh-ed25519"});
    // A revoked line gives no type, so a host named by nothing else yields an empty list.
    EXPECT_TRUE(platform::host::KnownHosts::keyTypesInText(file, "revoked.example.org").empty());
    // Port 22 leaves the name bare, and another port puts the host in brackets with the port after
    // it. The brackets keep the colons of an IPv6 address apart from the port.
    EXPECT_EQ(platform::host::KnownHosts::entryName("h", 22), "h");
    EXPECT_EQ(platform::host::KnownHosts::entryName("::1", 2222), "[::1]:2222");
}

TEST(KnownHosts, RemembersOwnerOnlyAfterALastLineWithoutItsEnd) {
    interop::TempDir temp{"zarn-known"};
    const auto path = temp / "known_hosts";
    {
        // The inner block closes the stream, so the text is on disk before remember opens the
        // file.
        std::ofstream out(path);
        // No newline ends this line. remember has to add one first, or the new entry would run on
        // from AAAAold and spoil both.
        out << "old.example.org ssh-ed25519 AAAAold";
    }
    // Starting from full permissions for everybody shows that remember narrows a file that already
    // exists, not just one it creates.
    std::filesystem::permissions(path, std::filesystem::perms::all);
    platform::host::KnownHosts known(path);
    ASSERT_TRUE(known.remember("[h]:2222", "ssh-ed25519", "AAAAnew"));
    EXPECT_EQ(interop::readText(path),
              "old.example.org ssh-ed25519 AAAAold\n[h]:2222 ssh-ed25519 AAAAnew\n");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(known.check("[h]:2222", "ssh-ed25519", "AAAAnew"),
              platform::host::KnownHosts::Verdict::Known);
    // A link in its place is not followed.
    std::filesystem::remove(path);
    // The old file has to go first, as create_symlink fails on an existing path. The link's target
    // does not exist, so a write that went through the link would create it, which the last check
    // would notice.
    std::filesystem::create_symlink(temp / "elsewhere", path);
    EXPECT_FALSE(known.remember("[h]:2222", "ssh-ed25519", "AAAAnew"));
    EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere"));
}

// Fixture for calls to a real sshd on this machine, with the scripted desktop installed as the
// platform's desktop for the length of one test.
class SshDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs, so it must work
        // when no services were installed.
        if (!std::filesystem::exists(modemtest::sshServer) || !interop::haveProgram("ssh-keygen")) {
            GTEST_SKIP() << "needs Debian's openssh-server";
        }
        ::unsetenv("SSH_AUTH_SOCK");
        // This directory stays empty, and with SSH_AUTH_SOCK unset no agent is found either. The
        // identity each test sets is then the key that decides how the log-on goes.
        std::filesystem::create_directories(temp / "nokeys");
        std::filesystem::create_directories(temp / "board");
        // The file is not created here, so the first call of a test finds the host unknown.
        logOn.knownHosts = temp / "known_hosts";
        logOn.userKeyDirectory = temp / "nokeys";
        platform::Services services;
        // The services hold a pointer to a member of the fixture, which is why TearDown installs
        // empty services before the fixture is destroyed.
        services.desktop = &desktop;
        platform::install(services);
    }
    void TearDown() override { platform::install(platform::Services{}); }

    // Dials and reads until the result; all the modem said.
    std::string dial(platform::host::PosixCommPorts& ports, int handle, const std::string& target) {
        // E0 turns off command echo, so what is read back is the modem's own words, and S6=0
        // removes the wait before dialling. The carriage return makes the modem act on the line.
        const std::string command = "ATE0S6=0DT" + target + "\r";
        ports.write(handle, reinterpret_cast<const uint8_t*>(command.data()),
                    static_cast<int>(command.size()));
        std::string said;
        // Replies may arrive in pieces, such as CONN and then ECT, so the search runs over
        // everything gathered so far. If no result comes in 30 seconds, the text so far is
        // returned and the caller's check decides.
        waitUntil(30s, [&] {
            uint8_t buffer[512];
            const int got = ports.read(handle, buffer, sizeof buffer);
            if (got > 0) said.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
            return said.find("CONNECT") != std::string::npos ||
                   said.find("NO CARRIER") != std::string::npos ||
                   said.find("BUSY") != std::string::npos;
        });
        return said;
    }

    interop::TempDir temp{"zarn-sshdlg"};
    platform::host::SshLogOn logOn;
    platform::ScriptedDesktop desktop;
    // Ports are given the address of this object, so each test's ports, being locals, are gone
    // before it is.
    platform::host::DialogCallQuestions questions;
};

TEST_F(SshDialogs, TheHostKeyDialogShowsTheFingerprintAndRemembersAndAChangedKeyIsAMessageBox) {
    if (!SshBoard::givesShells()) GTEST_SKIP() << "sshd gives a PTY, and so a shell, only as root";
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    logOn.identity = board.clientKey();
    std::string hostLine, fingerprint, caption;
    // Queued steps are used in order and must be in place before dial, which does not return until
    // the call has its result. This one reads the open dialog without closing it, and the press
    // queued next answers it.
    desktop.queueModalAction([&](platform::ScriptedDesktop& d, platform::DialogId dialog) {
        caption = d.dialog(dialog)->caption;
        hostLine = d.control(dialog, item::hostLine)->text;
        fingerprint = d.control(dialog, item::fingerprint)->text;
    });
    // This answer writes the key to known_hosts, which the second call below depends on.
    desktop.queueModalPress(item::acceptAndRemember);
    {
        platform::host::PosixCommPorts ports(std::map<std::string, std::string>{{"COM1", "modem"}});
        ports.setNetworkLogOn(logOn, &questions);
        const int handle = ports.open("COM1", 4096, 2048);
        EXPECT_NE(dial(ports, handle, board.target(SshBoard::currentUser())).find("CONNECT"),
                  std::string::npos);
        ports.close(handle);
    }
    EXPECT_EQ(caption, "Unknown Host Key");
    EXPECT_EQ(hostLine,
              "The host [127.0.0.1]:" + std::to_string(board.port()) + " is not known yet.");
    EXPECT_EQ(fingerprint, board.hostKeyFingerprint());
    EXPECT_EQ(desktop.unansweredModals(), 0);
    EXPECT_NE(interop::readText(logOn.knownHosts).find("ssh-ed25519"), std::string::npos);

    // Host and port stay the same, so the remembered entry still matches by name but now holds a
    // different key. Fresh ports are opened below, leaving the file to carry the memory between
    // calls.
    ASSERT_TRUE(board.changeHostKey());
    {
        platform::host::PosixCommPorts ports(std::map<std::string, std::string>{{"COM1", "modem"}});
        ports.setNetworkLogOn(logOn, &questions);
        const int handle = ports.open("COM1", 4096, 2048);
        const std::string said = dial(ports, handle, board.target(SshBoard::currentUser()));
        EXPECT_EQ(said.find("CONNECT"), std::string::npos) << said;
        ports.close(handle);
    }
    // ASSERT stops the test here if no box was shown, as the lines below index the first element.
    ASSERT_EQ(desktop.messageBoxes().size(), 1u);
    EXPECT_EQ(desktop.messageBoxes()[0].caption, "Host Key Changed");
    EXPECT_EQ(desktop.messageBoxes()[0].icon, platform::MessageIcon::Stop);
    EXPECT_EQ(desktop.messageBoxes()[0].buttons, platform::MessageButtons::Ok);
    EXPECT_NE(desktop.messageBoxes()[0].text.find(board.hostKeyFingerprint()), std::string::npos);
}

TEST_F(SshDialogs, APasswordIsTypedInTheMaskedDialog) {
    const modemtest::PasswordUser& user = modemtest::passwordUser();
    if (user.name.empty()) GTEST_SKIP() << "the password user needs root to be made";
    SshBoard board(temp / "board", {});
    ASSERT_TRUE(board.ok());
    board.setBoard("echo \"user=$(id -un)\"\n");
    logOn.identity = board.strangerKey();
    // This test has its own empty temporary directory, so the host key question comes before the
    // password and must be answered first.
    desktop.queueModalPress(item::acceptOnce);
    std::string dialogName, prompt;
    // The password goes into the answer field while the dialog is open, and the press of ok queued
    // after it submits it.
    desktop.queueModalAction([&](platform::ScriptedDesktop& d, platform::DialogId dialog) {
        dialogName = d.dialog(dialog)->name;
        prompt = d.control(dialog, item::prompt)->text;
        d.setItemText(dialog, item::answer, user.password);
    });
    desktop.queueModalPress(item::ok);
    platform::host::PosixCommPorts ports(std::map<std::string, std::string>{{"COM1", "modem"}});
    ports.setNetworkLogOn(logOn, &questions);
    const int handle = ports.open("COM1", 4096, 2048);
    EXPECT_NE(dial(ports, handle, board.target(user.name)).find("CONNECT"), std::string::npos);
    EXPECT_EQ(dialogName, "LOGONSECRET");
    EXPECT_EQ(prompt, user.name + "@127.0.0.1: Password for " + user.name + "@127.0.0.1");
    ports.close(handle);
}

}  // namespace
