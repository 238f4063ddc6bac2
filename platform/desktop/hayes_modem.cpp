#include "platform/desktop/hayes_modem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/desktop/modem_target.h"
#include "platform/desktop/plain_text.h"

namespace platform::host {
namespace {

constexpr size_t longestCommandLine = 255;
// Echo and results the program has not read are dropped beyond this, as an overrun would.
constexpr size_t longestPendingOutput = 65536;

constexpr std::array<uint8_t, hayesRegisterCount> defaultRegisters() {
    std::array<uint8_t, hayesRegisterCount> r{};
    r[HayesModem::escapeCharacterRegister] = '+';
    r[HayesModem::carriageReturnRegister] = '\r';
    r[HayesModem::lineFeedRegister] = '\n';
    r[HayesModem::backspaceRegister] = 8;
    r[HayesModem::dialHoldRegister] = 3;
    r[HayesModem::carrierWaitRegister] = 30;
    r[8] = 2;    // pause of a ',' in a number
    r[9] = 6;    // carrier detect time
    r[10] = 14;  // carrier loss time
    r[11] = 95;  // tone length
    r[HayesModem::guardTimeRegister] = 50;
    return r;
}

// The dial command drops blanks from its dial string; case does not tell numbers apart.
bool sameDialString(const std::string& a, const std::string& b) {
    auto plain = [](const std::string& text) {
        std::string kept;
        for (char c : text) {
            if (c != ' ') kept += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return kept;
    };
    return !a.empty() && plain(a) == plain(b);
}

}  // namespace

std::string modemResultWords(ModemResult result, int32_t speed) {
    switch (result) {
        case ModemResult::Ok:
            return "OK";
        case ModemResult::Connect:
            return "CONNECT " + std::to_string(speed);
        case ModemResult::NoCarrier:
            return "NO CARRIER";
        case ModemResult::Error:
            return "ERROR";
        case ModemResult::Busy:
            return "BUSY";
    }
    return "ERROR";
}

int modemResultNumber(ModemResult result, int32_t speed) {
    if (result != ModemResult::Connect) return static_cast<int>(result);
    switch (speed) {
        case 1200:
            return 5;
        case 2400:
            return 10;
        case 4800:
            return 11;
        case 9600:
            return 12;
        default:
            return 1;  // CONNECT without a speed of its own
    }
}

HayesModem::HayesModem(std::unique_ptr<ModemLink> link, std::map<std::string, std::string> numbers,
                       std::function<int64_t()> nowMs)
    : link_(std::move(link)), numbers_(std::move(numbers)), nowMs_(std::move(nowMs)) {
    resetSettings();
}

HayesModem::~HayesModem() {
    hangUp();
}

void HayesModem::resetSettings() {
    registers_ = defaultRegisters();
    echo_ = true;
    verbose_ = true;
    quiet_ = false;
}

int HayesModem::descriptor() const {
    // In command mode during a call the far end's bytes wait unread: waking on them would
    // spin the program's idle loop.
    return mode_ == Mode::Online || mode_ == Mode::Dialing ? link_->descriptor() : -1;
}

void HayesModem::service() {
    switch (mode_) {
        case Mode::Command:
            break;
        case Mode::Dialing: {
            const int64_t beforeAdvance = nowMs_();
            ModemLink::State state = dialHasTarget_ ? link_->advance() : ModemLink::State::Failed;
            // The user's time over a host key or a password is not the call's.
            if (link_->askedTheUser()) dialStartedMs_ += nowMs_() - beforeAdvance;
            const int64_t elapsed = nowMs_() - dialStartedMs_;
            if (state == ModemLink::State::Calling &&
                elapsed >= int64_t{registers_[carrierWaitRegister]} * 1000) {
                link_->hangUp();
                state = ModemLink::State::Failed;
                dialFailure_ =
                    "no answer within " + std::to_string(registers_[carrierWaitRegister]) + " s";
            }
            if (state == ModemLink::State::Failed && dialFailure_.empty()) {
                dialFailure_ = dialHasTarget_ ? link_->failureReason()
                                              : "no such number in the [numbers] of machine.ini";
            }
            if (state != ModemLink::State::Calling && elapsed >= dialHoldMs()) {
                finishDial(state);
            }
            break;
        }
        case Mode::Online: {
            ModemLink::State state = link_->advance();
            if ((state == ModemLink::State::Closed || state == ModemLink::State::Failed) &&
                link_->waitingToTake() == 0) {
                endCall(ModemResult::NoCarrier);
            } else if (escapeCount_ == 3 && nowMs_() - lastWrittenMs_ >= guardMs()) {
                escapeCount_ = 0;
                mode_ = Mode::OnlineCommand;
                giveResult(ModemResult::Ok);
            }
            break;
        }
        case Mode::OnlineCommand: {
            ModemLink::State state = link_->advance();
            if (state == ModemLink::State::Closed || state == ModemLink::State::Failed) {
                endCall(ModemResult::NoCarrier);
            }
            break;
        }
    }
}

int HayesModem::wakeWithinMs() const {
    constexpr int dialingLookMs = 50;
    constexpr int onlineCommandLookMs = 500;  // the far end hanging up shows as NO CARRIER
    if (!toProgram_.empty()) return 1;
    switch (mode_) {
        case Mode::Command:
            return -1;
        case Mode::Dialing:
            return dialingLookMs;
        case Mode::Online: {
            if (link_->waitingToTake() > 0 || link_->waitingToSend() > 0) return 1;
            if (escapeCount_ != 3) return -1;
            const int64_t left = guardMs() - (nowMs_() - lastWrittenMs_);
            return static_cast<int>(std::clamp<int64_t>(left, 1, 60000));
        }
        case Mode::OnlineCommand:
            return onlineCommandLookMs;
    }
    return -1;
}

int HayesModem::read(uint8_t* buffer, int count) {
    if (buffer == nullptr || count <= 0) return 0;
    service();
    size_t given = std::min(toProgram_.size(), static_cast<size_t>(count));
    std::memcpy(buffer, toProgram_.data(), given);
    toProgram_.erase(0, given);
    if (mode_ == Mode::Online && given < static_cast<size_t>(count)) {
        given += link_->take(buffer + given, static_cast<size_t>(count) - given);
    }
    return static_cast<int>(given);
}

int HayesModem::write(const uint8_t* bytes, int count) {
    if (bytes == nullptr || count <= 0) return 0;
    service();
    int taken = 0;
    while (taken < count) {
        if (mode_ == Mode::Online) {
            size_t accepted = link_->give(bytes + taken, static_cast<size_t>(count - taken));
            const int64_t now = nowMs_();
            const uint8_t plus = registers_[escapeCharacterRegister];
            for (size_t i = 0; i < accepted; ++i) {
                const uint8_t byte = bytes[taken + static_cast<int>(i)];
                const bool quietBefore = now - lastWrittenMs_ >= guardMs();
                if (byte == plus && escapeCount_ == 0 && quietBefore) {
                    escapeCount_ = 1;
                } else if (byte == plus && escapeCount_ > 0 && escapeCount_ < 3 && !quietBefore) {
                    ++escapeCount_;
                } else {
                    escapeCount_ = byte == plus && quietBefore ? 1 : 0;
                }
                lastWrittenMs_ = now;
            }
            taken += static_cast<int>(accepted);
            if (accepted == 0) break;  // the far end's queue is full
        } else if (mode_ == Mode::Dialing) {
            // A key pressed while the modem dials abandons the call, as on a real modem; the
            // key itself is swallowed. A line feed is the end of the dial line from a sender
            // that ends lines with CR LF, not a key.
            if (bytes[taken] == registers_[lineFeedRegister]) {
                ++taken;
                continue;
            }
            link_->hangUp();
            mode_ = Mode::Command;
            giveResult(ModemResult::NoCarrier);
            ++taken;
        } else {
            acceptCommandByte(bytes[taken++]);
        }
    }
    return taken;
}

uint32_t HayesModem::waitingToRead() {
    service();
    size_t waiting = toProgram_.size();
    if (mode_ == Mode::Online) waiting += link_->waitingToTake();
    return static_cast<uint32_t>(waiting);
}

uint32_t HayesModem::waitingToSend() {
    service();
    return static_cast<uint32_t>(link_->waitingToSend());
}

void HayesModem::discardReceived() {
    toProgram_.clear();
    if (mode_ == Mode::Online) link_->discardReceived();
}

void HayesModem::hangUp() {
    if (mode_ != Mode::Command) link_->hangUp();
    mode_ = Mode::Command;
    escapeCount_ = 0;
}

void HayesModem::acceptCommandByte(uint8_t byte) {
    if (echo_ && toProgram_.size() < longestPendingOutput) toProgram_ += static_cast<char>(byte);
    if (byte == registers_[carriageReturnRegister]) {
        std::string line = line_;
        bool overflow = lineOverflow_;
        line_.clear();
        lineOverflow_ = false;
        // Whatever came before "AT" (noise, a lone blank) is not a command.
        size_t start = upper(line).find("AT");
        if (start == std::string::npos) return;
        if (overflow) {
            giveResult(ModemResult::Error);
            return;
        }
        lastLine_ = line.substr(start);
        runLine(lastLine_.substr(2));
        return;
    }
    if (byte == registers_[backspaceRegister]) {
        if (!line_.empty()) line_.pop_back();
        return;
    }
    if (byte < 0x20 || byte == 0x7f) return;
    if (byte == '/' && (line_ == "A" || line_ == "a")) {
        line_.clear();
        if (echo_) toProgram_ += "\r\n";
        runLine(lastLine_.substr(2));
        return;
    }
    if (line_.size() >= longestCommandLine) {
        lineOverflow_ = true;
        return;
    }
    line_ += static_cast<char>(byte);
}

void HayesModem::runLine(const std::string& afterAt) {
    std::optional<std::vector<HayesCommand>> commands = parseHayesCommands(afterAt);
    if (!commands) {
        giveResult(ModemResult::Error);
        return;
    }
    for (const HayesCommand& command : *commands) {
        if (!runCommand(command)) return;
    }
    giveResult(ModemResult::Ok);
}

bool HayesModem::runCommand(const HayesCommand& command) {
    switch (command.kind) {
        case HayesCommand::Kind::Echo:
            echo_ = command.value == 1;
            return true;
        case HayesCommand::Kind::Verbose:
            verbose_ = command.value == 1;
            return true;
        case HayesCommand::Kind::Quiet:
            quiet_ = command.value == 1;
            return true;
        case HayesCommand::Kind::HangUp:
            if (command.value == 0) hangUp();
            return true;
        case HayesCommand::Kind::Identify:
            giveText(command.value == 0
                         ? "ZarnCOMM built-in modem (telnet, raw TCP, SSH and rlogin)"
                         : "ZarnCOMM built-in modem");
            return true;
        case HayesCommand::Kind::Online:
            if (mode_ != Mode::OnlineCommand) {
                giveResult(ModemResult::NoCarrier);
                return false;
            }
            mode_ = Mode::Online;
            escapeCount_ = 0;
            lastWrittenMs_ = nowMs_();
            giveResult(ModemResult::Connect);
            return false;
        case HayesCommand::Kind::Reset:
            hangUp();
            resetSettings();
            return true;
        case HayesCommand::Kind::FactoryReset:
            resetSettings();
            return true;
        case HayesCommand::Kind::SetRegister:
            registers_.at(static_cast<size_t>(command.reg)) = static_cast<uint8_t>(command.value);
            return true;
        case HayesCommand::Kind::QueryRegister: {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%03u",
                          unsigned{registers_.at(static_cast<size_t>(command.reg))});
            giveText(digits);
            return true;
        }
        case HayesCommand::Kind::Dial:
            startDial(command.dial);
            return false;
        case HayesCommand::Kind::Accepted:
            return true;
    }
    return true;
}

int64_t HayesModem::dialHoldMs() const {
    const int64_t seconds = registers_[dialHoldRegister];
    return seconds == 0 ? 0 : seconds * 1000 + 200;
}

void HayesModem::startDial(const std::string& dialString) {
    hangUp();
    if (numbersSource_) numbers_ = numbersSource_();
    dialFailure_.clear();
    std::optional<ModemTarget> target = targetForDialString(dialString, numbers_);
    dialHasTarget_ = target.has_value();
    dialOptions_ = target ? target->options : TargetOptions{};
    if (target) {
        CallDetails forCall = details_;
        if (!sameDialString(details_.dialString, dialString)) forCall.password.clear();
        forCall.lineSpeed = speed_;
        link_->setCallDetails(forCall);
        link_->call(*target);
    }
    dialStartedMs_ = nowMs_();
    mode_ = Mode::Dialing;
}

void HayesModem::finishDial(ModemLink::State state) {
    if (state == ModemLink::State::Connected || state == ModemLink::State::Closed) {
        // A call the far end already ended still connects: what it sent is delivered, then
        // NO CARRIER follows.
        mode_ = Mode::Online;
        escapeCount_ = 0;
        lastWrittenMs_ = nowMs_();
        callOptions_ = dialOptions_;
        ++callCount_;
        giveResult(ModemResult::Connect);
        return;
    }
    // A host that answered and refused (its key, the log-on) says why; a call nothing answered
    // is busy, so that the dialer tries again.
    const std::string why = link_->failureText();
    link_->hangUp();
    mode_ = Mode::Command;
    if (why.empty()) {
        // Why, on a line of its own before the result (in words only, as a modem's extended
        // results are): the dialer shows it on its panel.
        if (verbose_ && !dialFailure_.empty()) giveText(dialFailure_);
        giveResult(ModemResult::Busy);
    } else {
        giveText(why);
        giveResult(ModemResult::NoCarrier);
    }
}

void HayesModem::setCallDetails(const CallDetails& details) {
    details_ = details;
    // During a call only the terminal's size matters to the far end.
    CallDetails sizeOnly = details;
    sizeOnly.password.clear();
    link_->setCallDetails(sizeOnly);
}

void HayesModem::endCall(ModemResult result) {
    link_->hangUp();
    mode_ = Mode::Command;
    escapeCount_ = 0;
    giveResult(result);
}

void HayesModem::giveResult(ModemResult result) {
    if (quiet_) return;
    const char cr = static_cast<char>(registers_[carriageReturnRegister]);
    const char lf = static_cast<char>(registers_[lineFeedRegister]);
    std::string text;
    if (verbose_) {
        text = std::string{cr, lf} + modemResultWords(result, speed_) + std::string{cr, lf};
    } else {
        text = std::to_string(modemResultNumber(result, speed_)) + cr;
    }
    if (toProgram_.size() + text.size() <= longestPendingOutput) toProgram_ += text;
}

void HayesModem::giveText(const std::string& text) {
    if (quiet_) return;
    const char cr = static_cast<char>(registers_[carriageReturnRegister]);
    const char lf = static_cast<char>(registers_[lineFeedRegister]);
    std::string framed = std::string{cr, lf} + text + std::string{cr, lf};
    if (toProgram_.size() + framed.size() <= longestPendingOutput) toProgram_ += framed;
}

}  // namespace platform::host
