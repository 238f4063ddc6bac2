// Ymodem batches (and the streaming Ymodem-G): the Xmodem object with a header block before
// each file (name, length, date) and an empty header block that ends the batch.
#pragma once

#include "protocols/xmodem.h"

namespace protocols {

using YmodemProtocol = XmodemProtocol;

// engineStatus as for createXmodem. Dispose with disposeXmodem.
void createYmodem(YmodemProtocol*& object, SerialPort* port, bool use1K, bool streaming);
// Sends the entries of transferFileList(), starting with the first.
void ymodemTransmit(YmodemProtocol& object);
// Receives files until the sender's end-of-batch block.
void ymodemReceive(YmodemProtocol& object);

}  // namespace protocols
