// The Ymodem and Ymodem-G receivers on a line whose bytes are the fuzz input (see
// fuzz_line.h); the input's first byte chooses which.
#include "tests/fuzz/fuzz_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::receiveFromLine(
        data[0] % 2 == 0 ? protocols::ProtocolKind::Ymodem : protocols::ProtocolKind::YmodemG,
        data + 1, size - 1);
    return 0;
}
