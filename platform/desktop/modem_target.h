// Where the built-in modem's dial string leads: a telnet, plain TCP, SSH or rlogin board, by
// host and port (and, for SSH and rlogin, the user to log on as). The dial string is looked up in
// the machine file's [numbers] first (the phone directory's number field holds only 20 characters),
// then read as a target itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/terminal_mode.h"

namespace platform::host {

// What a target may ask of the terminal for its call; what it leaves out comes from the
// machine file's [terminal] defaults.
struct TargetOptions {
    std::optional<TerminalMode> mode;
    std::optional<CharacterSet> characters;
    bool operator==(const TargetOptions&) const = default;
};

// Splits the options off the end of a target text: words after a blank
// ("telnet://bbs.example:23 ansi utf8") or after a question mark, joined by "&"
// ("bbs.example:23?ansi&utf8", the form a typed ATDT keeps, since the modem drops a dial
// string's blanks). The words are "ansi", "classic", "utf8" and "cp437", in any case; a later
// word of a kind wins. Gives the target text without its options, or nothing when a word is
// none of these.
std::optional<std::pair<std::string, TargetOptions>> splitTargetOptions(const std::string& text);

struct ModemTarget {
    enum class Kind { Telnet, Raw, Ssh, Rlogin };
    ModemTarget() = default;
    ModemTarget(Kind kind_, std::string host_, uint16_t port_ = 23, TargetOptions options_ = {},
                std::string user_ = {})
        : kind(kind_),
          host(std::move(host_)),
          port(port_),
          options(options_),
          user(std::move(user_)) {}

    Kind kind = Kind::Telnet;
    std::string host;    // a name or an address (IPv6 without brackets)
    uint16_t port = 23;  // the kind's own port (23, 22, 513) unless the target names one
    TargetOptions options;
    std::string user;  // SSH and rlogin only; empty: the setup's user name

    bool operator==(const ModemTarget&) const = default;
};

// Reads "telnet://host[:port]", "raw://host:port", "ssh://[user@]host[:port]",
// "rlogin://[user@]host[:port]" or "host[:port]" (telnet), each with the options
// splitTargetOptions reads; an IPv6 address goes in brackets ("[::1]:2323"). Nothing when the
// text is not such a target: no host, a port that is not 1..65535, a raw target without a port,
// a user where the kind has none or one with other than letters, digits and "._-", another
// scheme, or a host that is only a phone number (digits and dialling marks: read as an address
// it would name an arbitrary machine, "5551234" being 0.84.193.210).
std::optional<ModemTarget> parseModemTarget(const std::string& text);

// The target that a dial string stands for: its [numbers] entry (names compared without
// regard to case or surrounding blanks) or, when it has none, the string read as a target. A
// listed number may be dialled with options ("5551234?utf8"), which win over the entry's.
std::optional<ModemTarget> targetForDialString(const std::string& dialString,
                                               const std::map<std::string, std::string>& numbers);

}  // namespace platform::host
