/*
 * Turns a ProtocolKind into a protocol object that is set up to run, and later routes that object
 * to the send or receive routine of its family. makeProtocol asks the allocation budget first, has
 * makeObject build the object, then adds the handshake settings. transmitFiles and receiveFiles go
 * by the kind stored in the object, so that kind and the object's real type must agree.
 */
#include "protocols/protocol_factory.h"

#include <new>

#include "protocols/xmodem.h"
#include "protocols/ymodem.h"
#include "protocols/zmodem.h"
#include "protocols/zmodem_receiver.h"
#include "protocols/zmodem_transmitter.h"

namespace protocols {

namespace {

// The front-end's settings for every protocol object.
constexpr Ticks handshakeWait{182};
constexpr uint16_t handshakeTries = 5;
// At about 18.2 ticks a second, 182 ticks are close to 10 seconds.
constexpr Ticks ackWait{182};

bool isXmodemFamily(ProtocolKind kind) {
    return kind == ProtocolKind::Xmodem || kind == ProtocolKind::XmodemCrc ||
           kind == ProtocolKind::Xmodem1K || kind == ProtocolKind::Xmodem1KG;
}

bool isYmodemFamily(ProtocolKind kind) {
    return kind == ProtocolKind::Ymodem || kind == ProtocolKind::YmodemG;
}

// Null stands both for no memory and for a kind outside the three families. The nothrow form of
// new matters, since a plain new would throw where the null tests expect an answer.
std::unique_ptr<TransferProtocol> makeObject(ProtocolKind kind, SerialPort* port) {
    if (isXmodemFamily(kind)) {
        const bool use1K = kind == ProtocolKind::Xmodem1K || kind == ProtocolKind::Xmodem1KG;
        auto xmodem = std::unique_ptr<XmodemProtocol>(
            new (std::nothrow) XmodemProtocol(port, use1K, kind == ProtocolKind::Xmodem1KG));
        if (xmodem == nullptr) return nullptr;
        setAckTimeout(*xmodem, ackWait);
        setExistingFileRule(*xmodem, 1);
        return xmodem;
    }
    if (isYmodemFamily(kind)) {
        auto ymodem = std::unique_ptr<YmodemProtocol>(
            new (std::nothrow) YmodemProtocol(port, true, kind == ProtocolKind::YmodemG));
        if (ymodem == nullptr) return nullptr;
        setAckTimeout(*ymodem, ackWait);
        return ymodem;
    }
    if (kind == ProtocolKind::Zmodem) {
        return std::unique_ptr<ZmodemProtocol>(new (std::nothrow) ZmodemProtocol(port));
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<TransferProtocol> makeProtocol(ProtocolKind kind, SerialPort* port) {
    if (!allocationAllowed()) return nullptr;
    std::unique_ptr<TransferProtocol> made = makeObject(kind, port);
    if (made != nullptr) setHandshake(*made, handshakeWait, handshakeTries);
    return made;
}

// The pointer cast gives null for an Xmodem or Ymodem object, so the request is dropped there
// without an error.
void setUploadRecovery(TransferProtocol& object, bool recover) {
    if (auto* zmodem = dynamic_cast<ZmodemProtocol*>(&object)) setResume(*zmodem, recover);
}

TransferStatus transmitFiles(TransferProtocol& object) {
    // The kind stays within its family: a checksum Xmodem may turn into Xmodem-crc.
    const ProtocolKind kind = object.kind;
    if (isXmodemFamily(kind)) return xmodemTransmit(static_cast<XmodemProtocol&>(object));
    if (isYmodemFamily(kind)) return ymodemTransmit(static_cast<XmodemProtocol&>(object));
    // Whatever is in neither family is taken for Zmodem, and the cast is not checked at run time.
    return transmit(static_cast<ZmodemProtocol&>(object));
}

TransferStatus receiveFiles(TransferProtocol& object) {
    const ProtocolKind kind = object.kind;
    if (isXmodemFamily(kind)) return xmodemReceive(static_cast<XmodemProtocol&>(object));
    if (isYmodemFamily(kind)) return ymodemReceive(static_cast<XmodemProtocol&>(object));
    return receive(static_cast<ZmodemProtocol&>(object));
}

}  // namespace protocols
