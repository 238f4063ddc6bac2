// The interpreter's steps, shared by its modules: the state machine (interpreter.cpp), the
// ANSI control sequences (ansi_control.cpp) and the host's extension sequences
// (host_extensions.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostext {

inline constexpr uint8_t escapeByte = 27;
inline constexpr uint8_t stxByte = 2;
inline constexpr uint8_t etxByte = 3;
inline constexpr uint8_t eotByte = 4;
inline constexpr uint8_t dc4Byte = 20;
inline constexpr uint8_t formFeedByte = 12;

// Texts collected in fields and menus are kept to this length.
inline constexpr std::size_t maxFieldLength = 255;

// ESC [ ... with its final character.
void executeControl(uint8_t finalCharacter);
// ESC @ with its code byte.
void executeExtension(uint8_t code);
// STX and ETX while collecting fields.
void fieldComplete();
void fieldsEnd();
// One character while a host menu arrives.
void menuCharacter(uint8_t ch);
// Background index 10, a black window background, and a cleared screen.
void clearScreenBlack();
// Appends, keeping the text within maxFieldLength.
void appendLimited(std::string& text, uint8_t ch);
// One byte through the classic interpreter's state machine (the ANSI mode hands it the host's
// extension sequences).
void classicStep(uint8_t c);
// ESC @ seen in ANSI mode: the classic states take the extension from its code byte on; and
// whether they are still in one (the ANSI mode then hands them every byte).
void beginHostExtension();
bool hostExtensionActive();
// Gives consumed bytes to the screen capture while one is being taken.
void captureConsumed(const char* bytes, std::size_t count);

}  // namespace hostext
