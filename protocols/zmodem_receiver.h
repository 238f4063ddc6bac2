// The download side of the Zmodem object: announces itself with ZRINIT, takes each file the
// sender offers, applies the file-management rules (crash recovery included), writes the data
// through the shared buffered file operations and ends the batch with the ZFIN exchange.
#pragma once

#include "protocols/zmodem_protocol.h"

namespace protocols {

// Runs the whole download; 0 after a good batch.
[[nodiscard]] TransferStatus receive(ZmodemProtocol& z);

// The Zmodem versions of the shared open-for-receiving and close-after-receiving operations.
void openReceivedFile(ZmodemProtocol& z);
[[nodiscard]] TransferStatus closeReceivedFile(ZmodemProtocol& z);

// Reads the ZFILE subpacket in dataBuffer into the object's file name, length and date.
void parseFileInfo(ZmodemProtocol& z);

}  // namespace protocols
