// Xmodem and its variants: 128-byte blocks with a checksum or CRC-16, 1024-byte blocks, and the
// streaming variant without acknowledgements. One file per transfer; the Ymodem object uses
// the same record and the block and file-data operations below.
#pragma once

#include <cstdint>

#include "protocols/transfer_protocol.h"

namespace protocols {

namespace line_byte {
inline constexpr uint8_t SOH = 0x01;
inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t EOT = 0x04;
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t CAN = 0x18;
inline constexpr uint8_t C = 0x43;
inline constexpr uint8_t G = 0x47;
}  // namespace line_byte

struct XmodemProtocol : TransferProtocol {
    // 128-byte blocks (checksum or CRC-16), 1024-byte ones, or the streaming variant.
    XmodemProtocol(SerialPort* port, bool use1K, bool streaming);

    uint8_t headerByte = line_byte::SOH;
    bool use1K = false;
    bool awaitStart = true;
    bool newFile = true;
    Ticks ackTimeout{91};
    uint8_t maxBlockErrors = 5;
    uint8_t firstBlockNumber = 1;
    bool streaming = false;
    // Set when the last byte taken was the receiver's acknowledgement of a block or of the end
    // of a file: a start character right behind it is the receiver's fresh request.
    bool startMayFollowAck = false;
    // The file of a batch being received may not be written (received_names.h): its blocks
    // are taken and dropped, and it is reported as refused.
    bool discarding = false;
    // How long a receiver first waits for a further byte of a block before it takes the byte
    // for lost (ticks). A sender puts a block on the line at once, so the wait is short; it
    // grows when a block given up shows its late tail, a line that pauses within blocks.
    uint8_t lostByteTicks = 4;
    // The last block was given up for a byte that did not come in time: stray bytes right
    // after the answer are its late tail.
    bool lastBlockTimedOut = false;
};

enum class BlockOutcome { Good, Repeated, Ended };

void setAckTimeout(XmodemProtocol& object, Ticks wait);

// One file each way; the outcome is 0 after a good transfer.
[[nodiscard]] TransferStatus xmodemTransmit(XmodemProtocol& object);
[[nodiscard]] TransferStatus xmodemReceive(XmodemProtocol& object);

// Building blocks shared with Ymodem.
void sendFileData(XmodemProtocol& object);
void receiveFileData(XmodemProtocol& object);
void sendBlock(XmodemProtocol& object, const uint8_t* buffer);
BlockOutcome receiveBlock(XmodemProtocol& object, uint8_t* buffer, uint16_t& size, uint8_t& reply);
void awaitStartChar(XmodemProtocol& object);
// Cancels on the line and lets it go quiet; the outcome stays what the caller made it.
void sendCancel(XmodemProtocol& object);

}  // namespace protocols
