/*
 * Joins two threads that share one CallChannel per call: the session's thread and the program's
 * thread that drives ThreadedModemLink. One mutex guards the channel's state, question and queues,
 * and two eventfds tell each side that something changed, so a side drains its eventfd first and
 * then looks at the state. A call starts as Calling and ends as Failed or Closed. Questions travel
 * the other way round: the session sleeps on a condition variable until advance() has put the
 * question to the user. Hanging up only marks the channel stopped and sets it aside with its
 * thread, which is joined later or detached. The two free functions at the end give a session
 * socket waits that notice a hang-up.
 */
#include "platform/desktop/threaded_modem_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace platform::host {
namespace {

// As the TCP link's: the far end's bytes held for the program, and the program's bytes held for
// the far end; beyond these the session stops reading (the far end is then held back) or the
// program's writes are refused.
constexpr size_t receiveLimit = 256 * 1024;
constexpr size_t sendLimit = 64 * 1024;

// The first read of an eventfd returns its whole count and sets it to zero, so the next read fails
// with EAGAIN and ends the loop. This relies on EFD_NONBLOCK: a blocking descriptor would hang
// here.
void drain(int descriptor) {
    uint64_t count = 0;
    while (descriptor >= 0 && ::read(descriptor, &count, sizeof count) > 0) {
    }
}

}  // namespace

// If eventfd fails, the descriptor is -1, which wake, drain and the destructor all skip.
CallChannel::CallChannel()
    : sessionWake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      programWake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CallChannel::~CallChannel() {
    if (sessionWake_ >= 0) ::close(sessionWake_);
    if (programWake_ >= 0) ::close(programWake_);
}

// Wakes add up in the eventfd's counter, so several before a drain are seen as one: the reader
// must look at all the state, not count wakes. The write can be ignored because a counter too full
// to add to is readable already.
void CallChannel::wake(int descriptor) {
    if (descriptor < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(descriptor, &one, sizeof one);
}

void CallChannel::drainSessionWake() {
    drain(sessionWake_);
}

void CallChannel::drainProgramWake() {
    drain(programWake_);
}

bool CallChannel::stopped() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return stopped_;
}

// The caller has set the question under this same lock, so the program's thread can't see it half
// written. Clearing hasAnswer_ first keeps an earlier answer from being taken for this one. The
// wait gives up the lock while it sleeps. A stop wins even over an answer that has arrived.
bool CallChannel::waitForAnswer(std::unique_lock<std::mutex>& hold) {
    hasAnswer_ = false;
    wake(programWake_);
    answered_.wait(hold, [this] { return hasAnswer_ || stopped_; });
    question_ = Question::None;
    return hasAnswer_ && !stopped_;
}

HostKeyAnswer CallChannel::askUnknownHostKey(const HostKeyFacts& key) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (stopped_) return HostKeyAnswer::Refuse;
    question_ = Question::UnknownHostKey;
    key_ = key;
    if (!waitForAnswer(hold)) return HostKeyAnswer::Refuse;
    return keyAnswer_;
}

void CallChannel::tellChangedHostKey(const HostKeyFacts& key) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (stopped_) return;
    question_ = Question::ChangedHostKey;
    key_ = key;
    waitForAnswer(hold);
}

std::optional<std::string> CallChannel::askLogOn(const std::string& host, const std::string& prompt,
                                                 bool echo) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (stopped_) return std::nullopt;
    question_ = Question::LogOn;
    host_ = host;
    prompt_ = prompt;
    echo_ = echo;
    if (!waitForAnswer(hold)) return std::nullopt;
    std::optional<std::string> answer = std::move(text_);
    // A moved-from optional still holds a value, so it is emptied explicitly.
    text_.reset();
    return answer;
}

bool CallChannel::answerQuestion(CallQuestions* questions) {
    std::unique_lock<std::mutex> hold(mutex_);
    // An answered question stays in question_ until the session's thread wakes, so without the
    // hasAnswer_ test a quick second call would ask the user again.
    if (question_ == Question::None || hasAnswer_ || stopped_) return false;
    const Question question = question_;
    const HostKeyFacts key = key_;
    const std::string host = host_, prompt = prompt_;
    const bool echo = echo_;
    hold.unlock();
    // The dialog runs without the lock: the session waits, the program's thread shows it.
    HostKeyAnswer keyAnswer = HostKeyAnswer::Refuse;
    std::optional<std::string> text;
    // With nobody to ask, the defaults (Refuse, no text) still go back as the answer, so the
    // session doesn't wait until the hang-up.
    if (questions != nullptr) {
        switch (question) {
            case Question::UnknownHostKey:
                keyAnswer = questions->unknownHostKey(key);
                break;
            case Question::ChangedHostKey:
                questions->changedHostKey(key);
                break;
            case Question::LogOn:
                text = questions->logOnAnswer(host, prompt, echo);
                break;
            case Question::None:
                break;
        }
    }
    hold.lock();
    keyAnswer_ = keyAnswer;
    text_ = std::move(text);
    hasAnswer_ = true;
    answered_.notify_all();
    return true;
}

void CallChannel::connected() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (state_ == ModemLink::State::Calling) state_ = ModemLink::State::Connected;
    wake(programWake_);
}

// Once the call has stood, a failure counts as Closed and its text is dropped.
void CallChannel::failed(const std::string& why) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (state_ == ModemLink::State::Calling) {
        state_ = ModemLink::State::Failed;
        failure_ = why;
    } else {
        state_ = ModemLink::State::Closed;
    }
    wake(programWake_);
}

// Runs after every session, so it must leave an earlier Failed or Closed as it is. A session that
// returns while still Calling becomes Failed with an empty text.
void CallChannel::closed() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (state_ == ModemLink::State::Calling) state_ = ModemLink::State::Failed;
    if (state_ == ModemLink::State::Connected) state_ = ModemLink::State::Closed;
    wake(programWake_);
}

// With 200,000 bytes waiting, 62,144 of the 262,144 are left. received() appends without checking
// the limit, so the session has to ask here before it reads.
size_t CallChannel::roomToReceive() const {
    std::lock_guard<std::mutex> hold(mutex_);
    const size_t waiting = received_.waiting();
    return waiting >= receiveLimit ? 0 : receiveLimit - waiting;
}

void CallChannel::received(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    std::lock_guard<std::mutex> hold(mutex_);
    received_.append(bytes, count);
    wake(programWake_);
}

std::vector<uint8_t> CallChannel::takeToSend() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<uint8_t> bytes;
    bytes.swap(toSend_);
    // Bytes the session has taken still use up the send limit until sent() reports them, otherwise
    // give() would accept another full load behind a slow far end.
    inFlight_ += bytes.size();
    return bytes;
}

void CallChannel::sent(size_t count) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The min keeps the unsigned count from wrapping below zero.
    inFlight_ -= std::min(count, inFlight_);
    wake(programWake_);
}

bool CallChannel::newTerminalSize(int* columns, int* rows) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!sizeChanged_) return false;
    sizeChanged_ = false;
    *columns = columns_;
    *rows = rows_;
    return true;
}

ModemLink::State CallChannel::state() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return state_;
}

std::string CallChannel::failureText() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return failure_;
}

std::string CallChannel::failureReason() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return unreachableReason_;
}

void CallChannel::unreachable(const std::string& reason) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (state_ == ModemLink::State::Calling) unreachableReason_ = reason;
    }
    failed("");
}

size_t CallChannel::take(uint8_t* buffer, size_t count) {
    std::lock_guard<std::mutex> hold(mutex_);
    const size_t waiting = received_.waiting();
    const size_t given = received_.take(buffer, count);
    if (given == 0) return 0;
    // A session held back by a full queue reads again.
    if (waiting >= receiveLimit / 2) wake(sessionWake_);
    return given;
}

size_t CallChannel::waitingToTake() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_.waiting();
}

// Returns how many bytes were accepted, and the caller keeps the rest. With 60,000 queued and
// 5,000 in flight, 536 of the 65,536 are free, so an offer of 1,000 returns 536.
size_t CallChannel::give(const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (state_ != ModemLink::State::Connected) return count;  // no carrier: the bytes go nowhere
    const size_t waiting = toSend_.size() + inFlight_;
    if (waiting >= sendLimit) return 0;
    const size_t accepted = std::min(count, sendLimit - waiting);
    toSend_.insert(toSend_.end(), bytes, bytes + accepted);
    wake(sessionWake_);
    return accepted;
}

size_t CallChannel::waitingToSend() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return toSend_.size() + inFlight_;
}

void CallChannel::discardReceived() {
    std::lock_guard<std::mutex> hold(mutex_);
    received_.clear();
    wake(sessionWake_);
}

void CallChannel::setTerminalSize(int columns, int rows) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (columns == columns_ && rows == rows_) return;
    columns_ = columns;
    rows_ = rows;
    sizeChanged_ = true;
    wake(sessionWake_);
}

// The session may be asleep in either of two places: the notify ends a wait for an answer, the
// wake ends a poll.
void CallChannel::stop() {
    std::lock_guard<std::mutex> hold(mutex_);
    stopped_ = true;
    answered_.notify_all();
    wake(sessionWake_);
}

// Shares the condition variable with the questions; each waiter's predicate tells which event it
// was.
void CallChannel::finish() {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
    answered_.notify_all();
}

bool CallChannel::finished() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return finished_;
}

bool CallChannel::waitUntilFinished(int milliseconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    return answered_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                              [this] { return finished_; });
}

ThreadedModemLink::ThreadedModemLink(Session session, CallQuestions* questions)
    : session_(std::move(session)), questions_(questions) {}

ThreadedModemLink::~ThreadedModemLink() {
    hangUp();
    // One deadline for all the calls together: if the first takes 2 seconds to finish, the others
    // have 1 left. Calls still running after that are detached by release().
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (Call& call : endingCalls_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() > 0) call.channel->waitUntilFinished(static_cast<int>(left.count()));
        release(call);
    }
}

// Destroying a std::thread that is still joinable terminates the process, so each one has to be
// joined or detached before its Call goes.
void ThreadedModemLink::release(Call& call) {
    if (!call.thread.joinable()) return;
    if (call.channel->finished()) {
        call.thread.join();  // its session is over: only the thread's own clean-up is left
    } else {
        call.thread.detach();
    }
}

void ThreadedModemLink::call(const ModemTarget& target) {
    hangUp();
    auto channel = std::make_shared<CallChannel>();
    channel->setTerminalSize(details_.columns, details_.rows);
    int columns = 0, rows = 0;
    channel->newTerminalSize(&columns, &rows);  // the size the call starts with is no change
    channel_ = channel;
    Session session = session_;
    CallDetails details = details_;
    try {
        // The thread captures copies and a share of the channel, never the link itself, so it can
        // outlive the link once detached.
        thread_ = std::thread([channel, session, target, details] {
            session(*channel, target, details);
            // Whatever way the session ended, the call is over.
            channel->closed();
            channel->finish();
        });
    } catch (const std::system_error&) {
        // Without a channel, advance() reports finalState_, which hangUp() above had set to Idle.
        channel_.reset();
        finalState_ = State::Failed;  // no thread to carry the call
    }
}

// Draining comes before looking: a change made after the drain leaves the descriptor readable, so
// it isn't missed. asking_ stops a second dialog when the first one's event loop calls advance()
// again.
ModemLink::State ThreadedModemLink::advance() {
    askedTheUser_ = false;
    if (!channel_) return finalState_;
    channel_->drainProgramWake();
    if (!asking_) {
        asking_ = true;
        std::shared_ptr<CallChannel> channel = channel_;  // the dialog may hang the call up
        askedTheUser_ = channel->answerQuestion(questions_);
        asking_ = false;
        // The dialog may have hung up, or even started another call, so channel_ is read afresh
        // here and not through the local copy.
        if (!channel_) return finalState_;
    }
    return channel_->state();
}

size_t ThreadedModemLink::take(uint8_t* buffer, size_t count) {
    return channel_ ? channel_->take(buffer, count) : 0;
}

size_t ThreadedModemLink::waitingToTake() const {
    return channel_ ? channel_->waitingToTake() : 0;
}

size_t ThreadedModemLink::give(const uint8_t* bytes, size_t count) {
    return channel_ ? channel_->give(bytes, count) : count;
}

size_t ThreadedModemLink::waitingToSend() const {
    return channel_ ? channel_->waitingToSend() : 0;
}

void ThreadedModemLink::discardReceived() {
    if (channel_) channel_->discardReceived();
}

void ThreadedModemLink::hangUp() {
    std::erase_if(endingCalls_, [](Call& call) {
        if (!call.channel->finished()) return false;
        release(call);
        return true;
    });
    if (channel_) {
        channel_->stop();
        // Moving the thread out leaves thread_ empty, which call() needs: assigning over a
        // joinable thread terminates the process.
        endingCalls_.push_back(Call{std::move(channel_), std::move(thread_)});
    }
    channel_.reset();
    finalState_ = State::Idle;
}

// Each call has its own descriptor, so a value kept from an earlier call is no longer valid.
int ThreadedModemLink::descriptor() const {
    return channel_ ? channel_->programWake() : -1;
}

void ThreadedModemLink::setCallDetails(const CallDetails& details) {
    details_ = details;
    if (channel_) channel_->setTerminalSize(details.columns, details.rows);
}

std::string ThreadedModemLink::failureText() const {
    return channel_ ? channel_->failureText() : std::string();
}

std::string ThreadedModemLink::failureReason() const {
    return channel_ ? channel_->failureReason() : std::string();
}

// True means only that poll reported something, which may be an error or a hang-up on the socket;
// the caller has to find out which.
bool waitForSocket(CallChannel& channel, int fd, short events,
                   std::chrono::steady_clock::time_point end) {
    while (!channel.stopped()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready[2] = {{fd, events, 0}, {channel.sessionWake(), POLLIN, 0}};
        // Waits at most 200 ms at a time, so a stop is noticed even if its wake doesn't arrive.
        const int n = ::poll(ready, 2, static_cast<int>(std::min<long>(left.count(), 200)));
        if (n > 0 && ready[0].revents != 0) return true;
        // Without the drain, the next poll would return at once and the loop would spin. The wake
        // is used up here, so the session should look at its queues afterwards without waiting for
        // another.
        if (n > 0) channel.drainSessionWake();
    }
    return false;
}

int connectForCall(CallChannel& channel, const std::string& host, uint16_t port, int timeoutSeconds,
                   std::string* reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) {
        *reason = "host not found";
        return -1;
    }
    *reason = "no connection";
    // The time starts after the lookup and is shared by all the addresses: one that uses it up
    // leaves nothing for the next.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int connected = -1;
    for (addrinfo* entry = list; entry != nullptr && connected < 0; entry = entry->ai_next) {
        const int fd = ::socket(entry->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        int result = ::connect(fd, entry->ai_addr, entry->ai_addrlen);
        int error = result == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            if (waitForSocket(channel, fd, POLLOUT, end)) {
                socklen_t length = sizeof error;
                // A writable socket only means that the connect has ended; SO_ERROR says whether
                // it succeeded.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = EIO;
                if (error == 0) result = 0;
            } else {
                error = ETIMEDOUT;
            }
        }
        // A later address overwrites the reason of an earlier one. After a success the text is
        // left over and means nothing, so go by the return value.
        if (result != 0) {
            *reason = error == ECONNREFUSED ? "connection refused"
                      : error == ETIMEDOUT  ? "time-out"
                                            : "no connection";
        }
        if (result == 0) {
            connected = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(list);
    if (connected >= 0) {
        // Turns off Nagle's algorithm, so that single keystrokes go out without waiting for
        // earlier data to be acknowledged.
        int on = 1;
        ::setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // The caller owns the socket and must close it.
    return connected;
}

}  // namespace platform::host
