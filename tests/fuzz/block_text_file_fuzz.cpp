// Reading a stored text file (a cached host screen) line by line, whatever bytes it holds: the
// reader must not fault, every line keeps at most 255 characters and no carriage return, and
// the lines end after at most one per byte of the file.
#include <cstdint>
#include <fstream>
#include <string>

#include "scripted_program.h"
#include "session/block_text_file.h"
#include "tests/fuzz/fuzz_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::receiveDirectory().enter();
    {
        std::ofstream out("SCREEN", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    test_support::ScriptedProgram program;
    program.files = &fuzz::receiveDirectory().files();
    program.install();

    session::BlockTextFile file;
    file.assign("SCREEN");
    file.openForReading();
    size_t lines = 0;
    while (!file.atEnd()) {
        const std::string line = file.readLine();
        if (line.size() > session::BlockTextFile::lineLimit) fuzz::fault("a line beyond 255");
        if (line.find('\r') != std::string::npos) fuzz::fault("a carriage return in a line");
        if (++lines > size) fuzz::fault("more lines than bytes");
    }
    file.close();

    program.uninstall();
    fuzz::receiveDirectory().leave();
    return 0;
}
