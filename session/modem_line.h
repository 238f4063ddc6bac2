// The terminal's own access to the serial port outside file transfers.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/comm_ports.h"

namespace session {

struct LineInput {
    uint8_t buffer[255] = {};
    uint8_t unreadCount = 0;
    uint8_t readPosition = 0;
};

LineInput& lineInput();
int16_t lineHandle();  // -1 when closed
const platform::CommSettings& lineSettings();

// Opens COM(portIndex + 1) at the configured speed; ends the program when it cannot.
void openLine(int portIndex);
void closeLine();
bool lineDataAvailable();
uint8_t lineReadByte();  // 0 when nothing is available
void sendText(std::string_view text);
void setLineSpeed(int32_t bitsPerSecond);

// Fills a line settings record from a text such as "COM2: 2400,N,8,1"; false when malformed.
bool buildLineSettings(std::string_view settingsText, platform::CommSettings* settings);

}  // namespace session
