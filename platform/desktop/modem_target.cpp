/*
 * Turns a dialled string into the network place a call goes to, or into nothing when it cannot be
 * read as one. A dial string is first compared with the listed numbers: a match hands its stored
 * text to the target parser, and without a match the dialled string itself goes there. The parser
 * cuts the terminal options off, then reads scheme, user, host and port from what is left. A
 * refusal is an empty optional without a reason, and no state is kept between calls.
 */
#include "platform/desktop/modem_target.h"

#include <cctype>
#include <sstream>

#include "platform/desktop/plain_text.h"

namespace platform::host {
namespace {

std::optional<uint16_t> parsePort(const std::string& text) {
    // Five digits at most keep the sum at 99999 or below, so it cannot overflow before the range
    // check. "00023" passes as 23, while "000023" is refused for its length.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Digits with the marks a phone number is written with, and nothing else.
bool looksLikePhoneNumber(const std::string& host) {
    for (char c : host) {
        if (!std::isdigit(static_cast<unsigned char>(c)) &&
            std::string_view("-()+*#,/ ").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// User names as SSH servers and rlogin daemons take them: nothing that a server could read as
// a separator or an option.
bool validUserName(const std::string& user) {
    if (user.empty() || user.size() > 64 || user.front() == '-') return false;
    for (char c : user) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return true;
}

// The colon is allowed for IPv6 addresses, which arrive here without their brackets. A second "@",
// a slash or a blank left in the host is refused here.
bool validHostCharacters(const std::string& host) {
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' &&
            c != ':') {
            return false;
        }
    }
    return true;
}

bool applyTargetOption(const std::string& word, TargetOptions& options) {
    const std::string name = upper(word);
    if (name == "ANSI") {
        options.mode = TerminalMode::Ansi;
    } else if (name == "CLASSIC") {
        options.mode = TerminalMode::Classic;
    } else if (name == "UTF8" || name == "UTF-8") {
        options.characters = CharacterSet::Utf8;
    } else if (name == "CP437") {
        options.characters = CharacterSet::Cp437;
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::pair<std::string, TargetOptions>> splitTargetOptions(const std::string& text) {
    std::string target = trim(text);
    std::string words;
    // The question mark is looked for before the blank. "555 1234?utf8" so keeps "555 1234" as its
    // target; cut at the blank, it would leave "1234?utf8" as an unknown word and be refused.
    if (const size_t query = target.find('?'); query != std::string::npos) {
        words = target.substr(query + 1);
        target.erase(query);
        for (char& c : words) {
            if (c == '&') c = ' ';
        }
    } else if (const size_t blank = target.find_first_of(" \t"); blank != std::string::npos) {
        words = target.substr(blank + 1);
        target.erase(blank);
    }
    TargetOptions options;
    std::istringstream list(words);
    for (std::string word; list >> word;) {
        // One unknown word refuses the whole text, so a mistyped option is not silently dropped.
        if (!applyTargetOption(word, options)) return std::nullopt;
    }
    return std::pair{trim(target), options};
}

std::optional<ModemTarget> parseModemTarget(const std::string& rawText) {
    auto split = splitTargetOptions(rawText);
    if (!split) return std::nullopt;
    std::string text = split->first;
    ModemTarget target;
    target.options = split->second;
    bool portRequired = false;
    size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        std::string name = upper(text.substr(0, scheme));
        if (name == "TELNET") {
            target.kind = ModemTarget::Kind::Telnet;
        } else if (name == "RAW") {
            target.kind = ModemTarget::Kind::Raw;
            portRequired = true;
        } else if (name == "SSH") {
            target.kind = ModemTarget::Kind::Ssh;
            target.port = 22;
        } else if (name == "RLOGIN") {
            target.kind = ModemTarget::Kind::Rlogin;
            target.port = 513;
        } else {
            return std::nullopt;
        }
        text = text.substr(scheme + 3);
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    const size_t at = text.find('@');
    if (at != std::string::npos) {
        if (target.kind != ModemTarget::Kind::Ssh && target.kind != ModemTarget::Kind::Rlogin) {
            return std::nullopt;
        }
        target.user = text.substr(0, at);
        if (!validUserName(target.user)) return std::nullopt;
        text = text.substr(at + 1);
    }

    std::string host;
    std::string port;
    // Tells "host:" from "host": the first has an empty port text and is refused, the second keeps
    // its kind's port.
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos) return std::nullopt;
        // "[::1]:2323" has its closing bracket at index 4, so the host is the three characters
        // "::1" and the rest is ":2323".
        host = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            hasPort = true;
        }
    } else {
        size_t colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
            return std::nullopt;  // an IPv6 address needs its brackets
        }
        host = text.substr(0, colon);
        if (colon != std::string::npos) {
            port = text.substr(colon + 1);
            hasPort = true;
        }
    }
    if (host.empty() || !validHostCharacters(host) || looksLikePhoneNumber(host)) {
        return std::nullopt;
    }
    if (hasPort) {
        std::optional<uint16_t> number = parsePort(port);
        if (!number) return std::nullopt;
        target.port = *number;
    } else if (portRequired) {
        return std::nullopt;
    }
    target.host = host;
    return target;
}

std::optional<ModemTarget> targetForDialString(const std::string& dialString,
                                               const std::map<std::string, std::string>& numbers) {
    const std::string wanted = upper(trim(dialString));
    for (const auto& [name, target] : numbers) {
        // The first entry with this name decides. When its target cannot be read the answer is
        // nothing, and the dialled string is not tried as a host.
        if (upper(trim(name)) == wanted) return parseModemTarget(target);
    }
    // A listed number dialled with options of its own ("5551234?utf8"): the entry's target
    // with the dialled options over its own.
    if (auto split = splitTargetOptions(dialString); split && split->first != trim(dialString)) {
        const std::string number = upper(split->first);
        for (const auto& [name, text] : numbers) {
            if (upper(trim(name)) != number) continue;
            std::optional<ModemTarget> target = parseModemTarget(text);
            if (!target) return std::nullopt;
            // Each option is replaced by itself: an entry "host:23 ansi cp437" dialled with
            // "?utf8" stays ANSI and changes to UTF-8.
            if (split->second.mode) target->options.mode = split->second.mode;
            if (split->second.characters) target->options.characters = split->second.characters;
            return target;
        }
    }
    return parseModemTarget(dialString);
}

}  // namespace platform::host
