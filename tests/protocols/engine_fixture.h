// The scripted program for the transfer engine's tests: a scripted line, a clock that moves
// only when the engine waits (each yield and each driver call advance it a little), and the
// real DOS view of a temporary directory as drive C:.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/dos_file_system.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_clock.h"
#include "platform/scripted/scripted_comm_ports.h"
#include "platform/scripted/scripted_desktop.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "protocols/transfer_protocol.h"
#include "scripted_program.h"
#include "session/session_state.h"
#include "temp_directory.h"

// Sets a host file's modification time (seconds since 1970).
void setModificationTimeForTest(const std::filesystem::path& path, int64_t seconds);
// Seconds by which local time is ahead of UTC at a moment.
int64_t localOffsetForTest(int64_t seconds);

class EngineTest : public ::testing::Test, public test_support::ScriptedProgram {
  protected:
    void SetUp() override {
        // Received files go to the current directory, so the test runs in its own.
        directory = temporary.path();
        previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(directory);
        dosFiles = std::make_unique<platform::host::DosFileSystem>(
            std::map<char, std::string>{{'C', directory.string()}});
        files = dosFiles.get();
        onYield = [this] { clock.advanceMilliseconds(yieldMilliseconds); };
        comm.setCallHook([this] { clock.advanceMilliseconds(callMilliseconds); });
        install();
        clock.set(10, 0, 0);
        handle = comm.open("COM1", 4096, 4096);
        port = protocols::bindPort(static_cast<int16_t>(handle), 9600);
    }
    void TearDown() override {
        port.reset();
        uninstall();
        dosFiles.reset();
        std::filesystem::current_path(previousDirectory);
    }

    std::filesystem::path host(const std::string& name) const { return directory / name; }
    void writeHostFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> readHostFile(const std::string& name) const;
    static std::vector<uint8_t> pattern(std::size_t count, uint8_t seed = 1);

    test_support::TempDirectory temporary;
    std::unique_ptr<platform::host::DosFileSystem> dosFiles;
    std::filesystem::path directory;
    std::filesystem::path previousDirectory;
    int handle = -1;
    std::unique_ptr<protocols::SerialPort> port;
    int yieldMilliseconds = 10;
    int callMilliseconds = 1;
};

// A protocol object with nothing but what every one has, for the shared operations.
struct BareProtocol : protocols::TransferProtocol {
    explicit BareProtocol(protocols::SerialPort* port) : TransferProtocol(port) {}
};

// Xmodem block bytes as a sender puts them on the line.
std::vector<uint8_t> xmodemBlock(uint8_t number, const std::vector<uint8_t>& data, bool crc);
