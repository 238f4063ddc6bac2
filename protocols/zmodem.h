// The engine's Zmodem object: creation, settings and disposal (its record is in
// zmodem_protocol.h). The frame layer that its receiver and transmitter share is in
// zmodem_frames.h; the two directions are in zmodem_receiver.h and zmodem_transmitter.h.
#pragma once

#include <cstdint>

#include "protocols/serial_port.h"
#include "protocols/zmodem_protocol.h"

namespace protocols {

// engineStatus 0, or 8 with no object (result cleared).
void createZmodem(ZmodemProtocol*& result, SerialPort* port, uint16_t optionsWord);
void setFileManagement(ZmodemProtocol& z, bool keepLocal, bool skipIfAbsent, uint8_t option);
void setResume(ZmodemProtocol& z, bool flag);
void disposeZmodem(ZmodemProtocol*& z);

}  // namespace protocols
