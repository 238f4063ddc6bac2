// The upload side of the Zmodem object: starts the remote receiver with "rz", waits for
// ZRINIT, sends every remaining file of the transfer list (ZFILE, streamed data, repositioning
// on ZRPOS with smaller subpackets for a while, ZEOF) and ends with ZFIN and "OO".
#pragma once

#include <cstdint>

#include "protocols/zmodem_protocol.h"

namespace protocols {

// Sends every remaining entry of the transfer list; 0 after a good batch.
[[nodiscard]] TransferStatus transmit(ZmodemProtocol& z);

// The ZFILE subpacket of the object's file into dataBuffer and dataLength.
void buildFileInfo(ZmodemProtocol& z);

}  // namespace protocols
