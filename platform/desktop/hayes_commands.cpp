#include "platform/desktop/hayes_commands.h"

#include <cctype>
#include <string_view>

namespace platform::host {
namespace {

struct Reader {
    const std::string& text;
    size_t at = 0;

    bool done() {
        while (at < text.size() && text[at] == ' ') ++at;
        return at >= text.size();
    }
    char next() { return static_cast<char>(std::toupper(static_cast<unsigned char>(text[at++]))); }
    bool peek(char c) {
        return at < text.size() && std::toupper(static_cast<unsigned char>(text[at])) == c;
    }
    // A number of up to 3 digits, or none (-1) when no digit follows.
    int number() {
        int value = -1;
        int digits = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            if (++digits > 3) return 1000;  // out of every range
            value = (value < 0 ? 0 : value * 10) + (text[at++] - '0');
        }
        return value;
    }
};

// Settings taken with OK, and the highest digit each takes.
int acceptedSettingLimit(char letter) {
    switch (letter) {
        case 'B':
            return 1;
        case 'C':
            return 1;
        case 'L':
            return 3;
        case 'M':
            return 3;
        case 'N':
            return 1;
        case 'P':
            return 0;
        case 'T':
            return 0;
        case 'W':
            return 2;
        case 'X':
            return 4;
        case 'Y':
            return 1;
        default:
            return -1;
    }
}

int ampersandSettingLimit(char letter) {
    switch (letter) {
        case 'A':
            return 1;
        case 'B':
            return 2;
        case 'C':
            return 1;
        case 'D':
            return 3;
        case 'G':
            return 2;
        case 'J':
            return 1;
        case 'K':
            return 6;
        case 'L':
            return 1;
        case 'M':
            return 3;
        case 'Q':
            return 6;
        case 'R':
            return 1;
        case 'S':
            return 1;
        case 'V':
            return 0;
        case 'W':
            return 1;
        case 'Y':
            return 1;
        default:
            return -1;
    }
}

}  // namespace

std::optional<std::vector<HayesCommand>> parseHayesCommands(const std::string& line) {
    std::vector<HayesCommand> commands;
    Reader in{line};
    auto withDigit = [&](HayesCommand::Kind kind, int highest) -> bool {
        int value = in.number();
        if (value < 0) value = 0;
        if (value > highest) return false;
        commands.push_back(HayesCommand{kind, value, 0, {}});
        return true;
    };
    while (!in.done()) {
        char letter = in.next();
        bool ok = true;
        switch (letter) {
            case 'E':
                ok = withDigit(HayesCommand::Kind::Echo, 1);
                break;
            case 'V':
                ok = withDigit(HayesCommand::Kind::Verbose, 1);
                break;
            case 'Q':
                ok = withDigit(HayesCommand::Kind::Quiet, 1);
                break;
            case 'H':
                ok = withDigit(HayesCommand::Kind::HangUp, 1);
                break;
            case 'I':
                ok = withDigit(HayesCommand::Kind::Identify, 9);
                break;
            case 'O':
                ok = withDigit(HayesCommand::Kind::Online, 1);
                break;
            case 'Z':
                ok = withDigit(HayesCommand::Kind::Reset, 1);
                break;
            case 'S': {
                int reg = in.number();
                if (reg < 0 || reg >= hayesRegisterCount) return std::nullopt;
                if (in.peek('?')) {
                    ++in.at;
                    commands.push_back(HayesCommand{HayesCommand::Kind::QueryRegister, 0, reg, {}});
                } else if (in.peek('=')) {
                    ++in.at;
                    int value = in.number();
                    if (value < 0) value = 0;
                    if (value > 255) return std::nullopt;
                    commands.push_back(
                        HayesCommand{HayesCommand::Kind::SetRegister, value, reg, {}});
                } else {
                    return std::nullopt;
                }
                break;
            }
            case 'D': {
                std::string dial;
                for (size_t i = in.at; i < line.size(); ++i) {
                    if (line[i] != ' ') dial += line[i];
                }
                in.at = line.size();
                // A tone or pulse mark leads the number (but "telnet://" is a target's own
                // start); a ';' (stay in command mode) ends it.
                const char mark = static_cast<char>(
                    std::toupper(static_cast<unsigned char>(dial.empty() ? ' ' : dial[0])));
                std::string scheme = dial.substr(0, 9);
                for (char& c : scheme)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if ((mark == 'T' || mark == 'P') && scheme != "telnet://") dial.erase(0, 1);
                if (!dial.empty() && dial.back() == ';') dial.pop_back();
                if (dial.empty()) return std::nullopt;
                commands.push_back(HayesCommand{HayesCommand::Kind::Dial, 0, 0, dial});
                break;
            }
            case '&': {
                if (in.at >= line.size()) return std::nullopt;
                char setting = in.next();
                if (setting == 'F') {
                    ok = withDigit(HayesCommand::Kind::FactoryReset, 0);
                } else {
                    int highest = ampersandSettingLimit(setting);
                    ok = highest >= 0 && withDigit(HayesCommand::Kind::Accepted, highest);
                }
                break;
            }
            default: {
                int highest = acceptedSettingLimit(letter);
                ok = highest >= 0 && withDigit(HayesCommand::Kind::Accepted, highest);
                break;
            }
        }
        if (!ok) return std::nullopt;
    }
    return commands;
}

}  // namespace platform::host
