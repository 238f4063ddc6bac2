// The upload side of the Zmodem object: starts the remote receiver with "rz", waits for
// ZRINIT, sends every remaining file of the transfer list (ZFILE, streamed data, repositioning
// on ZRPOS with smaller subpackets for a while, ZEOF) and ends with ZFIN and "OO".
#pragma once

#include <cstdint>

#include "protocols/zmodem_protocol.h"

namespace protocols {

// Engine-wide: subpackets still to be sent shorter after the last ZRPOS.
extern uint8_t smallBlockCountdown;

// Sends every remaining entry of the transfer list; engineStatus is 0 after a good batch.
void transmit(ZmodemProtocol& z);

// The ZFILE subpacket of the base's file into dataBuffer and dataLength.
void buildFileInfo(ZmodemProtocol& z);

}  // namespace protocols
