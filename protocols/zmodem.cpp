#include "protocols/zmodem.h"

#include <new>

#include "protocols/zmodem_frames.h"
#include "protocols/zmodem_receiver.h"

namespace protocols {

void createZmodem(ZmodemProtocol*& result, SerialPort* port, uint16_t optionsWord) {
    result = nullptr;
    engineStatus = status::none;
    TransferProtocol* base = nullptr;
    createBase(base, port, optionsWord);
    if (engineStatus != status::none) return;

    ZmodemProtocol* z = allocationAllowed() ? new (std::nothrow) ZmodemProtocol() : nullptr;
    uint8_t* buffer = nullptr;
    if (z == nullptr || !allocateBlock(buffer, zmodemDataSize)) {
        delete z;
        disposeBase(base);
        engineStatus = status::noMemory;
        return;
    }
    z->base = base;
    z->dataBuffer = buffer;

    base->kind = ProtocolKind::Zmodem;
    base->filePosition = 0;
    base->checkKind = check_kind::crc32;
    base->blockSize = 1024;
    base->headerTimeout = 1092;
    base->fileDate = 0;
    base->fileOpen = false;
    base->openForReceiving = [](ProtocolObject& object) {
        openReceivedFile(static_cast<ZmodemProtocol&>(object));
    };
    base->closeAfterReceiving = [](ProtocolObject& object) {
        closeReceivedFile(static_cast<ZmodemProtocol&>(object));
    };

    z->receivedPosition = 0;
    z->byteTimeout = 364;
    z->frameUsesCrc32 = true;
    z->crc32Allowed = true;
    z->managementOption = zm::ZMNEW;
    result = z;
}

void setFileManagement(ZmodemProtocol& z, bool keepLocal, bool skipIfAbsent, uint8_t option) {
    z.keepLocalManagement = keepLocal;
    z.managementOption =
        static_cast<uint8_t>((skipIfAbsent ? zm::ZMSKNOLOC : 0) | (option & zm::ZMMASK));
}

void setResume(ZmodemProtocol& z, bool flag) {
    z.resumeRequested = flag;
}

void disposeZmodem(ZmodemProtocol*& z) {
    if (z == nullptr) return;
    releaseBlock(z->dataBuffer, zmodemDataSize);
    TransferProtocol* base = z->base;
    z->base = nullptr;
    delete z;
    z = nullptr;
    disposeBase(base);
}

}  // namespace protocols
