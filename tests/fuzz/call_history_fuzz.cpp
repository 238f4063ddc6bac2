// zarncall.dat, whatever bytes it holds: the call history and the dialer's limit are loaded,
// saved and loaded again, and the second load must give what the first gave (each record's
// calls and last call, the limit of attempts); a second save must write the same bytes as the
// first. A record's history is kept only for a record from 1 to 700 whose name it names, with
// at least one call and a plausible date.
//
// Input: zarncall.dat. The directory's records 1 to 9 are named A to I beforehand, so that
// inputs can name them.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "scripted_program.h"
#include "session/call_history.h"
#include "session/phone_directory.h"
#include "session/session_state.h"
#include "tests/fuzz/fuzz_line.h"

namespace {

struct History {
    int limit = 0;
    std::vector<std::pair<int, std::string>> records;  // (calls, last called) of 1..700
};

History currentHistory() {
    History history{session::dialAttemptLimit(), {}};
    for (int record = 1; record < session::directoryRecordCount; ++record) {
        const session::CallRecord call = session::callRecord(record);
        if (call.calls < 0) fuzz::fault("a record with fewer than no calls");
        if (call.calls > 0 && call.lastCalled.size() != 16) fuzz::fault("a malformed last call");
        history.records.emplace_back(call.calls, call.lastCalled);
    }
    if (history.limit < 0 || history.limit > session::mostDialAttempts) {
        fuzz::fault("a limit of attempts out of its range");
    }
    return history;
}

std::string hostFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::receiveDirectory().enter();
    {
        std::ofstream out("zarncall.dat", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    test_support::ScriptedProgram program;
    program.files = &fuzz::receiveDirectory().files();
    program.install();
    session::state().programDirectory = "C:\\";
    for (int record = 1; record <= 9; ++record) {
        session::setDirectoryText(record, session::DirectoryField::Name,
                                  std::string(1, static_cast<char>('A' + record - 1)));
    }

    session::loadCallHistory();
    const History first = currentHistory();
    session::saveCallHistory();
    const std::string saved = hostFile("zarncall.dat");

    session::clearCallHistory();
    session::loadCallHistory();
    const History second = currentHistory();
    if (first.limit != second.limit) fuzz::fault("the limit read back differs");
    if (first.records != second.records) fuzz::fault("the history read back differs");
    session::saveCallHistory();
    if (hostFile("zarncall.dat") != saved) fuzz::fault("a second save differs");

    program.uninstall();
    fuzz::receiveDirectory().leave();
    return 0;
}
