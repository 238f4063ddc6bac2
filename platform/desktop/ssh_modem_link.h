// The built-in modem's calls to ssh:// boards, through libssh on the call's own thread
// (ThreadedModemLink): the host's key is checked against the program's known_hosts before
// anything else is sent, the log-on tries public keys first (a key file named for the target,
// the user's own keys and SSH agent), then a password (the phone directory entry's, else
// asked), then the host's own questions (keyboard-interactive); the shell runs on a PTY of the
// terminal's size and type, and every byte value passes both ways.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/call_questions.h"
#include "platform/desktop/modem_link.h"
#include "platform/desktop/threaded_modem_link.h"

namespace platform::host {

struct SshLogOn {
    std::filesystem::path knownHosts;    // the program's known_hosts file
    std::filesystem::path keyDirectory;  // where "HOST.key" is looked for; empty: nowhere
    std::filesystem::path identity;      // a key file tried first; empty: none
    // The user's own keys (id_ed25519, id_ecdsa, id_rsa); empty: $HOME/.ssh.
    std::filesystem::path userKeyDirectory;
    int timeoutSeconds = 30;  // for the connection and each exchange with the host
};

// The key file named for a target: HOST.key in the key directory.
std::filesystem::path targetKeyFile(const std::filesystem::path& keyDirectory,
                                    const std::string& host);

// One call, run on the call's thread.
void runSshCall(CallChannel& channel, const ModemTarget& target, const CallDetails& details,
                const SshLogOn& logOn);

std::unique_ptr<ModemLink> makeSshModemLink(SshLogOn logOn, CallQuestions* questions);

}  // namespace platform::host
