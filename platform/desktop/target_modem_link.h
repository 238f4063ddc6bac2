// The built-in modem's one link for every kind of target: each call goes to the link of its
// target's kind (telnet and raw TCP, SSH, rlogin), made when first needed, so that the modem
// itself knows only the link interface.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/desktop/modem_link.h"

namespace platform::host {

class TargetModemLink : public ModemLink {
  public:
    // Makes the link for a kind of target; called once per kind.
    using Maker = std::function<std::unique_ptr<ModemLink>(ModemTarget::Kind kind)>;
    explicit TargetModemLink(Maker maker) : maker_(std::move(maker)) {}

    void call(const ModemTarget& target) override;
    State advance() override { return current_ ? current_->advance() : State::Idle; }
    size_t take(uint8_t* buffer, size_t count) override {
        return current_ ? current_->take(buffer, count) : 0;
    }
    size_t waitingToTake() const override { return current_ ? current_->waitingToTake() : 0; }
    size_t give(const uint8_t* bytes, size_t count) override {
        return current_ ? current_->give(bytes, count) : count;
    }
    size_t waitingToSend() const override { return current_ ? current_->waitingToSend() : 0; }
    void discardReceived() override {
        if (current_) current_->discardReceived();
    }
    void hangUp() override {
        if (current_) current_->hangUp();
    }
    int descriptor() const override { return current_ ? current_->descriptor() : -1; }
    void setCallDetails(const CallDetails& details) override;
    std::string failureText() const override {
        return current_ ? current_->failureText() : std::string();
    }
    std::string failureReason() const override {
        return current_ ? current_->failureReason() : std::string();
    }
    bool askedTheUser() const override { return current_ && current_->askedTheUser(); }

  private:
    Maker maker_;
    CallDetails details_;
    std::map<ModemTarget::Kind, std::unique_ptr<ModemLink>> links_;
    ModemLink* current_ = nullptr;
};

}  // namespace platform::host
