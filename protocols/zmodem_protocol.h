// The engine's Zmodem object record, which the frame layer, the receiver and the transmitter
// share; creating, setting up and disposing of the object is in zmodem.h.
#pragma once

#include <cstdint>

#include "protocols/serial_port.h"
#include "protocols/transfer_protocol.h"

namespace protocols {

inline constexpr int zmodemDataSize = 1024;
// Room for a whole subpacket as it goes on the line: the data escaped, then ZDLE and the end
// code, the check escaped (up to 8 bytes) and XON.
inline constexpr int zmodemTrailerSize = 2 + 8 + 1;
inline constexpr int zmodemEscapeSize = 2 * zmodemDataSize + zmodemTrailerSize;
// Room for a binary header as it goes on the line: the start, the type and the four data bytes
// escaped, and a check of up to 8 bytes escaped (21 bytes at most).
inline constexpr int zmodemHeaderRoom = 32;
// A sender streaming ZCRCG subpackets gathers them and hands the driver at least this many bytes
// at a time: a write costs the line's driver as much for one subpacket as for a dozen. The batch
// has room for one more subpacket beyond it, and for the headers that go in the same write: the
// ZDATA before the frame's first subpacket and the ZEOF after a ZCRCE that ends the file.
inline constexpr int zmodemBatchTarget = 16384;
inline constexpr int zmodemBatchSize = zmodemBatchTarget + zmodemEscapeSize + 2 * zmodemHeaderRoom;
inline constexpr int zmodemAttentionSize = 32;
inline constexpr int32_t zmodemSilenceTicks = 728;  // 40 seconds

struct ZmodemProtocol : TransferProtocol {
    explicit ZmodemProtocol(SerialPort* port, uint16_t optionsWord = 0);

    // The check width of the frame being sent or received (true: CRC-32).
    bool frameUsesCrc32 = false;
    // Whether binary headers and subpackets this object sends use CRC-32.
    bool crc32Allowed = false;
    // The position of a header received after a position exchange.
    int32_t receivedPosition = 0;
    // Sent before every reposition; zero-terminated when shorter than 32 bytes.
    uint8_t attention[zmodemAttentionSize] = {};
    uint8_t receivedConversion = 0;  // ZF0 of the last ZFILE
    // Bits 4..0: the file-management option; bit 7: skip a file that does not exist locally.
    uint8_t managementOption = 0;
    bool keepLocalManagement = false;
    bool resumeRequested = false;
    uint8_t lastHeaderType = 0;
    uint8_t dataBuffer[zmodemDataSize] = {};
    uint16_t dataLength = 0;
    uint8_t escapeBuffer[zmodemEscapeSize] = {};
    uint8_t receivedHeader[4] = {};  // byte 0 is ZP0 / ZF3, byte 3 is ZP3 / ZF0
    Ticks byteTimeout{0};            // for every byte this object reads
    uint8_t receivedType = 0;
    uint8_t sendHeader[4] = {};
    uint16_t receiverBufferSize = 0;  // from the receiver's ZRINIT; 0 is no limit
    uint8_t lastSentByte = 0;
    // Receiving with the append option: how far the disk offset runs ahead of the position.
    int32_t appendOffset = 0;
    // The peer asked (ESCCTL in its ZRINIT, TESCCTL in its ZSINIT) for every control character
    // to go escaped; with ESC8 (TESC8) DEL and 0xFF go escaped too. Cleared at the start of
    // every transfer.
    bool escapeControls = false;
    bool escapeEighthBit = false;
    // Runs out when nothing good (a header, a subpacket with a good check) has arrived for
    // zmodemSilenceTicks: the retries of both sides stop there, so that a peer that has gone
    // ends the transfer within a minute however many retries are left.
    TickTimer silenceDeadline;
    // The check of the header or subpacket in progress (CRC-16 in the low 16 bits, or CRC-32).
    uint32_t runningCheck = 0;
    // The next subpacket sent ends with ZCRCW and XON (set on every ZRPOS).
    bool forceAcknowledge = false;
    // Sending: subpackets still to go shorter after the last ZRPOS, and whether the receiver
    // skipped the file while its data was flowing.
    uint8_t smallBlockCountdown = 0;
    bool skippedDuringData = false;
    // Sending: subpackets built for the line and not yet all handed to the driver (batchTaken
    // of batchLength bytes have been). The batch is dropped with the transmit queue.
    uint8_t sendBatch[zmodemBatchSize] = {};
    uint16_t batchLength = 0;
    uint16_t batchTaken = 0;
    // The headers in the batch, which go to the driver whole even when the receiver speaks
    // while the driver is full: a receiver that met part of one would read the next header's
    // bytes as its rest. A ZDATA header takes bytes [0, batchHeaderEnd); a ZEOF header, bytes
    // [batchTrailerStart, batchLength) when batchHasTrailer.
    uint16_t batchHeaderEnd = 0;
    uint16_t batchTrailerStart = 0;
    bool batchHasTrailer = false;
};

}  // namespace protocols
