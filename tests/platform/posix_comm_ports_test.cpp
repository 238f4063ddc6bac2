/*
 * Drives the serial port code over a pseudo-terminal: the port opens the slave side through its
 * mapped name, while the test plays the far end on the master descriptor. The fixture makes a new
 * pair for each test. A handle from open is passed to the later calls until close. Bytes written
 * at one end need not be readable at the other at once, so the helpers poll before they read.
 */
#include "platform/desktop/posix_comm_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/pty_pair.h"

using platform::CommQueue;
using platform::CommSettings;
using platform::host::PosixCommPorts;
namespace comm_error = platform::host::comm_error;

namespace {

// Waits (at most a second) until fd has something to read.
bool readable(int fd) {
    // poll also reports a hang-up or an error without being asked, so a dead line counts as
    // readable and the read after it ends the caller's loop. A descriptor of -1 is ignored and
    // gives false after the second.
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 1000) == 1;
}

// Reads from the far end until count bytes arrived or a second passes without any.
std::string readFar(int fd, size_t count) {
    // The text may come out longer than count, since whole buffers are taken and nothing is cut
    // off. Comparing it for equality therefore also catches surplus bytes that came along. The
    // second's patience starts again with each piece.
    std::string got;
    char buffer[4096];
    while (got.size() < count && readable(fd)) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// Reads from a port until count bytes arrived or a second passes without any.
std::string readPort(PosixCommPorts& ports, int handle, size_t count) {
    std::string got;
    uint8_t buffer[255];
    // The descriptor is asked of the port on each pass; if the handle is not open it is -1, and
    // the loop ends with what it has.
    while (got.size() < count && readable(ports.descriptor(handle))) {
        int n = ports.read(handle, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
    return got;
}

class CommPortsOnPty : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
    // working pair.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    // Must stay declared before ports, whose initialiser asks it for the slave's path.
    PtyPair pty;
    PosixCommPorts ports{{{"COM1", pty.slavePath()}, {"COM2", "/nonexistent/tty"}}};
};

TEST_F(CommPortsOnPty, OpensTheMappedDeviceRawAndEightNoneOne) {
    int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    EXPECT_GE(ports.descriptor(handle), 0);
    EXPECT_EQ(ports.openDescriptors(), std::vector<int>{ports.descriptor(handle)});

    termios settings{};
    ASSERT_EQ(::tcgetattr(ports.descriptor(handle), &settings), 0);
    // With any of these on, the terminal would hold bytes back until a line ends, send them back
    // to the far end, or turn some into signals.
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    // ICRNL would turn a received carriage return into a newline, and IXON would swallow the bytes
    // 0x11 and 0x13 as flow control.
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0u);
    // CSIZE covers a field of several bits, so the whole field is compared and not one bit tested.
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
    int flags = ::fcntl(ports.descriptor(handle), F_GETFL);
    EXPECT_TRUE(flags & O_NONBLOCK);

    // The same port twice is refused; closing frees it again.
    EXPECT_LT(ports.open("com1", 4096, 2048), 0);
    ports.close(handle);
    EXPECT_EQ(ports.descriptor(handle), -1);
    EXPECT_TRUE(ports.openDescriptors().empty());
    // Opening under the small-letter name works now, so the refusal above was for a port in use
    // and not for its spelling.
    int again = ports.open("com1", 4096, 2048);
    EXPECT_GE(again, 0);
    ports.close(again);
}

TEST_F(CommPortsOnPty, RefusesPortsWithoutAUsableTty) {
    EXPECT_LT(ports.open("COM2", 4096, 2048), 0);  // device missing
    EXPECT_LT(ports.open("COM3", 4096, 2048), 0);  // no device named
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // X's.
    char regular[] = "/tmp/posix-comm-XXXXXX";
    int fd = ::mkstemp(regular);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Both paths exist and can be opened, but neither is a terminal, so being able to open a
    // device is not enough.
    PosixCommPorts notTty{{{"COM1", regular}, {"COM4", "/dev/null"}}};
    EXPECT_LT(notTty.open("COM1", 4096, 2048), 0);
    EXPECT_LT(notTty.open("COM4", 4096, 2048), 0);
    std::filesystem::remove(regular);

    // A pty whose far end is gone cannot be opened.
    std::string path = pty.slavePath();
    pty.closeMaster();
    pty.closeKeeper();
    PosixCommPorts gone{{{"COM1", path}}};
    EXPECT_LT(gone.open("COM1", 4096, 2048), 0);
}

TEST_F(CommPortsOnPty, AppliesSpeedFramingAndFlowControl) {
    int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    int fd = ports.descriptor(handle);
    termios settings{};

    CommSettings wanted;
    wanted.speed = 9600;
    wanted.outputWaitsForCts = true;
    wanted.inputThrottledByRts = true;
    ASSERT_EQ(ports.setState(handle, wanted), 0);
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    // The B constants are codes that need not equal the rate, so the answer is compared with B9600
    // and not with 9600.
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B9600));
    // One termios bit stands for hardware flow control in both directions, which is why the test
    // asks for both.
    EXPECT_TRUE(settings.c_cflag & CRTSCTS);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    // Starts from fresh settings, so the flow control asked for above must be switched off again
    // by setState.
    wanted = CommSettings{};
    wanted.speed = 115200;
    wanted.dataBits = 7;
    wanted.parity = 'E';
    wanted.stopBits = 2;
    ASSERT_EQ(ports.setState(handle, wanted), 0);
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B115200));
    EXPECT_FALSE(settings.c_cflag & CRTSCTS);
    EXPECT_TRUE(settings.c_cflag & CSTOPB);  // (a pty keeps 8 data bits and no parity)

    wanted = CommSettings{};
    // Zero is refused; to termios the rate B0 is a request to hang up.
    wanted.speed = 0;
    EXPECT_LT(ports.setState(handle, wanted), 0);
    // The speed is made valid again so that the nine data bits are the only reason left to refuse.
    wanted.speed = 2400;
    wanted.dataBits = 9;
    EXPECT_LT(ports.setState(handle, wanted), 0);
    EXPECT_LT(ports.setState(handle + 7, CommSettings{}), 0);
    ports.close(handle);
}

TEST(CommSpeeds, MapToTheNearestTtyRate) {
    struct Case {
        int asked;
        speed_t expected;
    };
    // Nearest goes by the difference, and a tie goes up: 14400 lies 4800 from both 9600 and 19200
    // and gives 19200. 76800 lies 19200 above 57600 but 38400 below 115200, so it gives 57600.
    // Rates beyond either end take the end: 1 gives 50, 9000000 gives 4000000.
    const Case cases[] = {{300, B300},       {2400, B2400},     {14400, B19200},
                          {28800, B38400},   {33600, B38400},   {57600, B57600},
                          {76800, B57600},   {115200, B115200}, {230400, B230400},
                          {921600, B921600}, {1, B50},          {9000000, B4000000}};
    for (const Case& c : cases) {
        EXPECT_EQ(PosixCommPorts::nearestSpeed(c.asked), static_cast<unsigned>(c.expected))
            << c.asked;
    }
}

TEST_F(CommPortsOnPty, ReadsAndWritesWithoutBlocking) {
    int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    uint8_t buffer[255];
    EXPECT_EQ(ports.read(handle, buffer, sizeof buffer), 0);  // nothing there yet

    const char sent[] = "ATZ\r\0\xff\x11\x13\n bytes pass untouched";
    // The length is given because the text holds a zero byte: built from the pointer alone, the
    // string would stop after "ATZ" and the carriage return. The 1 taken off is the literal's
    // closing zero.
    const std::string out(sent, sizeof sent - 1);
    ASSERT_EQ(ports.write(handle, reinterpret_cast<const uint8_t*>(out.data()),
                          static_cast<int>(out.size())),
              static_cast<int>(out.size()));
    EXPECT_EQ(readFar(pty.master(), out.size()), out);

    const char received[] = "CONNECT 2400\r\n\0\x1b[0m";
    const std::string in(received, sizeof received - 1);
    ASSERT_EQ(::write(pty.master(), in.data(), in.size()), static_cast<ssize_t>(in.size()));
    ASSERT_TRUE(readable(ports.descriptor(handle)));
    // Counting takes nothing out of the queue: all 19 bytes are reported here and the read below
    // still gets them.
    EXPECT_EQ(ports.clearError(handle).receiveQueueCount, in.size());
    EXPECT_EQ(readPort(ports, handle, in.size()), in);
    EXPECT_EQ(ports.read(handle, buffer, sizeof buffer), 0);
    platform::CommStatus status = ports.clearError(handle);
    EXPECT_EQ(status.errorFlags, 0);
    EXPECT_EQ(status.receiveQueueCount, 0u);
    EXPECT_EQ(status.transmitQueueCount, 0u);
    ports.close(handle);
}

TEST_F(CommPortsOnPty, FullQueueTakesNothingUntilTheFarEndReads) {
    int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    std::vector<uint8_t> block(1024, 'x');
    long queued = 0;
    // Starts above zero so that the loop is entered; a full queue (0) or an error (negative) ends
    // it.
    int last = 1;
    // The limit of 10000 blocks, about 10 MB, turns a queue that does not fill into a failed check
    // instead of an endless loop.
    for (int i = 0; i < 10000 && last > 0; ++i) {
        last = ports.write(handle, block.data(), static_cast<int>(block.size()));
        // A write may take only part of a block, so what it reports is added up, not the block's
        // size.
        if (last > 0) queued += last;
    }
    EXPECT_EQ(last, 0) << "the queue never filled";
    EXPECT_GT(queued, 0);
    EXPECT_EQ(ports.clearError(handle).errorFlags, 0);

    // Once the far end has taken everything, the port takes bytes again.
    EXPECT_EQ(static_cast<long>(readFar(pty.master(), static_cast<size_t>(queued)).size()), queued);
    EXPECT_EQ(ports.write(handle, block.data(), 10), 10);
    EXPECT_EQ(readFar(pty.master(), 10), std::string(10, 'x'));
    ports.close(handle);
}

TEST_F(CommPortsOnPty, FlushDiscardsTheReceiveQueue) {
    int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(::write(pty.master(), "stale", 5), 5);
    // Without this wait the flush could run before the bytes arrive, and "stale" would turn up
    // afterwards.
    ASSERT_TRUE(readable(ports.descriptor(handle)));
    ports.flush(handle, CommQueue::Receive);
    uint8_t buffer[16];
    EXPECT_EQ(ports.read(handle, buffer, sizeof buffer), 0);
    ports.flush(handle, CommQueue::Transmit);  // nothing waiting: harmless

    ASSERT_EQ(::write(pty.master(), "fresh", 5), 5);
    EXPECT_EQ(readPort(ports, handle, 5), "fresh");
    ports.close(handle);
}

TEST_F(CommPortsOnPty, AHungUpLineReportsAnErrorAndNeverHoldsASender) {
    int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    pty.closeMaster();
    uint8_t buffer[16] = {'a', 'b', 'c'};
    EXPECT_EQ(ports.read(handle, buffer, sizeof buffer), 0);
    // The result is the byte count with its sign turned. A sender can tell it from 0, which means
    // the queue is full and the bytes should be offered again.
    EXPECT_EQ(ports.write(handle, buffer, 3), -3);  // dropped, and an error is pending
    platform::CommStatus status = ports.clearError(handle);
    EXPECT_EQ(status.errorFlags, comm_error::deviceError);
    EXPECT_EQ(ports.clearError(handle).errorFlags, 0);  // cleared
    ports.close(handle);
}

TEST_F(CommPortsOnPty, AWaitForAByteEndsWhenOneArrives) {
    using std::chrono::milliseconds;
    int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    EXPECT_FALSE(ports.waitForByte(handle, milliseconds{1}));   // nothing there
    EXPECT_FALSE(ports.waitForByte(handle, milliseconds{-5}));  // no time: a look
    // A byte sent during a long wait ends it, and the read then takes it.
    std::thread far([&] {
        ::poll(nullptr, 0, 50);
        ASSERT_EQ(::write(pty.master(), "k", 1), 1);
    });
    // The limit is far longer than the thread's 50 milliseconds, so true here means the byte ended
    // the wait.
    EXPECT_TRUE(ports.waitForByte(handle, std::chrono::seconds{30}));
    // The thread uses the test's variables by reference and must be finished before they go.
    far.join();
    uint8_t byte = 0;
    EXPECT_EQ(ports.read(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 'k');
    EXPECT_FALSE(ports.waitForByte(handle, milliseconds{0}));  // taken: nothing left
    EXPECT_FALSE(ports.waitForByte(7, milliseconds{1}));       // not open
    ports.close(handle);
}

TEST_F(CommPortsOnPty, AWaitForRoomOrAByteTellsWhichCame) {
    using std::chrono::milliseconds;
    int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    // Room and nothing received; then a full queue and nothing received.
    platform::RoomOrByte found = ports.waitForRoomOrByte(handle, milliseconds{1});
    EXPECT_TRUE(found.bytesTold);
    EXPECT_TRUE(found.room);
    EXPECT_FALSE(found.byte);
    std::vector<uint8_t> block(1024, 'x');
    long queued = 0;
    for (int i = 0, last = 1; i < 10000 && last > 0; ++i) {
        last = ports.write(handle, block.data(), static_cast<int>(block.size()));
        // A negative result must not lower the total, which is the number of bytes the far end is
        // later expected to read.
        queued += std::max(last, 0);
    }
    found = ports.waitForRoomOrByte(handle, milliseconds{1});
    EXPECT_FALSE(found.room);
    EXPECT_FALSE(found.byte);
    // A byte from the far end ends a long wait while the queue stays full.
    std::thread far([&] {
        ::poll(nullptr, 0, 50);
        ASSERT_EQ(::write(pty.master(), "k", 1), 1);
    });
    found = ports.waitForRoomOrByte(handle, std::chrono::seconds{30});
    far.join();
    EXPECT_TRUE(found.byte);
    EXPECT_FALSE(found.room);
    // The far end takes what was queued: room, and the byte still waiting.
    EXPECT_EQ(static_cast<long>(readFar(pty.master(), static_cast<size_t>(queued)).size()), queued);
    // The port has not read the "k" yet, so both answers are true at once.
    found = ports.waitForRoomOrByte(handle, std::chrono::seconds{30});
    EXPECT_TRUE(found.room);
    EXPECT_TRUE(found.byte);
    found = ports.waitForRoomOrByte(7, milliseconds{1});  // not open
    EXPECT_FALSE(found.room || found.byte);
    ports.close(handle);
}

TEST_F(CommPortsOnPty, TheQueuedCountLeavesAPendingErrorForClearError) {
    int handle = ports.open("COM1", 4096, 2048);
    ASSERT_GE(handle, 0);
    // A pty holds nothing unsent, even while its far end reads nothing.
    std::vector<uint8_t> block(1024, 'x');
    ASSERT_EQ(ports.write(handle, block.data(), 1024), 1024);
    EXPECT_EQ(ports.transmitQueued(handle), 0u);
    EXPECT_EQ(ports.clearError(handle).transmitQueueCount, 0u);
    pty.closeMaster();
    EXPECT_EQ(ports.write(handle, block.data(), 3), -3);
    // Asked between the failed write and clearError, on purpose: the check below finds the error
    // still pending.
    EXPECT_EQ(ports.transmitQueued(handle), 0u);
    EXPECT_EQ(ports.clearError(handle).errorFlags, comm_error::deviceError);
    EXPECT_EQ(ports.transmitQueued(9), 0u);
    ports.close(handle);
}

TEST_F(CommPortsOnPty, ClosedHandlesAreHarmless) {
    // No port is opened in this test. Reads and writes on such a handle answer 0 and leave no
    // error behind; flush and close need only return.
    uint8_t buffer[4] = {};
    EXPECT_EQ(ports.read(5, buffer, 4), 0);
    EXPECT_EQ(ports.write(5, buffer, 4), 0);
    EXPECT_EQ(ports.clearError(5).errorFlags, 0);
    ports.flush(5, CommQueue::Receive);
    ports.close(5);
    EXPECT_EQ(ports.descriptor(5), -1);
}

}  // namespace
