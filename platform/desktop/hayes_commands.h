// The command line of the built-in modem: what follows "AT" up to the carriage return, read
// into the list of commands it holds ("H0M1&D0&C1" is four). A line is read whole before any
// of it runs, so that a line with a fault does nothing and answers ERROR.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::host {

struct HayesCommand {
    enum class Kind {
        Echo,           // E0/E1
        Verbose,        // V0/V1: result words or numbers
        Quiet,          // Q0/Q1: results shown or not
        HangUp,         // H, H0 (H1, off hook, is only accepted)
        Identify,       // I, I0..I9
        Online,         // O, O0..O1: back to the call
        Reset,          // Z, Z0..Z1
        FactoryReset,   // &F, &F0
        SetRegister,    // Sn=v
        QueryRegister,  // Sn?
        Dial,           // D...: the rest of the line is the dial string
        Accepted,       // a setting this modem takes without effect (M1, X4, &C1, &W, ...)
    };
    Kind kind = Kind::Accepted;
    int value = 0;     // the digit of E, V, Q, H, I, O; the value of Sn=v
    int reg = 0;       // n of Sn=v and Sn?
    std::string dial;  // for Dial: the dial string, without its tone/pulse mark and blanks
                       // (so a bare host name that starts with T or P needs ATDT)
};

// The commands of a line, or nothing when any part is not understood (an unknown letter, a
// digit out of range, a register or value out of range, a dial without a number).
std::optional<std::vector<HayesCommand>> parseHayesCommands(const std::string& afterAt);

inline constexpr int hayesRegisterCount = 38;  // S0..S37

}  // namespace platform::host
