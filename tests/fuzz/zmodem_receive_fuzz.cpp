// The Zmodem receiver on a line whose bytes are the fuzz input (see fuzz_line.h).
#include "tests/fuzz/fuzz_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::receiveFromLine(protocols::ProtocolKind::Zmodem, data, size);
    return 0;
}
