// Ymodem batches (and the streaming Ymodem-G): the Xmodem object with a header block before
// each file (name, length, date) and an empty header block that ends the batch.
#pragma once

#include "protocols/xmodem.h"

namespace protocols {

// The Xmodem object with the batch kind and existing files renamed.
struct YmodemProtocol : XmodemProtocol {
    YmodemProtocol(SerialPort* port, bool use1K, bool streaming);
};

// Sends the entries of the object's sendList, starting with the first; 0 after a good batch.
[[nodiscard]] TransferStatus ymodemTransmit(XmodemProtocol& object);
// Receives files until the sender's end-of-batch block; 0 after a good batch.
[[nodiscard]] TransferStatus ymodemReceive(XmodemProtocol& object);

}  // namespace protocols
