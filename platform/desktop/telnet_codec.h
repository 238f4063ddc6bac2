// The telnet side of a call to a telnet board, over libtelnet: it turns the server's stream
// into the board's bytes and the program's bytes into the stream (255 doubled), and answers
// the option negotiation as a terminal that wants every byte to pass: BINARY both ways,
// suppress-go-ahead, the server's ECHO, terminal type "ANSI" and a window of 80 x 24.
//
// A server may still decline BINARY for a direction (a telnet server whose program has not
// switched its terminal to raw mode does): that direction then follows the network virtual
// terminal's rule that a carriage return travels as CR NUL (or CR LF), so that every byte
// value still arrives as it was sent.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace platform::host {

class TelnetCodec {
  public:
    using Sink = std::function<void(const char* bytes, size_t size)>;
    // toNetwork receives what goes on the wire; toTerminal the board's bytes.
    TelnetCodec(Sink toNetwork, Sink toTerminal);
    ~TelnetCodec();
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    // Our side's opening requests (BINARY both ways, SGA), sent as the connection opens.
    void open();
    // Bytes from the wire.
    void fromNetwork(const char* bytes, size_t size);
    // The program's bytes for the board.
    void fromTerminal(const char* bytes, size_t size);
    // A fault in the server's stream that libtelnet cannot recover from.
    bool failed() const { return failed_; }

    static constexpr const char* terminalType = "ANSI";
    // The names given when the server asks for the terminal type again (RFC 1091): ANSI, then
    // PCANSI, then PCANSI once more to mark the end of the list, then from the start again.
    static constexpr const char* terminalTypes[] = {"ANSI", "PCANSI"};
    static constexpr int columns = 80;
    static constexpr int rows = 24;

  private:
    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(telnet_event_t& event);

    void deliver(const char* bytes, size_t size);
    void sendText(const char* bytes, size_t size);

    Sink toNetwork_;
    Sink toTerminal_;
    telnet_t* telnet_ = nullptr;
    bool failed_ = false;
    bool serverBinary_ = false;  // the server sends binary
    bool clientBinary_ = false;  // the server takes binary from us
    bool afterCr_ = false;       // the server's last byte was a CR (outside binary)
    int typesGiven_ = 0;         // terminal types sent so far
    std::string scratch_;
};

}  // namespace platform::host
