/*
 * Serves COM ports by handle, where a handle stands for either a host tty or a built-in modem that
 * calls over the network. Opening looks the port's device up and files the handle in one of two
 * maps; operations that serve both kinds look for a modem first and pass the work on to it, and
 * otherwise use the tty's descriptor. Errors on a tty gather as flags in its port until clearError
 * hands them over and resets them. The descriptors are non-blocking, so waiting is left to poll in
 * the wait methods. Log-on details have to be set before a modem port is opened, because opening
 * copies them.
 */
#include "platform/desktop/posix_comm_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "platform/desktop/rlogin_modem_link.h"
#include "platform/desktop/target_modem_link.h"
#include "platform/desktop/tcp_modem_link.h"

namespace platform::host {
namespace {

struct SpeedEntry {
    int rate;
    speed_t constant;
};

// The rates rise from entry to entry; nearestSpeed relies on this to settle a tie for the faster
// one.
constexpr SpeedEntry speedTable[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Errors after which the device will not recover by itself: the line is gone.
bool deviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE || error == EBADF;
}

// A Linux pseudo-terminal (a slave, majors 136 to 143, or the multiplexer's master) hands what
// is written to it straight to its other end: it never holds bytes unsent.
bool isPseudoTerminal(int fd) {
    // A failed fstat or anything but a character device answers false, which just means that the
    // driver is asked for its unsent bytes as for a serial line.
    struct stat device {};
    if (::fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode)) return false;
    const unsigned kind = major(device.st_rdev);
    return (kind >= 136 && kind <= 143) || (kind == 5 && minor(device.st_rdev) == 2);
}

}  // namespace

PosixCommPorts::PosixCommPorts(std::map<std::string, std::string> deviceByPort,
                               std::map<std::string, std::string> modemNumbers)
    : modemNumbers_(std::move(modemNumbers)) {
    // Names are kept in upper case because the lookups convert what they are given the same way; a
    // key stored as "com1" would not be found.
    for (auto& [port, device] : deviceByPort) deviceByPort_[upper(port)] = std::move(device);
}

// Only tty descriptors need closing by hand; the modems are owned by their map entries and go with
// them.
PosixCommPorts::~PosixCommPorts() {
    for (auto& [handle, port] : ports_) ::close(port.fd);
}

// Picks the table rate with the smallest distance. The "<=" gives a tie to the later entry: 14400
// lies 4800 from both 9600 and 19200, and becomes 19200. Rates beyond either end get the first or
// last entry.
unsigned PosixCommPorts::nearestSpeed(int bitsPerSecond) {
    const SpeedEntry* best = &speedTable[0];
    for (const SpeedEntry& entry : speedTable) {
        if (std::abs(static_cast<long>(entry.rate) - bitsPerSecond) <=
            std::abs(static_cast<long>(best->rate) - bitsPerSecond)) {
            best = &entry;
        }
    }
    return best->constant;
}

// Answers false for a tty or an unknown handle, where nothing is done, so the caller can tell that
// the line is still up.
bool PosixCommPorts::hangUp(int handle) {
    HayesModem* builtIn = modem(handle);
    if (builtIn == nullptr) return false;
    builtIn->hangUp();
    return true;
}

bool PosixCommPorts::isBuiltInModem(const std::string& name) const {
    std::string port = upper(name);
    if (!port.empty() && port.back() == ':') port.pop_back();
    const auto device = deviceByPort_.find(port);
    return device != deviceByPort_.end() && upper(device->second) == upper(modemDevice);
}

// Reaches the modems opened from now on; one that is already open keeps the values it was opened
// with. The questions object is held as a plain pointer and is not owned here.
void PosixCommPorts::setNetworkLogOn(const SshLogOn& logOn, CallQuestions* questions) {
    sshLogOn_ = logOn;
    questions_ = questions;
}

void PosixCommPorts::setCallDetails(int handle, const CallDetails& details) {
    if (HayesModem* modem = this->modem(handle)) modem->setCallDetails(details);
}

// A tty has the serial defaults and a call count of 0. For a modem the defaults are overlaid with
// what the call's target asked for, each option by itself, and the modem's call count goes along
// so that a new call can be told from the one before.
LineTerminal PosixCommPorts::lineTerminal(int handle) {
    HayesModem* modem = this->modem(handle);
    if (modem == nullptr) return {serialTerminal_, 0};
    LineTerminal line{modemTerminal_, modem->callCount()};
    const TargetOptions options = modem->callOptions();
    if (options.mode) line.choice.mode = *options.mode;
    if (options.characters) line.choice.characters = *options.characters;
    return line;
}

HayesModem* PosixCommPorts::modem(int handle) {
    auto it = modems_.find(handle);
    return it == modems_.end() ? nullptr : it->second.modem.get();
}

// Gives the lowest number that neither map uses: with 0 a tty and 2 a modem, the answer is 1. The
// maps must not share a number, since the lookups try one and then the other. A closed handle's
// number is given out again, so it must not be used after close.
int PosixCommPorts::freeHandle() const {
    int handle = 0;
    while (ports_.count(handle) != 0 || modems_.count(handle) != 0) ++handle;
    return handle;
}

PosixCommPorts::OpenPort* PosixCommPorts::find(int handle) {
    auto it = ports_.find(handle);
    return it == ports_.end() ? nullptr : &it->second;
}

// Answers a handle of 0 or more, -1 when the port has no device or the device cannot be set up,
// and -2 when the port is already open. "com1:" and "COM1" are the same port. The two unnamed
// numbers have no effect.
int PosixCommPorts::open(const std::string& name, int, int) {
    std::string port = upper(name);
    if (!port.empty() && port.back() == ':') port.pop_back();
    auto device = deviceByPort_.find(port);
    if (device == deviceByPort_.end() || device->second.empty()) return -1;
    for (const auto& [handle, open] : ports_) {
        if (open.name == port) return -2;
    }
    for (const auto& [handle, open] : modems_) {
        if (open.name == port) return -2;
    }
    if (upper(device->second) == upper(modemDevice)) {
        int handle = freeHandle();
        auto steadyMs = [] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
        };
        // The link gets a function that makes the carrier for a target's kind, as the kind is not
        // known until a number is dialled. Log-on and questions are captured by value, so the
        // function does not depend on this object's later state.
        auto link = std::make_unique<TargetModemLink>(
            [logOn = sshLogOn_,
             questions = questions_](ModemTarget::Kind kind) -> std::unique_ptr<ModemLink> {
                switch (kind) {
                    case ModemTarget::Kind::Ssh:
                        return makeSshModemLink(logOn, questions);
                    case ModemTarget::Kind::Rlogin:
                        return makeRloginModemLink(questions);
                    case ModemTarget::Kind::Telnet:
                    case ModemTarget::Kind::Raw:
                        break;
                }
                return std::make_unique<TcpModemLink>();
            });
        modems_[handle] =
            OpenModem{port, std::make_unique<HayesModem>(std::move(link), modemNumbers_, steadyMs)};
        if (modemNumbersSource_) modems_[handle].modem->setNumbersSource(modemNumbersSource_);
        return handle;
    }

    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the tty from becoming
    // the program's controlling terminal, and O_CLOEXEC keeps programs started later from
    // inheriting the line.
    int fd = ::open(device->second.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Fails for a path that is not a terminal, so an ordinary file named as a device is refused
    // here.
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        ::close(fd);
        return -1;
    }
    // Raw bytes, 8 data bits, no parity, 1 stop bit, modem lines ignored until the program
    // asks for flow control. With VMIN 1 a non-blocking read answers EAGAIN when nothing is
    // there, so that an end of file can only mean a hang-up.
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        ::close(fd);
        return -1;
    }

    int handle = freeHandle();
    ports_[handle] = OpenPort{port, fd, 0};
    // Found out once, since the device behind an open descriptor does not change, and the output
    // count may be asked for often.
    ports_[handle].neverHoldsOutput = isPseudoTerminal(fd);
    return handle;
}

// All changes are made to a copy of the line's settings and reach the device in one tcsetattr at
// the end. A refused data size or parity therefore leaves the line as it was. A modem takes the
// speed alone and ignores the rest.
int PosixCommPorts::setState(int handle, const CommSettings& wanted) {
    if (HayesModem* modem = this->modem(handle)) {
        if (wanted.speed <= 0) return -1;
        modem->setSpeed(wanted.speed);
        return 0;
    }
    OpenPort* port = find(handle);
    if (port == nullptr || wanted.speed <= 0) return -1;
    termios settings{};
    if (::tcgetattr(port->fd, &settings) != 0) return -1;

    speed_t speed = nearestSpeed(wanted.speed);
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);

    // The size is a field of several bits, not a flag: without clearing it, adding CS7 to a line
    // at CS8 would leave it at CS8.
    settings.c_cflag &= ~CSIZE;
    switch (wanted.dataBits) {
        case 5:
            settings.c_cflag |= CS5;
            break;
        case 6:
            settings.c_cflag |= CS6;
            break;
        case 7:
            settings.c_cflag |= CS7;
            break;
        case 8:
            settings.c_cflag |= CS8;
            break;
        default:
            port->pendingErrors |= comm_error::badSettings;
            return -1;
    }
    settings.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (std::toupper(static_cast<unsigned char>(wanted.parity))) {
        case 'N':
            break;
        case 'E':
            settings.c_cflag |= PARENB;
            break;
        case 'O':
            settings.c_cflag |= PARENB | PARODD;
            break;
        case 'M':
            // With CMSPAR the parity bit is constant, and PARODD chooses its value: set for mark,
            // clear for space.
            settings.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            settings.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            port->pendingErrors |= comm_error::badSettings;
            return -1;
    }
    if (wanted.stopBits == 2) {
        settings.c_cflag |= CSTOPB;
    } else {
        settings.c_cflag &= ~CSTOPB;
    }
    // CRTSCTS covers both directions, so asking for either one turns on both.
    if (wanted.outputWaitsForCts || wanted.inputThrottledByRts) {
        settings.c_cflag |= CRTSCTS;
    } else {
        settings.c_cflag &= ~CRTSCTS;
    }
    if (::tcsetattr(port->fd, TCSANOW, &settings) != 0) {
        port->pendingErrors |= comm_error::badSettings;
        return -1;
    }
    return 0;
}

// Gives the number of bytes read, negated while an error is pending: -5 means that five bytes are
// in the buffer and clearError has something to tell. With no bytes the answer is 0 either way, so
// an error then shows only in clearError.
int PosixCommPorts::read(int handle, uint8_t* buffer, int count) {
    if (HayesModem* modem = this->modem(handle)) return modem->read(buffer, count);
    OpenPort* port = find(handle);
    if (port == nullptr || buffer == nullptr || count <= 0) return 0;
    ssize_t got;
    do {
        got = ::read(port->fd, buffer, static_cast<size_t>(count));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) port->pendingErrors |= comm_error::deviceError;
        got = 0;
    } else if (got == 0) {
        // A non-blocking tty answers "nothing yet" with EAGAIN; an end of file is a hang-up.
        port->pendingErrors |= comm_error::deviceError;
    }
    int copied = static_cast<int>(got);
    return port->pendingErrors != 0 ? -copied : copied;
}

int PosixCommPorts::write(int handle, const uint8_t* buffer, int count) {
    if (HayesModem* modem = this->modem(handle)) return modem->write(buffer, count);
    OpenPort* port = find(handle);
    if (port == nullptr || buffer == nullptr || count <= 0) return 0;
    ssize_t put;
    do {
        put = ::write(port->fd, buffer, static_cast<size_t>(count));
    } while (put < 0 && errno == EINTR);
    int queued = static_cast<int>(put);
    if (put < 0) {
        queued = 0;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The queue is full: nothing taken, no error.
        } else if (deviceGone(errno)) {
            port->pendingErrors |= comm_error::deviceError;
            // Counts the bytes as taken although they are lost, because a line that is gone will
            // not take them later and a caller that resends the remainder would not finish. The
            // answer is -count, as the error is now pending.
            queued = count;
        } else {
            port->pendingErrors |= comm_error::deviceError;
        }
    }
    return port->pendingErrors != 0 ? -queued : queued;
}

// Serves ttys only: a modem's handle is not found among the ports and answers false at once.
bool PosixCommPorts::waitForRoom(int handle, std::chrono::milliseconds wait) {
    OpenPort* port = find(handle);
    if (port == nullptr) return false;
    pollfd writable{port->fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&writable, 1, static_cast<int>(wait.count()));
    } while (ready < 0 && errno == EINTR);
    // poll also returns for a hang-up or an error, which were not asked for, so the count alone
    // does not prove that there is room.
    return ready > 0 && (writable.revents & POLLOUT) != 0;
}

bool PosixCommPorts::waitForByte(int handle, std::chrono::milliseconds limit) {
    OpenPort* port = find(handle);
    if (port == nullptr) return false;
    // A signal ends the wait early, as the time running out does: the reader's yield then sees
    // what it asked for.
    pollfd readable{port->fd, POLLIN, 0};
    // A negative time would make poll wait without end, so it is raised to 0, which looks once and
    // returns.
    const int ready = ::poll(&readable, 1, static_cast<int>(std::max<int64_t>(0, limit.count())));
    return ready > 0 && (readable.revents & POLLIN) != 0;
}

RoomOrByte PosixCommPorts::waitForRoomOrByte(int handle, std::chrono::milliseconds wait) {
    OpenPort* port = find(handle);
    // A modem has no tty to poll, so its handle takes the base class's way.
    if (port == nullptr) return CommPorts::waitForRoomOrByte(handle, wait);
    pollfd either{port->fd, POLLIN | POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&either, 1, static_cast<int>(std::max<int64_t>(0, wait.count())));
    } while (ready < 0 && errno == EINTR);
    RoomOrByte found;
    // Says that the byte answer comes from a real look at the line, so false means that none was
    // seen, also when the time ran out.
    found.bytesTold = true;
    if (ready > 0) {
        found.room = (either.revents & POLLOUT) != 0;
        found.byte = (either.revents & POLLIN) != 0;
    }
    return found;
}

uint32_t PosixCommPorts::transmitQueued(int handle) {
    // Going through clearError loses nothing for a modem, as that branch holds no error flags. A
    // tty is asked directly below, because clearError would reset errors that the caller has not
    // seen.
    if (modem(handle) != nullptr) return clearError(handle).transmitQueueCount;
    OpenPort* port = find(handle);
    if (port == nullptr || port->neverHoldsOutput) return 0;
    int waiting = 0;
    return ::ioctl(port->fd, TIOCOUTQ, &waiting) == 0 && waiting > 0
               ? static_cast<uint32_t>(waiting)
               : 0;
}

CommStatus PosixCommPorts::clearError(int handle) {
    CommStatus status;
    if (HayesModem* modem = this->modem(handle)) {
        status.receiveQueueCount = modem->waitingToRead();
        status.transmitQueueCount = modem->waitingToSend();
        return status;
    }
    OpenPort* port = find(handle);
    if (port == nullptr) return status;
    status.errorFlags = port->pendingErrors;
    // Reset as soon as they are copied, so each error is told once and later reads and writes give
    // positive counts again.
    port->pendingErrors = 0;
    int waiting = 0;
    if (!port->neverHoldsOutput && ::ioctl(port->fd, TIOCOUTQ, &waiting) == 0 && waiting > 0) {
        status.transmitQueueCount = static_cast<uint32_t>(waiting);
    }
    // Cleared so that the output count cannot pass for the input count.
    waiting = 0;
    if (::ioctl(port->fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        status.receiveQueueCount = static_cast<uint32_t>(waiting);
    }
    return status;
}

void PosixCommPorts::flush(int handle, CommQueue queue) {
    if (HayesModem* modem = this->modem(handle)) {
        // What the modem has taken for the far end is already in the connection's stream.
        if (queue == CommQueue::Receive) modem->discardReceived();
        return;
    }
    OpenPort* port = find(handle);
    if (port == nullptr) return;
    ::tcflush(port->fd, queue == CommQueue::Transmit ? TCOFLUSH : TCIFLUSH);
}

Carrier PosixCommPorts::carrier(int handle) {
    if (HayesModem* modem = this->modem(handle)) {
        // The call moves on when it is looked at, so it is serviced first; otherwise a hang-up
        // that has just arrived would still read as a carrier.
        modem->service();
        return modem->carrierDetected() ? Carrier::Present : Carrier::Absent;
    }
    OpenPort* port = find(handle);
    if (port == nullptr) return Carrier::Absent;
    // No events are asked for, since poll reports a hang-up regardless. This comes before the
    // modem lines so that a device without them can still be found hung up.
    pollfd hungUp{port->fd, 0, 0};
    if (::poll(&hungUp, 1, 0) > 0 && (hungUp.revents & (POLLHUP | POLLNVAL)) != 0) {
        return Carrier::Absent;
    }
    // Unknown is kept apart from Absent: a device that cannot tell must not look like a lost call.
    if (port->noModemLines) return Carrier::Unknown;
    int lines = 0;
    if (::ioctl(port->fd, TIOCMGET, &lines) != 0) {
        // A device without modem lines stays without them; a transfer asks once a block.
        if (errno == ENOTTY || errno == EINVAL) port->noModemLines = true;
        return Carrier::Unknown;
    }
    return (lines & TIOCM_CAR) != 0 ? Carrier::Present : Carrier::Absent;
}

void PosixCommPorts::close(int handle) {
    // A handle is in one map at most, so erasing here does nothing for a tty and the search below
    // finds nothing for a modem.
    modems_.erase(handle);  // hangs up
    auto it = ports_.find(handle);
    if (it == ports_.end()) return;
    ::close(it->second.fd);
    ports_.erase(it);
}

int PosixCommPorts::descriptor(int handle) const {
    if (auto modem = modems_.find(handle); modem != modems_.end()) {
        return modem->second.modem->descriptor();
    }
    auto it = ports_.find(handle);
    return it == ports_.end() ? -1 : it->second.fd;
}

std::vector<int> PosixCommPorts::openDescriptors() const {
    std::vector<int> descriptors;
    for (const auto& [handle, port] : ports_) descriptors.push_back(port.fd);
    for (const auto& [handle, open] : modems_) {
        // A modem may have no descriptor at the moment and gives -1, which is left out.
        if (int fd = open.modem->descriptor(); fd >= 0) descriptors.push_back(fd);
    }
    return descriptors;
}

// The shortest time in which a modem wants to be looked at again, or -1 when none does. Modems
// answering -1, 200 and 50 give 50. Ttys add nothing, as they have no timers here.
int PosixCommPorts::wakeWithinMs() const {
    int soonest = -1;
    for (const auto& [handle, open] : modems_) {
        const int within = open.modem->wakeWithinMs();
        if (within >= 0 && (soonest < 0 || within < soonest)) soonest = within;
    }
    return soonest;
}

}  // namespace platform::host
