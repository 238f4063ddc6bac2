// What a call over the network may have to ask the user before it stands: whether to trust a
// host key seen for the first time, and a password or another answer the host asks for at
// log-on. The call waits for the answer; the questions are asked on the program's own thread.
#pragma once

#include <optional>
#include <string>

namespace platform {

enum class HostKeyAnswer { Refuse, AcceptOnce, AcceptAndRemember };

struct HostKeyFacts {
    std::string host;         // as the known hosts name it: "host", or "[host]:port"
    std::string keyType;      // "ssh-ed25519"
    std::string fingerprint;  // "SHA256:" and the base64 digest, as OpenSSH shows it
};

class CallQuestions {
  public:
    virtual ~CallQuestions() = default;
    // A host whose key is not known yet.
    virtual HostKeyAnswer unknownHostKey(const HostKeyFacts& key) = 0;
    // A host whose key is not the one remembered: the call is refused, the user told.
    virtual void changedHostKey(const HostKeyFacts& key) = 0;
    // An answer the host asks for (echo false: a secret, typed masked); nothing when the user
    // declines.
    virtual std::optional<std::string> logOnAnswer(const std::string& host,
                                                   const std::string& prompt, bool echo) = 0;
    // Why a host refused the call (the key, the password, the log-on) is not asked here: the
    // modem says it on a line before its NO CARRIER, which the dialer shows.
};

}  // namespace platform
