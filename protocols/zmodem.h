// The engine's Zmodem object: its settings (its record is in
// zmodem_protocol.h). The frame layer that its receiver and transmitter share is in
// zmodem_frames.h; the two directions are in zmodem_receiver.h and zmodem_transmitter.h.
#pragma once

#include <cstdint>

#include "protocols/serial_port.h"
#include "protocols/zmodem_protocol.h"

namespace protocols {

void setFileManagement(ZmodemProtocol& z, bool keepLocal, bool skipIfAbsent, uint8_t option);
void setResume(ZmodemProtocol& z, bool flag);

}  // namespace protocols
