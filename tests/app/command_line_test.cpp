#include "app/command_line.h"

#include <gtest/gtest.h>

using app::CommandLine;
using app::dialStringForLink;
using app::parseCommandLine;

namespace {

TEST(CommandLine, LinksBecomeTheModemsTargets) {
    const std::pair<const char*, const char*> cases[] = {
        {"telnet://bbs.example.org", "telnet://bbs.example.org"},
        {"telnet://bbs.example.org:2323/", "telnet://bbs.example.org:2323"},
        {"TELNET://BBS.Example.org:23", "telnet://BBS.Example.org:23"},
        {"telnet:bbs.example.org", "telnet://bbs.example.org"},
        {"telnet://guest:secret@bbs.example.org:23", "telnet://bbs.example.org:23"},
        {"telnet://[::1]:2323", "telnet://[::1]:2323"},
        {"ssh://bbs.example.org", "ssh://bbs.example.org"},
        {"ssh://sysop@bbs.example.org:2222", "ssh://sysop@bbs.example.org:2222"},
        {"ssh://new_user.1@[fe80::1]", "ssh://new_user.1@[fe80::1]"},
    };
    for (const auto& [link, dial] : cases) {
        std::string fault;
        EXPECT_EQ(dialStringForLink(link, &fault), dial) << link << ": " << fault;
    }
}

TEST(CommandLine, LinksThatCouldChangeTheModemsCommandAreRefused) {
    const char* refused[] = {
        "http://bbs.example.org",
        "bbs.example.org:23",
        "telnet://",
        "telnet://:23",
        "telnet://bbs.example.org:0",
        "telnet://bbs.example.org:65536",
        "telnet://bbs.example.org:23x",
        "telnet://bbs.example.org/path",
        "telnet://bbs.example.org\r\nATZ",
        "telnet://bbs.example.org;H0",
        "telnet://bbs example.org",
        "telnet://bbs%2eexample.org",
        "telnet://[::1",
        "telnet://[::1]x",
        "telnet://[fe80::1%eth0]",
        "ssh://user:password@bbs.example.org",
        "ssh://-oProxyCommand=x@bbs.example.org",
        "ssh://user;fingerprint=abc@bbs.example.org",
    };
    for (const char* link : refused) {
        std::string fault;
        EXPECT_EQ(dialStringForLink(link, &fault), "") << link;
        EXPECT_NE(fault.find(link), std::string::npos) << fault;
    }
    std::string fault;
    EXPECT_EQ(dialStringForLink("telnet://" + std::string(200, 'a'), &fault), "");
    EXPECT_NE(fault.find("too long"), std::string::npos) << fault;
}

TEST(CommandLine, OptionsAndFaults) {
    EXPECT_EQ(parseCommandLine({}).action, CommandLine::Action::Run);
    EXPECT_EQ(parseCommandLine({"--help"}).action, CommandLine::Action::Help);
    EXPECT_EQ(parseCommandLine({"-V"}).action, CommandLine::Action::Version);
    EXPECT_TRUE(app::asksHelpOrVersion({"telnet://x", "--version"}));
    EXPECT_FALSE(app::asksHelpOrVersion({"telnet://x"}));

    CommandLine line = parseCommandLine({"--directory", "/tmp/board", "telnet://host:23"});
    EXPECT_EQ(line.action, CommandLine::Action::Run);
    EXPECT_EQ(line.directory, "/tmp/board");
    EXPECT_EQ(line.dialString, "telnet://host:23");
    EXPECT_EQ(parseCommandLine({"--directory=/d"}).directory, "/d");

    for (const std::vector<std::string>& faulty :
         std::vector<std::vector<std::string>>{{"--directory"},
                                               {"--directory="},
                                               {"--frobnicate"},
                                               {"telnet://a", "telnet://b"},
                                               {"ftp://host"}}) {
        line = parseCommandLine(faulty);
        EXPECT_EQ(line.action, CommandLine::Action::Fault) << faulty[0];
        EXPECT_FALSE(line.fault.empty());
    }
    EXPECT_EQ(app::versionText(), "zarncomm 1.7\n");
}

}  // namespace
