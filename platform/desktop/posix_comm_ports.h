// The comm ports of the desktop: each port name ("COM1") stands for a POSIX tty device, opened
// non-blocking and raw, configured through termios, or for the built-in modem (the device
// name "modem"), which dials over TCP.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/call_questions.h"
#include "platform/comm_ports.h"
#include "platform/desktop/hayes_modem.h"
#include "platform/desktop/ssh_modem_link.h"

namespace platform::host {

// Error flags reported by clearError, numbered as the program's serial interface numbers them.
namespace comm_error {
inline constexpr uint16_t receiveOverrun = 0x0002;
inline constexpr uint16_t transmitFull = 0x0100;
inline constexpr uint16_t deviceError = 0x0400;  // the device failed or went away
inline constexpr uint16_t badSettings = 0x8000;  // settings the device refused
}  // namespace comm_error

class PosixCommPorts : public CommPorts {
  public:
    // The device name that stands for the built-in modem.
    static constexpr const char* modemDevice = "modem";

    // deviceByPort maps a port name ("COM1") to its device ("/dev/ttyS0", "/dev/pts/5", or
    // "modem"); modemNumbers maps what the built-in modem is asked to dial to its target.
    explicit PosixCommPorts(std::map<std::string, std::string> deviceByPort,
                            std::map<std::string, std::string> modemNumbers = {});
    ~PosixCommPorts() override;
    PosixCommPorts(const PosixCommPorts&) = delete;
    PosixCommPorts& operator=(const PosixCommPorts&) = delete;

    // Fails (-1) for a port without a device, a device that cannot be opened or is not a tty;
    // -2 when the port is already open. The queue sizes are accepted; the tty keeps its own.
    int open(const std::string& name, int receiveQueueSize, int transmitQueueSize) override;
    // Speed (the nearest rate the tty offers), framing and flow control. Both flow-control
    // switches map to the tty's one CTS/RTS switch: either one turns it on.
    int setState(int handle, const CommSettings& settings) override;
    // Never block. A read or write failure of the device (for example the other end of a pty
    // closed) leaves an error pending for clearError. A write to a device that has gone away
    // discards the bytes, as a UART with nothing attached would, so senders never wait for
    // ever; the result is then -count.
    int read(int handle, uint8_t* buffer, int count) override;
    int write(int handle, const uint8_t* buffer, int count) override;
    // poll() for writing, and for reading, on the device.
    bool waitForRoom(int handle, std::chrono::milliseconds wait) override;
    bool waitForByte(int handle, std::chrono::milliseconds limit) override;
    // One poll() for both on the device (the built-in modem waits as waitForRoom does).
    RoomOrByte waitForRoomOrByte(int handle, std::chrono::milliseconds wait) override;
    // The transmit count from TIOCOUTQ, the receive count from FIONREAD. A Linux pty hands
    // written bytes straight to its other end, so its transmit count is always 0 and is not
    // asked for.
    CommStatus clearError(int handle) override;
    uint32_t transmitQueued(int handle) override;
    void flush(int handle, CommQueue queue) override;
    // The built-in modem's carrier (gone after NO CARRIER); a tty's DCD where the device
    // reports one (TIOCMGET), and Absent once the device has hung up (a pty whose other end
    // closed); otherwise Unknown.
    Carrier carrier(int handle) override;
    void close(int handle) override;
    bool hangUp(int handle) override;
    bool isBuiltInModem(const std::string& name) const override;
    // Where the built-in modem takes its numbers from at each dial (in place of modemNumbers).
    void setModemNumbersSource(std::function<std::map<std::string, std::string>()> source) {
        modemNumbersSource_ = std::move(source);
    }
    // Reaches the built-in modem; other ports have no use for it.
    void setCallDetails(int handle, const CallDetails& details) override;

    // How the built-in modem's SSH calls log on and whom they ask (null: unknown host keys
    // are refused and nothing is asked), for the modems opened from now on.
    void setNetworkLogOn(const SshLogOn& logOn, CallQuestions* questions);

    // How calls are read unless their target says otherwise: the built-in modem's, and those
    // of tty ports (machine.ini's [terminal]; classic for both until set).
    void setTerminalDefaults(const TerminalChoice& modem, const TerminalChoice& serial) {
        modemTerminal_ = modem;
        serialTerminal_ = serial;
    }
    // A tty port: its default. The built-in modem: its default with the options of the call's
    // target over it, and the count of its calls.
    LineTerminal lineTerminal(int handle) override;

    // The file descriptor of an open port (-1 when the handle is not open), and those of all
    // open ports: the desktop waits on them so that line data ends a yield at once.
    int descriptor(int handle) const;
    std::vector<int> openDescriptors() const;
    // The soonest wake the open built-in modems need (HayesModem::wakeWithinMs), below 0 when
    // none does.
    int wakeWithinMs() const;

    // The built-in modem behind a port open on it, or null.
    HayesModem* modem(int handle);

    // The termios speed constant nearest to a rate in bits per second (ties go to the faster).
    static unsigned nearestSpeed(int bitsPerSecond);

  private:
    struct OpenPort {
        std::string name;
        int fd = -1;
        uint16_t pendingErrors = 0;
        // The device has no modem lines (a pty): its carrier is not asked for again.
        bool noModemLines = false;
        // The device is a pty: nothing it is given waits in it unsent.
        bool neverHoldsOutput = false;
    };
    OpenPort* find(int handle);
    int freeHandle() const;

    std::map<std::string, std::string> deviceByPort_;
    std::map<std::string, std::string> modemNumbers_;
    std::function<std::map<std::string, std::string>()> modemNumbersSource_;
    SshLogOn sshLogOn_;
    CallQuestions* questions_ = nullptr;
    std::map<int, OpenPort> ports_;  // by handle
    struct OpenModem {
        std::string name;
        std::unique_ptr<HayesModem> modem;
    };
    std::map<int, OpenModem> modems_;  // by handle, from the same numbers as ports_
    TerminalChoice modemTerminal_;
    TerminalChoice serialTerminal_;
};

}  // namespace platform::host
