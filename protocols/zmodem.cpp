/*
 * Sets up a Zmodem object's starting limits, check choice and file hooks, and lets callers change
 * its file management and resume settings.
 */
#include "protocols/zmodem.h"

#include "protocols/zmodem_frames.h"
#include "protocols/zmodem_receiver.h"

namespace protocols {

// frameUsesCrc32 is just a starting value, set again by each header built or read; crc32Allowed
// decides the check of outgoing binary frames.
ZmodemProtocol::ZmodemProtocol(SerialPort* linePort, uint16_t options)
    : TransferProtocol(linePort, options),
      frameUsesCrc32(true),
      crc32Allowed(true),
      managementOption(zm::ZMNEW),
      byteTimeout(Ticks{364}) {
    kind = ProtocolKind::Zmodem;
    checkKind = CheckKind::crc32;
    blockSize = 1024;
    headerTimeout = Ticks{1092};
    // The cast down holds because this constructor installs the hook on a ZmodemProtocol.
    openForReceiving = [](TransferProtocol& object) {
        openReceivedFile(static_cast<ZmodemProtocol&>(object));
    };
    closeAfterReceiving = [](TransferProtocol& object) {
        closeReceivedFile(static_cast<ZmodemProtocol&>(object));
    };
}

void setFileManagement(ZmodemProtocol& z, bool keepLocal, bool skipIfAbsent, uint8_t option) {
    z.keepLocalManagement = keepLocal;
    // Masking keeps stray high bits of option from switching on ZMSKNOLOC: 0x81 without
    // skipIfAbsent gives 0x01.
    z.managementOption =
        static_cast<uint8_t>((skipIfAbsent ? zm::ZMSKNOLOC : 0) | (option & zm::ZMMASK));
}

void setResume(ZmodemProtocol& z, bool flag) {
    z.resumeRequested = flag;
}

}  // namespace protocols
