// A board that hangs up in the middle of a Zmodem download, through the built-in modem: the
// transfer ends as failed as soon as the modem says NO CARRIER, not after the protocol's
// time-outs (which take the best part of a minute).
#include <gtest/gtest.h>

#include <chrono>

#include "tests/interop/interop_support.h"
#include "tests/modem/board_servers.h"

using modemtest::BoardServer;
using modemtest::writeScript;
using namespace std::chrono_literals;

namespace {

TEST(ModemHangUp, ADownloadFromABoardThatHangsUpEndsWhenTheCarrierGoes) {
    if (!interop::haveProgram("socat") || !interop::haveProgram("sz") ||
        !interop::haveProgram("python3")) {
        GTEST_SKIP() << "needs socat, lrzsz and python3";
    }
    interop::TempDir temp{"zarn-hangup"};
    std::filesystem::create_directories(temp / "board");
    std::filesystem::create_directories(temp / "ours");
    interop::writeFile(temp / "board" / "file.bin", interop::randomBytes(2'000'000, 5));
    // The board runs sz on a terminal of its own and passes its first 60,000 bytes on; then
    // the call is gone.
    writeScript(temp / "board.py",
                "import os, pty, select, tty\n"
                "pid, fd = pty.fork()\n"
                "if pid == 0:\n"
                "    tty.setraw(0)\n"
                "    os.chdir('" +
                    (temp / "board").string() +
                    "')\n"
                    "    os.execvp('sz', ['sz', '-q', 'file.bin'])\n"
                    "sent = 0\n"
                    "while sent < 60000:\n"
                    "    ready = select.select([0, fd], [], [], 10)[0]\n"
                    "    if not ready: break\n"
                    "    if 0 in ready:\n"
                    "        got = os.read(0, 4096)\n"
                    "        if not got: break\n"
                    "        os.write(fd, got)\n"
                    "    if fd in ready:\n"
                    "        got = os.read(fd, min(4096, 60000 - sent))\n"
                    "        if not got: break\n"
                    "        os.write(1, got)\n"
                    "        sent += len(got)\n"
                    "os.kill(pid, 9)\n");
    writeScript(temp / "board.sh",
                "#!/bin/sh\nexec python3 " + (temp / "board.py").string() + "\n");
    BoardServer server(BoardServer::Kind::Raw, temp / "board.sh", temp.path());
    ASSERT_TRUE(server.ok());
    interop::ProcessOptions options;
    options.workingDirectory = temp / "ours";
    options.outputFile = temp / "ours.log";
    const auto start = std::chrono::steady_clock::now();
    interop::Process ours(
        {interop::zarnxferPath(), "--dial", server.rawTarget(), "receive", "Zmodem"}, options);
    const std::optional<int> exit = ours.waitFor(60s);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string log = interop::readText(temp / "ours.log");
    ASSERT_TRUE(exit.has_value()) << log;
    EXPECT_NE(*exit, 0) << log;
    EXPECT_NE(log.find("file: receive failed"), std::string::npos) << log;
    // The call, the 60,000 bytes and the end take a moment; the protocol's time-outs would
    // take 50 seconds and more.
    EXPECT_LT(took, 15s) << log;
}

}  // namespace
