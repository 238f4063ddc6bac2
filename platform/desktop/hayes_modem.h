// The built-in Hayes-compatible modem: what the program reaches when machine.ini gives a port
// the value "modem". It takes the bytes the program writes to the port and gives back those
// the program reads, as a modem on a serial line does: in command mode it echoes, reads AT
// command lines and answers with result texts; after CONNECT the bytes pass to and from the
// far end of the call, which a ModemLink carries over the network.
//
// It never blocks: the call moves on whenever the program reads, writes or asks for the
// port's status, and every wait (the result of a dial, the guard times around "+++") is
// measured on the clock it is given, so that the program's polling loop drives it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/desktop/hayes_commands.h"
#include "platform/desktop/modem_link.h"

namespace platform::host {

// Result codes as ATV0 shows them.
enum class ModemResult { Ok = 0, Connect = 1, NoCarrier = 3, Error = 4, Busy = 7 };

// The verbose and numeric forms of a result ("CONNECT 2400", "10").
std::string modemResultWords(ModemResult result, int32_t speed);
int modemResultNumber(ModemResult result, int32_t speed);

class HayesModem {
  public:
    // numbers: the [numbers] of machine.ini; nowMs: a steady clock in milliseconds.
    HayesModem(std::unique_ptr<ModemLink> link, std::map<std::string, std::string> numbers,
               std::function<int64_t()> nowMs);
    ~HayesModem();
    HayesModem(const HayesModem&) = delete;
    HayesModem& operator=(const HayesModem&) = delete;

    // The port's read and write: bytes given back and bytes taken (never blocking).
    int read(uint8_t* buffer, int count);
    int write(const uint8_t* bytes, int count);
    // Where the numbers come from at each dial (machine.ini read again, so that a number added
    // while the program runs is dialled at once); without it the numbers given stay.
    void setNumbersSource(std::function<std::map<std::string, std::string>()> source) {
        numbersSource_ = std::move(source);
    }
    // The line speed the program set: what CONNECT reports.
    void setSpeed(int32_t bitsPerSecond) { speed_ = bitsPerSecond; }
    // The log-on and terminal for calls (see CommPorts::setCallDetails): the password goes only
    // to a dial of the dial string it came with.
    void setCallDetails(const CallDetails& details);
    uint32_t waitingToRead();
    uint32_t waitingToSend();
    void discardReceived();
    // Hangs up a call that is up (closing the port does this).
    void hangUp();
    // The carrier: true while a call is up, in data or in command mode.
    bool carrierDetected() const { return mode_ == Mode::Online || mode_ == Mode::OnlineCommand; }
    bool inDataMode() const { return mode_ == Mode::Online; }
    int descriptor() const;
    uint8_t reg(int n) const { return registers_.at(static_cast<size_t>(n)); }

    // What the call's target asked of the terminal (nothing while no call is up), and how many
    // calls have connected, so that the terminal can tell one call from the next.
    TargetOptions callOptions() const { return carrierDetected() ? callOptions_ : TargetOptions{}; }
    uint32_t callCount() const { return callCount_; }

    // Moves the call and the timers on; every port operation calls it first.
    void service();
    // How soon service() has something to do that no descriptor announces (a guard time
    // running out, a dial under way, bytes already taken from the link), in milliseconds;
    // below 0 when nothing.
    int wakeWithinMs() const;

    // S-register numbers with a meaning here.
    static constexpr int escapeCharacterRegister = 2;  // '+'
    static constexpr int carriageReturnRegister = 3;
    static constexpr int lineFeedRegister = 4;
    static constexpr int backspaceRegister = 5;
    // Seconds from the dial command to its result at the earliest (and a fifth of a second
    // more, when not 0). A real modem spends them on the dial tone, the dialling and the
    // carrier handshake; the program's dialer drops what the modem says within the first 3
    // seconds after the dial command and listens from then on, so the default 3 answers as
    // soon as the dialer listens.
    static constexpr int dialHoldRegister = 6;
    static constexpr int carrierWaitRegister = 7;  // seconds a call may take to connect
    static constexpr int guardTimeRegister = 12;   // in 50ths of a second

  private:
    enum class Mode { Command, Dialing, Online, OnlineCommand };

    void acceptCommandByte(uint8_t byte);
    void runLine(const std::string& line);
    bool runCommand(const HayesCommand& command);  // false: the line's result is already given
    void startDial(const std::string& dialString);
    void finishDial(ModemLink::State state);
    void endCall(ModemResult result);
    void giveResult(ModemResult result);
    void giveText(const std::string& text);  // a line of information, framed as results are
    int64_t dialHoldMs() const;
    void resetSettings();
    int64_t guardMs() const { return int64_t{registers_[guardTimeRegister]} * 20; }

    std::unique_ptr<ModemLink> link_;
    std::map<std::string, std::string> numbers_;
    std::function<int64_t()> nowMs_;
    CallDetails details_;
    Mode mode_ = Mode::Command;
    std::array<uint8_t, hayesRegisterCount> registers_{};
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    int32_t speed_ = 2400;
    std::string line_;  // the command line being typed
    bool lineOverflow_ = false;
    std::string lastLine_ = "AT";  // for "A/"
    std::string toProgram_;        // echo and results not yet read
    // The dial in progress.
    int64_t dialStartedMs_ = 0;
    bool dialHasTarget_ = false;
    std::string dialFailure_;  // why the dial failed, told before its BUSY
    std::function<std::map<std::string, std::string>()> numbersSource_;
    TargetOptions dialOptions_;
    TargetOptions callOptions_;
    uint32_t callCount_ = 0;
    // "+++" in data mode: the time of the last byte written, and the pluses counted since a
    // guard time of silence.
    int64_t lastWrittenMs_ = 0;
    int escapeCount_ = 0;
};

}  // namespace platform::host
