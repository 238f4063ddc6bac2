// What zarncomm is asked on its command line:
//
//     zarncomm [--directory DIR] [telnet://HOST[:PORT] | ssh://[USER@]HOST[:PORT]]
//     zarncomm --help | --version
//
// A link (as the desktop hands one to the program registered for telnet: and ssh: links) is
// called through the modem as soon as the program has started: its dial string is the link
// in the modem's own target form, so the modem reads it as it reads a target typed in
// "Manual Dial".
#pragma once

#include <string>
#include <vector>

namespace app {

struct CommandLine {
    enum class Action { Run, Help, Version, Fault };
    Action action = Action::Run;
    std::string directory;   // --directory: the program directory, whatever it holds
    std::string dialString;  // from the link; empty without one
    std::string fault;       // what is wrong, for Action::Fault
};

// arguments without the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// True when the arguments ask only for the help or the version, which are answered before any
// window system is reached.
bool asksHelpOrVersion(const std::vector<std::string>& arguments);

// A telnet: or ssh: link as the modem's dial string: "telnet://host[:port]" or
// "ssh://[user@]host[:port]" (an IPv6 address in brackets). A telnet link's user and password
// are dropped (telnet has no place for them; the board asks). Empty, with fault set, for
// anything else: another scheme, a host or user with characters a name cannot have (the
// string goes to the modem as a command line, so nothing in it may end or extend the
// command), a port outside 1..65535, a path after the host, or a link too long to dial.
std::string dialStringForLink(const std::string& link, std::string* fault);

std::string helpText();
std::string versionText();

}  // namespace app
