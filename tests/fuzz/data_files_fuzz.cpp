// The program's two data files, whatever bytes they hold: zarncomm.dat and zarnphon.dat are
// loaded, saved and loaded again, and the second load must give the records of the first (the
// nine settings, the values derived from them, the directory block and what followed it in the
// file); a second save must write the same bytes as the first. A file the program stops on (a
// line 4 that is no number) ends the input.
//
// Input: one byte of choices (bit 0: the phone directory file exists; bit 1: it starts with a
// whole block of zeros, so that the rest of the input lies beyond the 700th record), two bytes
// giving the length of zarncomm.dat (little-endian, cut to what the input holds), then
// zarncomm.dat, then zarnphon.dat.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "scripted_program.h"
#include "session/configuration.h"
#include "session/phone_directory.h"
#include "session/program_stop.h"
#include "session/session_state.h"
#include "tests/fuzz/fuzz_line.h"

namespace {

struct Records {
    session::Configuration configuration;
    std::vector<uint8_t> block;
    std::vector<uint8_t> beyond;
};

Records currentRecords() {
    const session::PhoneDirectory& directory = session::phoneDirectory();
    return {session::configuration(),
            std::vector<uint8_t>(directory.bytes, directory.bytes + session::phoneDirectorySize),
            session::bytesBeyondTheBlock()};
}

bool sameSettings(const session::Configuration& a, const session::Configuration& b) {
    return a.portNumber == b.portNumber && a.portBaseText == b.portBaseText &&
           a.baudText == b.baudText && a.entryCount == b.entryCount &&
           a.initString1 == b.initString1 && a.initString2 == b.initString2 &&
           a.baudLocked == b.baudLocked && a.userName == b.userName &&
           a.dialPrefix == b.dialPrefix && a.transferPortIndex == b.transferPortIndex &&
           a.transferSpeed == b.transferSpeed;
}

void writeHostFile(const char* name, const uint8_t* bytes, size_t size) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

std::string hostFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Clears what a load fills, so that the second load cannot pass by leaving the first's records.
void forgetRecords() {
    session::configuration() = session::Configuration{};
    session::clearPhoneDirectory();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t choices = data[0];
    const size_t configurationLength = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
    const uint8_t* configuration = data + 3;
    const uint8_t* phone = configuration + configurationLength;
    const size_t phoneLength = size - 3 - configurationLength;

    fuzz::receiveDirectory().enter();
    writeHostFile("zarncomm.dat", configuration, configurationLength);
    if (choices & 1) {
        std::ofstream file("zarnphon.dat", std::ios::binary);
        if (choices & 2) file << std::string(session::phoneDirectorySize, '\0');
        file.write(reinterpret_cast<const char*>(phone), static_cast<std::streamsize>(phoneLength));
    }
    test_support::ScriptedProgram program;
    program.files = &fuzz::receiveDirectory().files();
    program.install();
    session::state().programDirectory = "C:\\";

    try {
        forgetRecords();
        session::loadConfiguration();
        const Records first = currentRecords();
        session::saveConfiguration();
        const std::string savedSettings = hostFile("zarncomm.dat");
        const std::string savedDirectory = hostFile("zarnphon.dat");

        forgetRecords();
        session::loadConfiguration();
        const Records second = currentRecords();
        if (!sameSettings(first.configuration, second.configuration)) {
            fuzz::fault("the settings read back differ");
        }
        if (first.block != second.block) fuzz::fault("the directory block read back differs");
        if (first.beyond != second.beyond) fuzz::fault("the records beyond the block differ");

        session::saveConfiguration();
        if (hostFile("zarncomm.dat") != savedSettings)
            fuzz::fault("a second save of the settings differs");
        if (hostFile("zarnphon.dat") != savedDirectory) {
            fuzz::fault("a second save of the directory differs");
        }
    } catch (const session::ProgramStop&) {
        // The program stops on this file (a run-time error): nothing was saved.
    }

    program.uninstall();
    fuzz::receiveDirectory().leave();
    return 0;
}
