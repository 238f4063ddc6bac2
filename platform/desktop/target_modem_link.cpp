/*
 * Switches calls between links kept per kind, hanging up the one in use before another dials.
 */
#include "platform/desktop/target_modem_link.h"

namespace platform::host {

void TargetModemLink::call(const ModemTarget& target) {
    if (current_) current_->hangUp();
    std::unique_ptr<ModemLink>& link = links_[target.kind];
    if (!link) {
        link = maker_(target.kind);
        if (link) link->setCallDetails(details_);
    }
    // Null if the maker gave none: the call is dropped and advance() reports Idle.
    current_ = link.get();
    if (current_) current_->call(target);
}

void TargetModemLink::setCallDetails(const CallDetails& details) {
    details_ = details;
    for (auto& [kind, link] : links_) {
        if (link) link->setCallDetails(details);
    }
}

}  // namespace platform::host
