#include "protocols/protocol_factory.h"

#include "protocols/xmodem.h"
#include "protocols/ymodem.h"
#include "protocols/zmodem.h"
#include "protocols/zmodem_receiver.h"
#include "protocols/zmodem_transmitter.h"

namespace protocols {

namespace {

// The front-end's settings for every protocol object.
constexpr uint16_t handshakeTicks = 182;
constexpr uint16_t handshakeTries = 5;
constexpr uint8_t ackTicks = 182;

bool isXmodemFamily(ProtocolKind kind) {
    return kind == ProtocolKind::Xmodem || kind == ProtocolKind::XmodemCrc ||
           kind == ProtocolKind::Xmodem1K || kind == ProtocolKind::Xmodem1KG;
}

bool isYmodemFamily(ProtocolKind kind) {
    return kind == ProtocolKind::Ymodem || kind == ProtocolKind::YmodemG;
}

}  // namespace

ProtocolObject* createProtocol(ProtocolKind kind, SerialPort* port) {
    engineStatus = status::none;
    ProtocolObject* created = nullptr;
    if (isXmodemFamily(kind)) {
        XmodemProtocol* xmodem = nullptr;
        const bool use1K = kind == ProtocolKind::Xmodem1K || kind == ProtocolKind::Xmodem1KG;
        createXmodem(xmodem, port, use1K, kind == ProtocolKind::Xmodem1KG);
        if (xmodem == nullptr) return nullptr;
        setAckTimeout(*xmodem, ackTicks);
        setExistingFileRule(*xmodem, 1);
        created = xmodem;
    } else if (isYmodemFamily(kind)) {
        YmodemProtocol* ymodem = nullptr;
        createYmodem(ymodem, port, true, kind == ProtocolKind::YmodemG);
        if (ymodem == nullptr) return nullptr;
        setAckTimeout(*ymodem, ackTicks);
        setExistingFileRule(*ymodem, 1);
        created = ymodem;
    } else if (kind == ProtocolKind::Zmodem) {
        ZmodemProtocol* zmodem = nullptr;
        createZmodem(zmodem, port, 0);
        if (zmodem == nullptr) return nullptr;
        created = zmodem;
    }
    if (created == nullptr) return nullptr;
    setHandshake(*created, handshakeTicks, handshakeTries);
    return created;
}

void setUploadRecovery(ProtocolObject& object, bool recover) {
    if (auto* zmodem = dynamic_cast<ZmodemProtocol*>(&object)) setResume(*zmodem, recover);
}

void transmitFiles(ProtocolObject& object) {
    // The base's kind stays within its family: a checksum Xmodem may turn into Xmodem-crc.
    const ProtocolKind kind = object.base->kind;
    if (isXmodemFamily(kind)) {
        xmodemTransmit(static_cast<XmodemProtocol&>(object));
    } else if (isYmodemFamily(kind)) {
        ymodemTransmit(static_cast<YmodemProtocol&>(object));
    }
    if (kind == ProtocolKind::Zmodem) transmit(static_cast<ZmodemProtocol&>(object));
}

void receiveFiles(ProtocolObject& object) {
    // The base's kind stays within its family: a checksum Xmodem may turn into Xmodem-crc.
    const ProtocolKind kind = object.base->kind;
    if (isXmodemFamily(kind)) {
        xmodemReceive(static_cast<XmodemProtocol&>(object));
    } else if (isYmodemFamily(kind)) {
        ymodemReceive(static_cast<YmodemProtocol&>(object));
    }
    if (kind == ProtocolKind::Zmodem) receive(static_cast<ZmodemProtocol&>(object));
}

void disposeProtocol(ProtocolObject*& object) {
    if (object == nullptr) return;
    if (auto* xmodem = dynamic_cast<XmodemProtocol*>(object)) {
        disposeXmodem(xmodem);
        object = nullptr;
        return;
    }
    if (auto* zmodem = dynamic_cast<ZmodemProtocol*>(object)) {
        disposeZmodem(zmodem);
        object = nullptr;
        return;
    }
}

}  // namespace protocols
