// zarnxfer: one file transfer through the program's protocol engine on a tty, headless.
//
//   zarnxfer --line DEVICE [--speed BPS] [--resume] send PROTOCOL FILE...
//   zarnxfer --line DEVICE [--speed BPS] receive PROTOCOL [FILE]
//   zarnxfer --dial TARGET [--speed BPS] [--accept-new-host-key] [--identity FILE]
//            send|receive ...
//
// With --dial the line is the built-in modem instead of a tty: it dials TARGET
// (telnet://host[:port], raw://host:port, ssh://[user@]host[:port],
// rlogin://[user@]host[:port] or host[:port]) and the transfer runs over the call. An SSH
// host's key is checked against known_hosts in the current directory: an unknown one is
// refused unless --accept-new-host-key is given (it is then remembered there), a changed one
// always. The log-on tries the key FILE of --identity, then the user's own keys and agent;
// nobody is there to type a password.
//
// --resume makes a Zmodem upload ask for crash recovery: a receiver holding part of a file goes
// on behind it. Without it a file is offered plainly and the receiver's own rules decide about
// a file of the same name that it holds.
//
// PROTOCOL is Xmodem, Xmodem-crc, Xmodem-1K, Xmodem-1KG, Ymodem, YmodemG or Zmodem (any case).
// Received files go to the current directory. Each status text and file event is printed as a
// line; the exit status is 0 only when every file completed.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/dos_file_system.h"
#include "platform/desktop/local_clock.h"
#include "platform/desktop/posix_comm_ports.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_desktop.h"
#include "protocols/protocol_factory.h"
#include "protocols/protocol_utils.h"
#include "protocols/serial_port.h"
#include "protocols/transfer_protocol.h"
#include "protocols/xmodem.h"
#include "session/session_state.h"

namespace {

volatile std::sig_atomic_t stopSignals = 0;

void onStopSignal(int) {
    // The first signal asks the transfer to stop as the user's abort does; a second one ends
    // the program at once.
    if (stopSignals > 0) _exit(130);
    stopSignals = 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: zarnxfer --line DEVICE [--speed BPS] [--resume] send PROTOCOL FILE...\n"
                 "       zarnxfer --line DEVICE [--speed BPS] receive PROTOCOL [FILE]\n"
                 "       (--dial TARGET in place of --line DEVICE: the built-in modem dials\n"
                 "        telnet://host[:port], raw://host:port, ssh://[user@]host[:port],\n"
                 "        rlogin://[user@]host[:port] or host[:port]; for SSH\n"
                 "        [--accept-new-host-key] [--identity FILE])\n"
                 "PROTOCOL: Xmodem, Xmodem-crc, Xmodem-1K, Xmodem-1KG, Ymodem, YmodemG, "
                 "Zmodem\n");
    return 2;
}

// The DOS path (drive C: is the host's root) of a host path: each component is spelt as the
// DOS view lists it, so that a host name DOS cannot hold (a blank, a "+", a long name) is
// reached through its alias and the file named is the one given. A component that does not
// exist yet (a file to be received) keeps its own spelling.
// The directories of a batch are spelt once (this tool never changes its directory).
std::string dosPathOf(const std::string& hostPath) {
    static const std::filesystem::path here = std::filesystem::current_path();
    static std::map<std::string, std::string> dosDirectories;
    const std::filesystem::path given = hostPath;
    const std::filesystem::path absolute =
        (given.is_absolute() ? given : here / given).lexically_normal();
    std::filesystem::path walked = "/";
    std::string dos = "C:";
    for (const std::filesystem::path& part : absolute.relative_path()) {
        const std::string name = part.string();
        if (name.empty()) continue;
        const std::filesystem::path next = walked / part;
        if (auto known = dosDirectories.find(next.string()); known != dosDirectories.end()) {
            dos = known->second;
        } else {
            const std::string listed =
                platform::host::DosFileSystem::dosNameIn(walked.string(), name);
            dos += '\\' + (listed.empty() ? name : listed);
            if (next != absolute) dosDirectories.emplace(next.string(), dos);
        }
        walked = next;
    }
    return dos.size() == 2 ? dos + '\\' : dos;
}

// A received name is the sender's choice: control bytes (and bytes above 126) are printed as
// \xNN, so that a name can never move the cursor of, or send commands to, the terminal that
// shows this tool's output.
std::string printableName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

const char* fileEventText(protocols::FileEvent code) {
    switch (code) {
        case protocols::FileEvent::receiving:
            return "receiving";
        case protocols::FileEvent::received:
            return "received";
        case protocols::FileEvent::receiveFailed:
            return "receive failed";
        case protocols::FileEvent::refused:
            return "refused";
        case protocols::FileEvent::sending:
            return "sending";
        case protocols::FileEvent::sent:
            return "sent";
        case protocols::FileEvent::sendFailed:
            return "send failed";
        case protocols::FileEvent::skippedByReceiver:
            return "skipped by receiver";
        default:
            return "unknown";
    }
}

// Headless, nobody answers questions: an unknown host key is taken (and remembered) only when
// the command line said so, and no password can be typed.
class HeadlessQuestions : public platform::CallQuestions {
  public:
    explicit HeadlessQuestions(bool acceptNewHostKey) : acceptNewHostKey_(acceptNewHostKey) {}
    platform::HostKeyAnswer unknownHostKey(const platform::HostKeyFacts& key) override {
        std::fprintf(stderr, "zarnxfer: %s: new host key %s %s: %s\n", key.host.c_str(),
                     key.keyType.c_str(), key.fingerprint.c_str(),
                     acceptNewHostKey_ ? "accepted and remembered"
                                       : "refused (--accept-new-host-key takes it)");
        return acceptNewHostKey_ ? platform::HostKeyAnswer::AcceptAndRemember
                                 : platform::HostKeyAnswer::Refuse;
    }
    void changedHostKey(const platform::HostKeyFacts& key) override {
        std::fprintf(stderr, "zarnxfer: %s: the host key has changed (now %s %s): call refused\n",
                     key.host.c_str(), key.keyType.c_str(), key.fingerprint.c_str());
    }
    std::optional<std::string> logOnAnswer(const std::string& host, const std::string& prompt,
                                           bool) override {
        std::fprintf(stderr, "zarnxfer: %s asks \"%s\": no answer headless\n", host.c_str(),
                     prompt.c_str());
        return std::nullopt;
    }

  private:
    bool acceptNewHostKey_;
};

// Reads the modem's answers until a line holds one of the wanted words; answers that line, or
// nothing when the time runs out. Other lines (why a call failed) are shown.
std::string awaitModemResult(platform::CommPorts& comm, int handle,
                             const std::vector<std::string>& wanted,
                             std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (std::chrono::steady_clock::now() < end) {
        uint8_t byte = 0;
        if (comm.read(handle, &byte, 1) != 1) {
            poll(nullptr, 0, 5);
            continue;
        }
        if (byte != '\r' && byte != '\n') {
            line += static_cast<char>(byte);
            continue;
        }
        for (const std::string& word : wanted) {
            if (line.find(word) != std::string::npos) return line;
        }
        if (!line.empty()) std::printf("modem: %s\n", line.c_str());
        line.clear();
    }
    return {};
}

// Dials through the built-in modem: answers whether the call connected.
bool dialTarget(platform::CommPorts& comm, int handle, const std::string& target) {
    auto send = [&](const std::string& text) {
        comm.write(handle, reinterpret_cast<const uint8_t*>(text.data()),
                   static_cast<int>(text.size()));
    };
    // No echo, and the result as soon as the call stands (no dial-tone wait).
    send("ATE0S6=0\r");
    if (awaitModemResult(comm, handle, {"OK"}, std::chrono::seconds(5)).empty()) {
        std::fprintf(stderr, "zarnxfer: the modem does not answer\n");
        return false;
    }
    send("ATDT" + target + "\r");
    const std::string result = awaitModemResult(
        comm, handle, {"CONNECT", "BUSY", "NO CARRIER", "ERROR"}, std::chrono::seconds(60));
    std::printf("dial: %s\n", result.empty() ? "no answer" : result.c_str());
    std::fflush(stdout);
    return result.rfind("CONNECT", 0) == 0;
}

struct Outcome {
    int started = 0;
    int completed = 0;
    int failed = 0;
};

// What the command line asks for.
struct Request {
    std::string device;
    std::string dialTo;
    bool acceptNewHostKey = false;
    std::string identity;
    int32_t speed = 115200;
    bool resume = false;
    bool sending = false;
    bool batch = false;
    protocols::ProtocolKind kind{};
    std::vector<std::string> files;
    // Sending: the DOS path of each file, worked out once when the files are checked.
    std::vector<std::string> dosPaths;
};

// The options before the direction; at moves past them. False on an option it does not know.
bool readOptions(int argc, char** argv, int& at, Request& request) {
    while (at < argc && std::strncmp(argv[at], "--", 2) == 0) {
        const std::string option = argv[at];
        const bool valued = at + 1 < argc;
        if (option == "--line" && valued) {
            request.device = argv[at + 1];
        } else if (option == "--dial" && valued) {
            request.dialTo = argv[at + 1];
        } else if (option == "--identity" && valued) {
            request.identity = argv[at + 1];
        } else if (option == "--speed" && valued) {
            request.speed = std::atoi(argv[at + 1]);
            if (request.speed <= 0) return false;
        } else if (option == "--resume") {
            request.resume = true;
            --at;
        } else if (option == "--accept-new-host-key") {
            request.acceptNewHostKey = true;
            --at;
        } else {
            return false;
        }
        at += 2;
    }
    return true;
}

// Whether the files suit the direction and the kind; the message when not. The DOS paths of
// files to send are kept in the request.
bool filesFit(Request& request) {
    const char* name = protocols::protocolKindName(request.kind);
    if (request.sending && !request.batch && request.files.size() > 1) {
        std::fprintf(stderr, "zarnxfer: %s sends one file\n", name);
        return false;
    }
    if (!request.sending && !request.batch && request.files.size() != 1) {
        std::fprintf(stderr, "zarnxfer: %s receives into one named file\n", name);
        return false;
    }
    if (!request.sending && request.batch && !request.files.empty()) {
        std::fprintf(stderr, "zarnxfer: %s takes the names from the sender\n", name);
        return false;
    }
    if (!request.sending) return true;
    // The engine's list holds up to maxFiles names of up to 79 characters each: a batch it
    // cannot hold whole is refused here, never cut short.
    using List = protocols::TransferFileList;
    if (request.files.size() > static_cast<std::size_t>(List::maxFiles)) {
        std::fprintf(stderr, "zarnxfer: a batch holds at most %d files\n", List::maxFiles);
        return false;
    }
    for (const std::string& file : request.files) {
        if (!std::filesystem::is_regular_file(file)) {
            std::fprintf(stderr, "zarnxfer: no such file: %s\n", file.c_str());
            return false;
        }
        constexpr std::size_t longest = decltype(List::entries)::value_type::maxLength;
        request.dosPaths.push_back(dosPathOf(file));
        if (request.dosPaths.back().size() > longest) {
            std::fprintf(stderr, "zarnxfer: path longer than %zu characters: %s\n", longest,
                         file.c_str());
            return false;
        }
    }
    return true;
}

// The request from the command line: 0, or the exit status to end with.
int readRequest(int argc, char** argv, Request& request) {
    int at = 1;
    if (!readOptions(argc, argv, at, request)) return usage();
    if (request.device.empty() == request.dialTo.empty() || argc - at < 2) return usage();
    const std::string direction = argv[at];
    if (!protocols::protocolKindFromName(argv[at + 1], &request.kind)) {
        std::fprintf(stderr, "zarnxfer: unknown protocol '%s'\n", argv[at + 1]);
        return usage();
    }
    request.files.assign(argv + at + 2, argv + argc);
    request.sending = direction == "send";
    if (!request.sending && direction != "receive") return usage();
    request.batch = request.kind == protocols::ProtocolKind::Ymodem ||
                    request.kind == protocols::ProtocolKind::YmodemG ||
                    request.kind == protocols::ProtocolKind::Zmodem;
    if (request.sending && request.files.empty()) return usage();
    return filesFit(request) ? 0 : 2;
}

// Every status text and file event as a line; the files counted into outcome.
void printProgress(protocols::TransferProtocol& object, std::string& shownText, Outcome& outcome) {
    protocols::setProgressCallback(object,
                                   [&shownText](protocols::TransferProtocol& o, bool, bool) {
                                       // A fast line may never make the engine wait: the stop
                                       // request is looked at here too.
                                       if (stopSignals > 0)
                                           session::state().abortTransferRequested = true;
                                       const std::string text = protocols::statusText(o.outcome);
                                       if (!text.empty() && text != shownText) {
                                           std::printf("status: %s\n", text.c_str());
                                           std::fflush(stdout);
                                       }
                                       shownText = text;
                                   });
    protocols::setFileEventCallback(
        object, [&outcome](protocols::TransferProtocol& o, protocols::FileEvent code) {
            using protocols::FileEvent;
            std::printf("file: %s %s (errors %u)\n", fileEventText(code),
                        printableName(o.fileName.str()).c_str(), o.errorCount);
            std::fflush(stdout);
            if (code == FileEvent::sending || code == FileEvent::receiving) ++outcome.started;
            if (code == FileEvent::sent || code == FileEvent::received) ++outcome.completed;
            if (code == FileEvent::receiveFailed || code == FileEvent::sendFailed ||
                code == FileEvent::refused || code == FileEvent::skippedByReceiver) {
                ++outcome.failed;
            }
        });
}

// Runs the transfer on the bound port: its outcome.
protocols::TransferStatus transfer(protocols::TransferProtocol& object, const Request& request) {
    if (request.sending) {
        protocols::TransferFileList& list = object.sendList;
        for (const std::string& path : request.dosPaths) list.add(path);
        protocols::setSendName(object, list.entries[0].str());
        protocols::setUploadRecovery(object, request.resume);
        return protocols::transmitFiles(object);
    }
    if (!request.batch) {
        protocols::setReceiveName(object, dosPathOf(request.files[0]));
        // A plain Xmodem receiver asks for the checksum from the start.
        if (request.kind == protocols::ProtocolKind::Xmodem) {
            object.checkKind = protocols::CheckKind::checksum;
        }
    }
    return protocols::receiveFiles(object);
}

// The result line; true when every file completed. The engine ending without an error is not
// yet success: the line says "completed" only when every file did.
bool printResult(protocols::TransferStatus finalStatus, const Outcome& outcome,
                 const Request& request) {
    const int files = static_cast<int>(request.files.size());
    const bool allDone = finalStatus == protocols::StatusCode::none && outcome.completed > 0 &&
                         outcome.failed == 0 && outcome.completed == outcome.started &&
                         (!request.sending || outcome.completed == files);
    if (finalStatus != protocols::StatusCode::none) {
        std::printf("result: %s (%u)\n", protocols::statusText(finalStatus).c_str(),
                    finalStatus.shownNumber());
    } else if (allDone) {
        std::printf("result: completed (0)\n");
    } else {
        std::printf("result: incomplete (%d of %d files)\n", outcome.completed,
                    request.sending ? files : outcome.started);
    }
    std::fflush(stdout);
    return allDone;
}

// Binds the engine to the open line, runs the transfer and prints how it ended: the exit status.
int runOnLine(platform::CommPorts& comm, int handle, const Request& request) {
    std::unique_ptr<protocols::SerialPort> port =
        protocols::bindPort(static_cast<int16_t>(handle), request.speed);
    std::unique_ptr<protocols::TransferProtocol> object =
        port != nullptr ? protocols::makeProtocol(request.kind, port.get()) : nullptr;
    if (object == nullptr) {
        std::printf("status: %s (%u)\n",
                    protocols::statusText(protocols::StatusCode::noMemory).c_str(),
                    protocols::TransferStatus(protocols::StatusCode::noMemory).shownNumber());
        return 1;
    }
    std::string shownText;
    Outcome outcome;
    printProgress(*object, shownText, outcome);
    const protocols::TransferStatus finalStatus = transfer(*object, request);
    if (!request.dialTo.empty()) {
        // Let what is still queued for the far end go out before the call is hung up.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (comm.clearError(handle).transmitQueueCount > 0 &&
               std::chrono::steady_clock::now() < end) {
            poll(nullptr, 0, 5);
        }
    }
    return printResult(finalStatus, outcome, request) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    if (const int refused = readRequest(argc, argv, request); refused != 0) return refused;

    const bool dialing = !request.dialTo.empty();
    platform::host::PosixCommPorts comm(
        {{"COM1",
          dialing ? std::string(platform::host::PosixCommPorts::modemDevice) : request.device}});
    HeadlessQuestions questions(request.acceptNewHostKey);
    platform::host::SshLogOn logOn;
    logOn.knownHosts = std::filesystem::current_path() / "known_hosts";
    logOn.identity = request.identity;
    comm.setNetworkLogOn(logOn, &questions);
    platform::host::DosFileSystem dosFiles({{'C', "/"}});
    platform::host::LocalClock clock;
    platform::ScriptedDesktop desktop;
    platform::Services services;
    services.comm = &comm;
    services.clock = &clock;
    services.files = &dosFiles;
    services.desktop = &desktop;
    platform::install(services);

    const int handle = comm.open("COM1", 4096, 4096);
    if (handle < 0) {
        std::fprintf(stderr, "zarnxfer: cannot open %s\n",
                     dialing ? "the modem" : request.device.c_str());
        return 1;
    }
    platform::CommSettings settings;
    settings.speed = request.speed;
    comm.setState(handle, settings);
    if (dialing && !dialTarget(comm, handle, request.dialTo)) {
        comm.close(handle);
        return 1;
    }
    // A wait for line data blocks in the port until a byte arrives or its time is up; every
    // other wait (a pause, a queue draining) gives the processor away here until line data
    // arrives, for at most about a millisecond. The kernel ends the wait as the first byte
    // arrives, so a reply already on its way costs no more than the wake-up; spinning on
    // sched_yield would only burn the processor.
    desktop.setYieldHook([&comm, handle] {
        if (stopSignals > 0) session::state().abortTransferRequested = true;
        // The modem's descriptor changes with its call, so it is asked each time.
        pollfd waiting{comm.descriptor(handle), POLLIN, 0};
        poll(&waiting, 1, 1);
    });
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    const int exitStatus = runOnLine(comm, handle, request);
    comm.close(handle);
    return exitStatus;
}
