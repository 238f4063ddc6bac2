// zarnhost: a small companion host to try the terminal's host aids against. It plays the host
// side of a session on a tty (or an inherited descriptor, or one TCP connection on 127.0.0.1):
// terminal detection, the log-on replies, a main menu for the menu bar, a file list with marks,
// a yes/no question, the start-transfer dialog, a mail header with its area and prompt, a
// cached screen, and a picture check that sends a ZIP holding n.BMP through the real `sz`.
//
// Every step it sees is printed on standard output as one line ("name: JOHN", "marks: ' A.ZIP'",
// "screen 1: fetched", ...), so that a test or a user can follow the session.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char esc = '\x1b';
constexpr char stx = '\x02';
constexpr char etx = '\x03';
constexpr char eot = '\x04';
constexpr char dc4 = '\x14';

struct Options {
    std::string line;      // --line DEVICE
    int fd = -1;           // --fd N
    int listenPort = -1;   // --listen PORT (0: any free port)
    std::string work;      // --work DIR: where n.BMP and its ZIP are made
    std::string password;  // --password TEXT: the one the host accepts (any when empty)
    int32_t screenStamp = 100;
    int picture = 12;
    int32_t pictureStamp = 200;
    int timeoutSeconds = 60;  // every wait for the terminal
    int szSeconds = 120;      // how long sz may take
};

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: zarnhost (--line DEVICE | --fd N | --listen PORT) [--work DIR]\n"
        "                [--password TEXT] [--screen-stamp N] [--picture N]\n"
        "                [--picture-stamp N] [--timeout SECONDS] [--sz-timeout SECONDS]\n");
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--line") {
            o.line = value();
        } else if (arg == "--fd") {
            o.fd = std::atoi(value().c_str());
        } else if (arg == "--listen") {
            o.listenPort = std::atoi(value().c_str());
        } else if (arg == "--work") {
            o.work = value();
        } else if (arg == "--password") {
            o.password = value();
        } else if (arg == "--screen-stamp") {
            o.screenStamp = std::atoi(value().c_str());
        } else if (arg == "--picture") {
            o.picture = std::atoi(value().c_str());
        } else if (arg == "--picture-stamp") {
            o.pictureStamp = std::atoi(value().c_str());
        } else if (arg == "--sz-timeout") {
            o.szSeconds = std::atoi(value().c_str());
        } else if (arg == "--timeout") {
            o.timeoutSeconds = std::atoi(value().c_str());
        } else {
            usage();
        }
    }
    const int ways = (o.line.empty() ? 0 : 1) + (o.fd >= 0 ? 1 : 0) + (o.listenPort >= 0 ? 1 : 0);
    if (ways != 1 || o.timeoutSeconds <= 0 || o.picture < 1) usage();
    return o;
}

void report(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& text) {
    report("error: " + text);
    std::exit(1);
}

int64_t nowMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// The line to the terminal, with every wait bounded.
class Line {
  public:
    Line(int fd, int timeoutSeconds) : fd_(fd), timeoutMs_(timeoutSeconds * 1000) {}
    int fd() const { return fd_; }

    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                pollFor(POLLOUT, 1000);
                continue;
            }
            if (n <= 0) fail("the line went away while sending");
            done += static_cast<std::size_t>(n);
        }
    }

    // One byte within the wait, or nothing.
    std::optional<uint8_t> byteWithin(int milliseconds) {
        if (!pending_.empty()) {
            const uint8_t b = pending_.front();
            pending_.erase(pending_.begin());
            return b;
        }
        if (!pollFor(POLLIN, milliseconds)) return std::nullopt;
        uint8_t buffer[256];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            fail("the terminal hung up");
        }
        if (n <= 0) return std::nullopt;
        pending_.assign(buffer, buffer + n);
        return byteWithin(0);
    }

    uint8_t byte(const char* what) {
        const std::optional<uint8_t> b = byteWithin(timeoutMs_);
        if (!b) fail(std::string("timed out waiting for ") + what);
        return *b;
    }

    // Waits until the bytes arrive in this order; others before them are passed over.
    void expect(const std::string& bytes, const char* what) {
        std::size_t matched = 0;
        const int64_t deadline = nowMilliseconds() + timeoutMs_;
        while (matched < bytes.size()) {
            const int64_t left = deadline - nowMilliseconds();
            const std::optional<uint8_t> b =
                left > 0 ? byteWithin(static_cast<int>(left)) : std::nullopt;
            if (!b) fail(std::string("timed out waiting for ") + what);
            if (*b == static_cast<uint8_t>(bytes[matched])) {
                ++matched;
            } else {
                matched = *b == static_cast<uint8_t>(bytes[0]) ? 1 : 0;
            }
        }
    }

    // Text up to a carriage return (not included).
    std::string lineText(const char* what) {
        std::string text;
        for (uint8_t b = byte(what); b != '\r'; b = byte(what)) {
            if (b != '\n' && text.size() < 255) text += static_cast<char>(b);
        }
        return text;
    }

    // Everything that arrives until the line has been quiet for quietMs (at most 255 bytes).
    std::string quietText(int quietMs) {
        std::string text;
        while (text.size() < 255) {
            const std::optional<uint8_t> b = byteWithin(quietMs);
            if (!b) break;
            text += static_cast<char>(*b);
        }
        return text;
    }

    // The next key, passing over line ends; a carriage return right after a letter (a mail
    // button sends both) is taken with it.
    uint8_t key(const char* what) {
        uint8_t b = byte(what);
        while (b == '\n' || b == 0) b = byte(what);
        if (b != '\r') {
            const std::optional<uint8_t> next = byteWithin(300);
            if (next && *next != '\r' && *next != '\n') pending_.insert(pending_.begin(), *next);
        }
        return b;
    }

    void forgetPending() { pending_.clear(); }

  private:
    bool pollFor(short events, int milliseconds) {
        pollfd p{fd_, events, 0};
        const int r = ::poll(&p, 1, milliseconds);
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & events)) {
            fail("the terminal hung up");
        }
        return r > 0;
    }

    int fd_;
    int timeoutMs_;
    std::vector<uint8_t> pending_;
};

std::string field(const std::string& text) {
    return text + stx;
}

// ---- Files the host sends ----

void putLe(std::string& out, uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out += static_cast<char>((value >> (8 * b)) & 0xFF);
}

// A 64 x 32 picture at 8 bits per pixel: a red left half and a blue right half with a white
// bar along the top, easy to find on a screenshot.
std::string pictureBmp() {
    constexpr int width = 64, height = 32;
    std::string out = "BM";
    const uint32_t dataOffset = 14 + 40 + 256 * 4;
    putLe(out, dataOffset + width * height, 4);
    putLe(out, 0, 4);
    putLe(out, dataOffset, 4);
    putLe(out, 40, 4);
    putLe(out, width, 4);
    putLe(out, height, 4);
    putLe(out, 1, 2);
    putLe(out, 8, 2);
    putLe(out, 0, 4);
    putLe(out, width * height, 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    const uint32_t palette[] = {0x000000, 0xFF0000, 0x0000FF, 0xFFFFFF};
    for (int i = 0; i < 256; ++i) {
        const uint32_t rgb = i < 4 ? palette[i] : 0;
        out += static_cast<char>(rgb & 0xFF);
        out += static_cast<char>((rgb >> 8) & 0xFF);
        out += static_cast<char>((rgb >> 16) & 0xFF);
        out += '\0';
    }
    for (int y = height - 1; y >= 0; --y) {  // bottom row first
        for (int x = 0; x < width; ++x) out += static_cast<char>(y < 4 ? 3 : x < width / 2 ? 1 : 2);
    }
    return out;
}

// Runs a program (never through a shell) with the line as its standard input and output when
// lineFd >= 0; kills it after timeoutSeconds. Its exit status, or -1.
int runProgram(const std::vector<std::string>& args, const std::string& directory, int lineFd,
               int timeoutSeconds) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) _exit(126);
        if (lineFd >= 0) {
            ::dup2(lineFd, 0);
            ::dup2(lineFd, 1);
        } else {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 1);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    const int64_t deadline = nowMilliseconds() + int64_t{timeoutSeconds} * 1000;
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (nowMilliseconds() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(20000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes n.BMP and the archive n.ZIP that holds it (the name UNZIP.BAT looks for); answers the
// archive's path.
std::string makePictureArchive(const std::string& work, int picture) {
    const std::string bmpName = std::to_string(picture) + ".BMP";
    const std::string zipName = std::to_string(picture) + ".ZIP";
    {
        std::FILE* f = std::fopen((work + "/" + bmpName).c_str(), "wb");
        if (f == nullptr) fail("cannot write " + work + "/" + bmpName);
        const std::string bytes = pictureBmp();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ::unlink((work + "/" + zipName).c_str());
    if (runProgram({"zip", "-q", "-j", zipName, bmpName}, work, -1, 30) != 0) {
        fail("zip could not make " + zipName + " (is zip installed?)");
    }
    return work + "/" + zipName;
}

// ---- The session ----

class Session {
  public:
    Session(Line& line, const Options& options) : line_(line), o_(options) {}

    void run() {
        logOn();
        for (int visit = 0; visit < 200; ++visit) {  // a bounded session
            mainMenu();
            const uint8_t k = line_.key("a main menu key");
            report(std::string("menu key: ") + static_cast<char>(k));
            switch (k) {
                case 'F':
                case 'f':
                    fileArea();
                    break;
                case 'M':
                case 'm':
                    mailArea();
                    break;
                case 'P':
                case 'p':
                    pictureShow();
                    break;
                case 'G':
                case 'g':
                    line_.send("\r\nGoodbye!\r\n");
                    report("goodbye");
                    return;
                default:
                    line_.send("\r\nThat is not a choice here.\r\n");
                    break;
            }
        }
    }

  private:
    void logOn() {
        line_.send("\r\nZarnBBS v1.75+ companion host\r\n" + std::string(1, esc) + "[6n");
        line_.expect(std::string(1, esc) + "[?G", "the terminal's answer to ESC [6n");
        report("detected: ESC [?G");
        line_.send("\r\nYour name: " + std::string(1, esc) + "@2");
        report("name: " + line_.lineText("the user name"));
        line_.send("\r\nPassword: " + std::string(1, esc) + "@3");
        const std::string password = line_.lineText("the password");
        // The password itself is never printed.
        report(o_.password.empty() || password == o_.password ? "password: accepted"
                                                              : "password: wrong");
        line_.send(std::string(1, esc) + "@4" + field("45") + "\r\nWelcome!\r\n");
        line_.send(std::string(1, esc) + "@5");
    }

    // The main menu screen comes from the terminal's cache after the first visit.
    void mainMenu() {
        line_.send(std::string(1, esc) + "@6" + field("1") + field(std::to_string(o_.screenStamp)));
        const std::string answer = twoBytes("the screen check's answer");
        if (answer == "\x04\x04") {
            line_.send(std::string(1, esc) + "[2J" + esc + "[1;33m== ZarnBBS Main Menu ==\r\n" +
                       esc + "[0;36m(F)iles  (M)ail  (P)icture  (G)oodbye\r\n" + esc + "[0m" + esc +
                       "@7");
            report("screen 1: fetched");
        } else if (answer == "\x05\x05") {
            report("screen 1: cached");
        } else {
            report("screen 1: unexpected answer");
        }
        line_.send(std::string(1, esc) + "@M" + field("Main Menu") + field("FFiles") +
                   field("MMail") + field("PPicture") + "GGoodbye" + etx + eot + "\r\nCommand: ");
    }

    std::string twoBytes(const char* what) {
        std::string answer;
        answer += static_cast<char>(line_.byte(what));
        answer += static_cast<char>(line_.byte(what));
        return answer;
    }

    void fileArea() {
        line_.send(std::string("\r\n") + esc + "@8" +
                   field("ZARNTERM.ZIP  51234  The terminal itself") +
                   field("GAMES.ARC     99812  Games for a rainy day") +
                   field("README.TXT     1200  Read me first") + etx +
                   "\r\nMark files in the list, then press D to download: ");
        while (true) {
            const uint8_t k = line_.key("D in the file area");
            if (k == 'D' || k == 'd') break;
        }
        line_.send(std::string(1, esc) + "@9");
        report("marks: '" + line_.quietText(1500) + "'");
        line_.send(std::string(1, esc) + "@Q" + field("Download the marked files now?"));
        const uint8_t answer = line_.key("the answer to the question");
        report(std::string("answer: ") + static_cast<char>(answer));
        if (answer != 'Y') return;
        line_.send(std::string(1, esc) + "@" + dc4);
        const uint8_t start = line_.key("the start dialog's choice");
        report(std::string("start: ") + static_cast<char>(start));
        line_.send(start == 'A' ? "\r\nTransfer aborted.\r\n"
                                : "\r\n(The files would be sent now.)\r\n");
    }

    void mailArea() {
        line_.send(std::string(1, esc) + "@A");
        line_.send(std::string(1, esc) + "@E" + field("General") + field("12") + field("1"));
        const char* topics[] = {"PMeeting", "Xmas party"};
        for (int message = 0; message < 20; ++message) {
            const int number = 7 + message;
            line_.send(std::string(1, esc) + "@B" + field(std::to_string(number)) +
                       field("01-02-9210:30SYSTEM OPERATOR") + field(message == 0 ? "3" : "") +
                       field("ALL USERS") + field(topics[message % 2]) +
                       field(message == 0 ? "2" : "") + etx + "This is message " +
                       std::to_string(number) + ".\r\n" + esc + "@e");
            const uint8_t k = line_.key("a mail reader key");
            report(std::string("mail key: ") +
                   (k == '\r' ? std::string("CR") : std::string(1, static_cast<char>(k))));
            if (k == 'Q' || k == 'q') break;
        }
        line_.send(std::string(1, esc) + "@A" + esc + "[0m\r\n");
    }

    void pictureShow() {
        line_.send(std::string(1, esc) + "@G" + field(std::to_string(o_.picture)) +
                   field(std::to_string(o_.pictureStamp)));
        const std::string answer = twoBytes("the picture check's answer");
        const std::string name = "picture " + std::to_string(o_.picture);
        if (answer == "\x04\x04") {
            const std::string archive = makePictureArchive(o_.work, o_.picture);
            report(name + ": sending " + archive.substr(archive.rfind('/') + 1) + " with sz");
            const int status = runProgram({"sz", "-q", archive}, o_.work, line_.fd(), o_.szSeconds);
            line_.forgetPending();
            report(name + ": sz ended with " + std::to_string(status));
        } else if (answer == "\x05\x05") {
            report(name + ": cached");
        } else {
            report(name + ": unexpected answer");
        }
        line_.send("\r\nPress Return to go on: ");
        while (line_.key("Return after the picture") != '\r') {
        }
        report(name + ": done");
    }

    Line& line_;
    const Options& o_;
};

void makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;  // not a tty: nothing to set
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

int acceptOne(int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) fail("cannot make a socket");
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never any other address
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        fail("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    report("listening: 127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    const int connection = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (connection < 0) fail("accept failed");
    return connection;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    if (options.work.empty()) {
        char pattern[] = "/tmp/zarnhostXXXXXX";
        if (::mkdtemp(pattern) == nullptr) fail("cannot make a work directory");
        options.work = pattern;
    } else if (::mkdir(options.work.c_str(), 0700) != 0 && errno != EEXIST) {
        // A work directory named on the command line is made when it is not there yet, so
        // that the picture step does not fail halfway through a session.
        fail("cannot make the work directory " + options.work + ": " + std::strerror(errno));
    }
    int fd = options.fd;
    if (!options.line.empty()) {
        fd = ::open(options.line.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) fail("cannot open " + options.line + ": " + std::strerror(errno));
    } else if (options.listenPort >= 0) {
        fd = acceptOne(options.listenPort);
    }
    makeRaw(fd);
    Line line(fd, options.timeoutSeconds);
    Session session(line, options);
    session.run();
    ::close(fd);
    return 0;
}
