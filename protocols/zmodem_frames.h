// The Zmodem frame layer shared by the receiver and the transmitter: hex and binary headers,
// the ZDLE escaping of the line, data subpackets with their end codes, the search for a header
// in incoming noise, the attention string and the cancel sequence. The senders and readers
// answer their status (0 for success) and leave the object's outcome to the caller; the
// attention string and the cancel sequence work on the outcome as the callers' steps do.
#pragma once

#include <cstdint>

#include "protocols/zmodem_protocol.h"

namespace protocols {

namespace zm {
inline constexpr uint8_t ZPAD = '*';
inline constexpr uint8_t ZDLE = 0x18;
inline constexpr uint8_t CAN = 0x18;
inline constexpr uint8_t XON = 0x11;
inline constexpr uint8_t XOFF = 0x13;
inline constexpr uint8_t BS = 0x08;

// Header format letters after ZDLE.
inline constexpr uint8_t ZBIN = 'A';
inline constexpr uint8_t ZHEX = 'B';
inline constexpr uint8_t ZBIN32 = 'C';

// Subpacket end codes after ZDLE.
inline constexpr uint8_t ZCRCE = 'h';
inline constexpr uint8_t ZCRCG = 'i';
inline constexpr uint8_t ZCRCQ = 'j';
inline constexpr uint8_t ZCRCW = 'k';
inline constexpr uint8_t ZRUB0 = 'l';
inline constexpr uint8_t ZRUB1 = 'm';

// Frame types.
inline constexpr uint8_t ZRQINIT = 0;
inline constexpr uint8_t ZRINIT = 1;
inline constexpr uint8_t ZSINIT = 2;
inline constexpr uint8_t ZACK = 3;
inline constexpr uint8_t ZFILE = 4;
inline constexpr uint8_t ZSKIP = 5;
inline constexpr uint8_t ZNAK = 6;
inline constexpr uint8_t ZABORT = 7;
inline constexpr uint8_t ZFIN = 8;
inline constexpr uint8_t ZRPOS = 9;
inline constexpr uint8_t ZDATA = 10;
inline constexpr uint8_t ZEOF = 11;
inline constexpr uint8_t ZFERR = 12;
inline constexpr uint8_t ZCRC = 13;
inline constexpr uint8_t ZCHALLENGE = 14;
inline constexpr uint8_t ZCOMPL = 15;
inline constexpr uint8_t ZCAN = 16;
inline constexpr uint8_t ZFREECNT = 17;
inline constexpr uint8_t ZCOMMAND = 18;

// Receiver capability flags in ZF0 of ZRINIT.
inline constexpr uint8_t CANFDX = 0x01;
inline constexpr uint8_t CANOVIO = 0x02;
inline constexpr uint8_t CANBRK = 0x04;
inline constexpr uint8_t CANFC32 = 0x20;
inline constexpr uint8_t ESCCTL = 0x40;
inline constexpr uint8_t ESC8 = 0x80;

// Flags in ZF0 of ZSINIT: what the transmitter expects escaped.
inline constexpr uint8_t TESCCTL = 0x40;
inline constexpr uint8_t TESC8 = 0x80;

// ZF0 of ZFILE: a binary transfer, crash recovery.
inline constexpr uint8_t ZCBIN = 1;
inline constexpr uint8_t ZCRESUM = 3;

// File-management options (ZF1 of ZFILE).
inline constexpr uint8_t ZMNEWL = 1;
inline constexpr uint8_t ZMCRC = 2;
inline constexpr uint8_t ZMAPND = 3;
inline constexpr uint8_t ZMCLOB = 4;
inline constexpr uint8_t ZMNEW = 5;
inline constexpr uint8_t ZMDIFF = 6;
inline constexpr uint8_t ZMPROT = 7;
inline constexpr uint8_t ZMCHNG = 8;  // a name of its own when the file exists
inline constexpr uint8_t ZMMASK = 0x1F;
inline constexpr uint8_t ZMSKNOLOC = 0x80;

// Attention string bytes with a meaning of their own.
inline constexpr uint8_t ATTENTION_BREAK = 0xDD;
inline constexpr uint8_t ATTENTION_PAUSE = 0xDE;

// Bytes of noise a header search passes over before it gives up.
inline constexpr int noiseLimit = 1400;
}  // namespace zm

// The silence bound of a transfer: peerHeard restarts it (every good header and subpacket
// does); peerSilentTooLong tells that it ran out.
void peerHeard(ZmodemProtocol& z);
bool peerSilentTooLong(const ZmodemProtocol& z);

// A position in a header's four data bytes, byte 0 least significant.
int32_t headerPosition(const uint8_t header[4]);
void setHeaderPosition(uint8_t header[4], int32_t position);

// Checks.
void updateCheck(ZmodemProtocol& z, uint8_t byte);
bool checkIsGood(ZmodemProtocol& z);
[[nodiscard]] TransferStatus sendCheck(ZmodemProtocol& z);

// The escaping rule of the line: sends byte, or ZDLE and byte XOR 0x40 (a failure to send
// becomes the outcome).
void sendEscaped(ZmodemProtocol& z, uint8_t byte);
// The same rule into out (one or two bytes); answers how many.
int escapeInto(ZmodemProtocol& z, uint8_t byte, uint8_t* out);

// Headers carry sendHeader as their data. Each answers what putting it on the line met.
[[nodiscard]] TransferStatus sendHexHeader(ZmodemProtocol& z, uint8_t type);
[[nodiscard]] TransferStatus sendBinaryHeader(ZmodemProtocol& z, uint8_t type);
// A binary header as it goes on the line, built at out (room for zmodemHeaderRoom bytes), so
// that it can go out in one write with what follows it; answers how many bytes it took.
uint16_t buildBinaryHeader(ZmodemProtocol& z, uint8_t type, uint8_t* out);
// A data subpacket as it goes on the line (the data escaped, ZDLE and the end code, the check,
// and XON after ZCRCW or when an acknowledgement is forced) built at out, which has room for
// zmodemEscapeSize bytes; answers how many bytes it took.
uint16_t buildSubpacket(ZmodemProtocol& z, const uint8_t* data, uint16_t length, uint8_t endCode,
                        uint8_t* out);
[[nodiscard]] TransferStatus sendSubpacket(ZmodemProtocol& z, const uint8_t* data, uint16_t length,
                                           uint8_t endCode);

// Waits for and reads the next header into receivedType and receivedHeader. The user's abort
// sends the cancel sequence and answers cancelled (9902); the outcome is left alone.
[[nodiscard]] TransferStatus getHeader(ZmodemProtocol& z);
// getHeader with every byte of the header waited for at most wait (a header asked for).
[[nodiscard]] TransferStatus getHeaderWithin(ZmodemProtocol& z, Ticks wait);
// One data subpacket into buffer, its length into dataLength; on success the status is the end
// code (9925 ZCRCE, 9926 ZCRCW, 9927 ZCRCQ, 9928 ZCRCG). The user's abort as for getHeader.
[[nodiscard]] TransferStatus readSubpacket(ZmodemProtocol& z, uint8_t* buffer, uint16_t maximum);

void sendAttention(ZmodemProtocol& z);
// Sends the cancel sequence and lets the line go quiet; the outcome stays what the caller made
// it.
void cancelTransfer(ZmodemProtocol& z);
// cancelTransfer, shown as cancelled (9902), keeping the earlier outcome (a user's abort ends as
// cancelled).
void abortTransfer(ZmodemProtocol& z);

// The byte readers of the layer (exposed for the receiver, the transmitter and tests): the
// byte read into byte, and the status (an escaped end code answers its status, 9925 to 9928).
[[nodiscard]] TransferStatus readRaw(ZmodemProtocol& z, uint8_t& byte);
[[nodiscard]] TransferStatus readSevenBit(ZmodemProtocol& z, uint8_t& byte);
[[nodiscard]] TransferStatus readEscaped(ZmodemProtocol& z, uint8_t& byte);

}  // namespace protocols
