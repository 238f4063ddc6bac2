// The Xmodem receivers on a line whose bytes are the fuzz input (see fuzz_line.h); the input's
// first byte chooses the kind (checksum, CRC, 1K, 1K-G).
#include "tests/fuzz/fuzz_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr protocols::ProtocolKind kinds[] = {
        protocols::ProtocolKind::Xmodem, protocols::ProtocolKind::XmodemCrc,
        protocols::ProtocolKind::Xmodem1K, protocols::ProtocolKind::Xmodem1KG};
    if (size == 0) return 0;
    fuzz::receiveFromLine(kinds[data[0] % 4], data + 1, size - 1);
    return 0;
}
