/*
 * Turns the program's arguments into a CommandLine and supplies the texts for help and version.
 * parseCommandLine walks the arguments and hands a link to dialStringForLink, which splits it into
 * scheme, user, host and port, checks the pieces against narrow character sets and builds the dial
 * string anew from them. A failed link comes back as an empty string with a reason, which
 * parseCommandLine turns into the Fault action. asksHelpOrVersion is a separate scan that needs no
 * parse first.
 */
#include "app/command_line.h"

#include <cctype>

#include "program/main_loop.h"

namespace app {
namespace {

// The modem takes command lines of up to 255 characters, "ATDT " and the dial string.
constexpr size_t longestDialString = 200;

// The cast matters: a byte above 127 may be a negative char, and isalnum is undefined for negative
// values other than EOF.
bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Empty text is refused too, so a missing user or an empty "[]" fails here without a check of its
// own.
bool allOf(const std::string& text, bool (*accepted)(char)) {
    for (char c : text) {
        if (!accepted(c)) return false;
    }
    return !text.empty();
}

bool isAddressCharacter(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// Five digits at most keep value at or below 99999, so the sum cannot overflow before the range
// check. "0" and "65536" fail; "00080" passes and is dialled as written.
bool validPort(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Returns the empty string that means failure, so a caller can record the reason and leave in one
// statement. fault may be null when the reason is not wanted.
std::string failed(std::string* fault, const std::string& link, const std::string& why) {
    if (fault != nullptr) *fault = "cannot call \"" + link + "\": " + why;
    return std::string();
}

}  // namespace

std::string dialStringForLink(const std::string& link, std::string* fault) {
    const size_t colon = link.find(':');
    // Without a colon the length is 0 and the scheme empty, which the next test refuses; past that
    // test colon is a real position and colon + 1 is valid.
    const std::string scheme = lower(link.substr(0, colon == std::string::npos ? 0 : colon));
    if (scheme != "telnet" && scheme != "ssh") {
        return failed(fault, link, "not a telnet: or ssh: link");
    }
    std::string rest = link.substr(colon + 1);
    // The slashes are optional on input: "telnet:board" gives the same dial string as the form
    // with "//".
    if (rest.compare(0, 2, "//") == 0) rest.erase(0, 2);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('/') != std::string::npos) {
        return failed(fault, link, "a link names only a host and a port");
    }

    std::string user;
    // The last '@' separates user from host, so a telnet password that itself contains '@' is
    // dropped whole and leaves no remainder in the host.
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        user = rest.substr(0, at);
        rest.erase(0, at + 1);
        if (scheme == "telnet") {
            user.clear();  // telnet has no place for a user or password; the board asks
        } else if (!allOf(user, isNameCharacter) || user.front() == '-') {
            return failed(fault, link, "the user name may hold letters, digits, '.', '_' and '-'");
        }
    }

    std::string host;
    std::string port;
    // An IPv6 address has colons of its own, so the port's colon is looked for only behind the
    // ']'. "[a::b]:23" gives host "a::b", then rest ":23" and port "23".
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return failed(fault, link, "an address lacks its ']'");
        host = rest.substr(1, close - 1);
        if (!allOf(host, isAddressCharacter)) {
            return failed(fault, link, "not an IPv6 address in brackets");
        }
        rest.erase(0, close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return failed(fault, link, "text after the address");
            port = rest.substr(1);
            if (!validPort(port)) return failed(fault, link, "the port must be 1 to 65535");
        }
        host = "[" + host + "]";
    } else {
        const size_t portColon = rest.find(':');
        // With no colon, portColon is npos and the whole rest is the host. An IPv6 address without
        // brackets is cut at its first colon, so "a::b" leaves ":b" as the port and is refused.
        host = rest.substr(0, portColon);
        if (host.empty()) return failed(fault, link, "no host");
        if (!allOf(host, isNameCharacter)) {
            return failed(fault, link, "the host name may hold letters, digits, '.', '_' and '-'");
        }
        if (portColon != std::string::npos) {
            port = rest.substr(portColon + 1);
            if (!validPort(port)) return failed(fault, link, "the port must be 1 to 65535");
        }
    }

    // The scheme is in lower case by now, while user and host keep their spelling:
    // "SSH:me@Board:22/" becomes scheme ssh, then "me@Board:22".
    std::string dial = scheme + "://" + (user.empty() ? "" : user + "@") + host;
    if (!port.empty()) dial += ":" + port;
    // Measured on the finished string, scheme included: 200 characters pass, 201 do not.
    if (dial.size() > longestDialString) return failed(fault, link, "too long to dial");
    return dial;
}

bool asksHelpOrVersion(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h" || argument == "--version" ||
            argument == "-V") {
            return true;
        }
    }
    return false;
}

// Reads from left to right, and the first help, version or fault ends the parse. A directory given
// twice keeps the later one.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    // Changes line itself and returns a copy of it, so fields filled by earlier arguments stay in
    // the result beside the fault.
    auto fault = [&line](const std::string& why) {
        line.action = CommandLine::Action::Fault;
        line.fault = why;
        return line;
    };
    bool linkGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (argument == "--version" || argument == "-V") {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (argument == "--directory" || argument == "-d") {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                return fault(argument + " needs a directory");
            }
            // The increment steps over the value, which would otherwise be read as a link on the
            // next round.
            line.directory = arguments[++i];
            continue;
        }
        // 12 is the length of "--directory="; compare cuts the range to a shorter argument, which
        // then simply differs.
        if (argument.compare(0, 12, "--directory=") == 0) {
            line.directory = argument.substr(12);
            if (line.directory.empty()) return fault("--directory needs a directory");
            continue;
        }
        // The known options are handled above, so a leading '-' here is an unknown one. An empty
        // argument goes on and fails as a link without a scheme.
        if (!argument.empty() && argument.front() == '-') {
            return fault("unknown option " + argument + " (zarncomm --help lists them)");
        }
        if (linkGiven) return fault("one link at a time: " + argument);
        linkGiven = true;
        std::string why;
        line.dialString = dialStringForLink(argument, &why);
        // Empty can only mean failure, since a good dial string starts with its scheme.
        if (line.dialString.empty()) return fault(why);
    }
    return line;
}

std::string helpText() {
    return "Usage: zarncomm [--directory DIR] [LINK]\n"
           "       zarncomm --help | --version\n"
           "\n"
           "A modem terminal for bulletin-board systems.\n"
           "\n"
           "  LINK                telnet://HOST[:PORT] or ssh://[USER@]HOST[:PORT]: call this\n"
           "                      board through the modem as soon as the program has started\n"
           "  -d, --directory DIR keep the program's files in DIR (a machine.ini with the\n"
           "                      defaults is written there when it has none)\n"
           "  -h, --help          show this text and end\n"
           "  -V, --version       show the version and end\n"
           "\n"
           "Without --directory the program keeps its files in the directory it is started in\n"
           "when that holds zarncomm.dat or machine.ini, and otherwise in\n"
           "$XDG_DATA_HOME/zarncomm (~/.local/share/zarncomm), set up on first start.\n"
           "See zarncomm(1).\n";
}

std::string versionText() {
    return std::string("zarncomm ") + program::programVersion + "\n";
}

}  // namespace app
