// The dialer on the scripted line with the fake clock: the test plays the modem, answering each
// dial attempt with timed pieces of text after the dialer has discarded what was waiting.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostext/host_actions.h"
#include "memory_dos_files.h"
#include "program/dialer.h"
#include "scripted_program.h"
#include "session/configuration.h"
#include "session/modem_line.h"
#include "session/session_state.h"

namespace dialer_test {

// A piece of modem text, arriving this many milliseconds after the dialer began listening.
struct Piece {
    int64_t afterMs = 0;
    std::string text;
};
using Answer = std::vector<Piece>;

struct Write {
    int64_t at = 0;
    std::string bytes;
};

class RecordingFiles : public test_support::MemoryDosFiles {
  public:
    int makeDirectory(const std::string& path) override {
        made.push_back(path);
        return 0;
    }
    std::vector<std::string> made;
};

// The host aids as far as a dial puts away the board called before.
class RecordingCache : public hostext::HostActions {
  public:
    void endScreenCapture() override { ++captureEnds; }
    void saveStampTable() override { ++stampSaves; }
    int captureEnds = 0, stampSaves = 0;
};

}  // namespace dialer_test

using session::configuration;
using namespace dialer_test;

class Dialer : public test_support::ScriptedProgramTest {
  protected:
    Dialer() { files = &recordingFiles; }

    void SetUp() override {
        ScriptedProgramTest::SetUp();
        session::state().programDirectory = "C:\\ZARN\\";
        desktop.setKeepHistory(false);
        configuration().baudText = "9600";
        configuration().dialPrefix = "ATDT";
        session::openLine(0);
        comm.takeWritten();
        onYield = [this] {
            clock.advanceMilliseconds(stepMs);
            if (onTime) onTime(clock.millisecondOfDay() - startMs);
        };
        comm.setWriteHook([this](int, const uint8_t* bytes, int count) {
            writes.push_back(
                {clock.millisecondOfDay() - startMs, std::string(bytes, bytes + count)});
        });
        // The modem answers once the dialer has discarded the bytes of its own commands.
        comm.setReadHook([this](int handle) {
            const int flushes = comm.line(handle).receiveFlushes;
            if (flushes > listenings) {
                listenings = flushes;
                listenStart = clock.millisecondOfDay();
                current = flushes - 1 < static_cast<int>(answers.size()) ? answers[flushes - 1]
                                                                         : Answer{};
            }
            while (!current.empty() &&
                   clock.millisecondOfDay() >= listenStart + current.front().afterMs) {
                comm.feed(current.front().text, handle);
                current.erase(current.begin());
            }
        });
    }

    void dial(const std::string& number = "555-1234", const std::string& board = "ZARN") {
        startMs = clock.millisecondOfDay();
        session::state().dialRequested = true;
        program::dial(number, board);
    }

    // The dial commands sent, one per attempt.
    int dialCommands() const {
        int count = 0;
        for (const Write& w : writes) count += w.bytes.rfind("ATDT ", 0) == 0;
        return count;
    }
    std::vector<int64_t> timesOf(const std::string& bytes) const {
        std::vector<int64_t> times;
        for (const Write& w : writes) {
            if (w.bytes == bytes) times.push_back(w.at);
        }
        return times;
    }
    std::string lastWrite() const { return writes.empty() ? "" : writes.back().bytes; }

    void pressOnPanel(int control) {
        const platform::DialogId panel = desktop.openDialogNamed("CALL");
        ASSERT_NE(panel, 0);
        desktop.pressControl(panel, control);
    }

    RecordingFiles recordingFiles;
    int64_t stepMs = 10;
    int64_t startMs = 0;
    std::function<void(int64_t elapsedMs)> onTime;
    std::vector<Answer> answers;  // by attempt
    Answer current;
    int listenings = 0;
    int64_t listenStart = 0;
    std::vector<Write> writes;
};
