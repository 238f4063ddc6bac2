// Creates, runs and disposes of the protocol object for a ProtocolKind, so that a caller need
// not know which object serves which kind.
#pragma once

#include "protocols/transfer_protocol.h"

namespace protocols {

// The object for kind on port, set up as the transfer front-end sets it up (handshake 182 ticks
// and 5 tries, acknowledgement wait 182 ticks, existing files renamed). engineStatus 0, or the
// creation's code with nullptr.
ProtocolObject* createProtocol(ProtocolKind kind, SerialPort* port);
// Whether a Zmodem upload asks the receiver for crash recovery (to go on behind the copy it
// holds); off unless the user chose it. Other kinds have no such request.
void setUploadRecovery(ProtocolObject& object, bool recover);
// Sends: Xmodem kinds send sendMask (setSendName), the batch kinds transferFileList().
void transmitFiles(ProtocolObject& object);
// Receives: Xmodem kinds into the name given with setReceiveName, the batch kinds as named by
// the sender.
void receiveFiles(ProtocolObject& object);
void disposeProtocol(ProtocolObject*& object);

}  // namespace protocols
