// Makes and runs the protocol object for a ProtocolKind, so that a caller need not know which
// object serves which kind.
#pragma once

#include <memory>

#include "protocols/transfer_protocol.h"

namespace protocols {

// The object for kind on port, set up as the transfer front-end sets it up (handshake 182 ticks
// and 5 tries, acknowledgement wait 182 ticks, existing files renamed); null when no memory was
// to be had.
std::unique_ptr<TransferProtocol> makeProtocol(ProtocolKind kind, SerialPort* port);
// Whether a Zmodem upload asks the receiver for crash recovery (to go on behind the copy it
// holds); off unless the user chose it. Other kinds have no such request.
void setUploadRecovery(TransferProtocol& object, bool recover);
// Sends: Xmodem kinds send sendMask (setSendName), the batch kinds their sendList. The
// outcome: 0 after a good transfer.
[[nodiscard]] TransferStatus transmitFiles(TransferProtocol& object);
// Receives: Xmodem kinds into the name given with setReceiveName, the batch kinds as named by
// the sender. The outcome: 0 after a good transfer.
[[nodiscard]] TransferStatus receiveFiles(TransferProtocol& object);

}  // namespace protocols
