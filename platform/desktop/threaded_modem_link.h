// A call carried on a thread of its own, for links whose far side is best spoken to by
// blocking calls (an SSH library's key exchange and log-on, an rlogin handshake): the thread
// runs the call's session from the lookup to the hang-up, and the program's side only moves
// bytes between queues, so nothing the call does holds up the window.
//
// The session and the program meet in CallChannel: the queues both ways (bounded, as the TCP
// link's), the call's state, and the questions the session asks the user, which the program's
// side answers on its own thread (from advance) while the session waits. A call that is hung
// up leaves its thread behind: the thread sees stopped(), ends the session and goes; the last
// owner of the channel frees it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/call_questions.h"
#include "platform/desktop/modem_link.h"
#include "platform/desktop/receive_queue.h"

namespace platform::host {

class CallChannel {
  public:
    CallChannel();
    ~CallChannel();
    CallChannel(const CallChannel&) = delete;
    CallChannel& operator=(const CallChannel&) = delete;

    // ---- the session's side (its own thread) ----
    bool stopped() const;
    // The questions: each waits for the program's side to answer. When the call is hung up
    // meanwhile: Refuse, nothing.
    HostKeyAnswer askUnknownHostKey(const HostKeyFacts& key);
    void tellChangedHostKey(const HostKeyFacts& key);
    std::optional<std::string> askLogOn(const std::string& host, const std::string& prompt,
                                        bool echo);
    // The call stands; failed (why: a line for the user, empty for a call nothing answered);
    // the far end hung up.
    void connected();
    void failed(const std::string& why);
    // Nothing answered the call (a refused port, no such host, a time-out): the modem's BUSY,
    // with the reason the modem says on the line before it, as for a telnet call.
    void unreachable(const std::string& reason);
    void closed();
    // Bytes from the far end: how many more the program's queue takes, and the bytes.
    size_t roomToReceive() const;
    void received(const uint8_t* bytes, size_t count);
    // Bytes for the far end: all that wait, moved out (still counted as waiting to send until
    // sent() tells how many went).
    std::vector<uint8_t> takeToSend();
    void sent(size_t count);
    // A terminal size the program gave since the last look, once.
    bool newTerminalSize(int* columns, int* rows);
    // Readable when the program gave bytes, took some, gave a size or hung up; drain() it
    // before looking.
    int sessionWake() const { return sessionWake_; }
    void drainSessionWake();

    // ---- the program's side ----
    ModemLink::State state() const;
    std::string failureText() const;
    std::string failureReason() const;
    // Asks a waiting question, if any (on the program's thread); true when the user was
    // asked or told.
    bool answerQuestion(CallQuestions* questions);
    size_t take(uint8_t* buffer, size_t count);
    size_t waitingToTake() const;
    size_t give(const uint8_t* bytes, size_t count);
    size_t waitingToSend() const;
    void discardReceived();
    void setTerminalSize(int columns, int rows);
    void stop();
    // The session's thread is done with the call (set last thing), and a bounded wait for it.
    void finish();
    bool waitUntilFinished(int milliseconds);
    bool finished() const;
    int programWake() const { return programWake_; }
    void drainProgramWake();

  private:
    enum class Question { None, UnknownHostKey, ChangedHostKey, LogOn };
    void wake(int descriptor);
    // Waits for an answer to the question just set; the lock is held.
    bool waitForAnswer(std::unique_lock<std::mutex>& hold);

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    ModemLink::State state_ = ModemLink::State::Calling;
    std::string failure_;
    std::string unreachableReason_;
    bool stopped_ = false;
    bool finished_ = false;
    // The question waiting and its answer.
    Question question_ = Question::None;
    bool hasAnswer_ = false;
    HostKeyFacts key_;
    std::string host_, prompt_;
    bool echo_ = false;
    HostKeyAnswer keyAnswer_ = HostKeyAnswer::Refuse;
    std::optional<std::string> text_;
    // The queues.
    ReceiveQueue received_;
    std::vector<uint8_t> toSend_;
    size_t inFlight_ = 0;
    int columns_ = 0, rows_ = 0;
    bool sizeChanged_ = false;
    int sessionWake_ = -1;  // eventfds
    int programWake_ = -1;
};

// For a session: waits for a socket's events (and the call's wake) until they come (true), the
// call is stopped or the time is up.
bool waitForSocket(CallChannel& channel, int fd, short events,
                   std::chrono::steady_clock::time_point end);
// Looks the host up and connects to its first address that answers, within the time and
// while the call is not stopped: a connected non-blocking socket, or -1 (refused, unreachable
// or no such host: the modem's BUSY) with the reason in *reason ("connection refused", "host
// not found", "time-out", "no connection", the words of a telnet call's).
int connectForCall(CallChannel& channel, const std::string& host, uint16_t port, int timeoutSeconds,
                   std::string* reason);

class ThreadedModemLink : public ModemLink {
  public:
    // Runs one call on the channel, on the call's thread, until it ends or stopped().
    using Session = std::function<void(CallChannel& channel, const ModemTarget& target,
                                       const CallDetails& details)>;
    // questions: who answers the session's questions (null: every question declined).
    ThreadedModemLink(Session session, CallQuestions* questions);
    // Waits a little for a call's thread to end its session (a process that exits under a
    // running SSH session can crash in the library's teardown).
    ~ThreadedModemLink() override;
    ThreadedModemLink(const ThreadedModemLink&) = delete;
    ThreadedModemLink& operator=(const ThreadedModemLink&) = delete;

    void call(const ModemTarget& target) override;
    State advance() override;
    size_t take(uint8_t* buffer, size_t count) override;
    size_t waitingToTake() const override;
    size_t give(const uint8_t* bytes, size_t count) override;
    size_t waitingToSend() const override;
    void discardReceived() override;
    void hangUp() override;
    int descriptor() const override;
    void setCallDetails(const CallDetails& details) override;
    std::string failureText() const override;
    std::string failureReason() const override;
    bool askedTheUser() const override { return askedTheUser_; }

  private:
    Session session_;
    CallQuestions* questions_;
    CallDetails details_;
    // A call's thread is joined once its channel says the session has finished, so that the
    // thread's own clean-up (the crypto library's thread-local state) is over before the process
    // ends; a thread still in its session when the link goes is left to end by itself.
    struct Call {
        std::shared_ptr<CallChannel> channel;
        std::thread thread;
    };
    static void release(Call& call);
    std::shared_ptr<CallChannel> channel_;
    std::thread thread_;  // the current call's
    // Calls hung up whose threads may still be ending their sessions.
    std::vector<Call> endingCalls_;
    State finalState_ = State::Idle;  // when no call is up
    bool askedTheUser_ = false;
    bool asking_ = false;  // a question is on the screen (its dialog may run the event loop)
};

}  // namespace platform::host
