// The protocols offered by the protocol-choice dialog, in list order (the position is the
// session's protocolChoice), with the engine's kind each one runs and whether it needs a file
// name from the user in each direction (the batch protocols take received names from the
// sender).
#pragma once

#include <array>

#include "protocols/transfer_protocol.h"

namespace ui {

struct ProtocolChoice {
    const char* name;
    protocols::ProtocolKind kind;
    bool downloadAsksName;
    bool uploadAsksName;
};

inline constexpr std::array<ProtocolChoice, 5> protocolChoices{{
    {"Xmodem-1k", protocols::ProtocolKind::Xmodem1K, true, true},
    {"Xmodem-Crc", protocols::ProtocolKind::Xmodem, true, true},
    {"Ymodem", protocols::ProtocolKind::Ymodem, false, true},
    {"Ymodem-G", protocols::ProtocolKind::YmodemG, false, true},
    {"Zmodem", protocols::ProtocolKind::Zmodem, false, true},
}};

}  // namespace ui
