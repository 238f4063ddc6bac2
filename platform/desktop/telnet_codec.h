// The telnet side of a call to a telnet board, over libtelnet: it turns the server's stream
// into the board's bytes and the program's bytes into the stream (255 doubled), and answers
// the option negotiation as a terminal that wants every byte to pass: BINARY both ways,
// suppress-go-ahead, the server's ECHO, terminal type "ANSI" and a window of 80 x 24.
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
    static constexpr int columns = 80;
    static constexpr int rows = 24;

  private:
    static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(telnet_event_t& event);

    Sink toNetwork_;
    Sink toTerminal_;
    telnet_t* telnet_ = nullptr;
    bool failed_ = false;
};

}  // namespace platform::host
