/*
 * Runs one SSH call through libssh, from connecting to hang-up. runSshCall sets the options,
 * connects a socket of its own and lends it to libssh, then checks the host key, logs on, opens a
 * shell and leaves the rest to pump. The host key comes before the log-on, so that no password
 * goes to a host whose key was not accepted. A step that fails puts its reason in why, which
 * runSshCall reports unless the call was stopped. One Session holds the libssh objects and the
 * socket and releases them on whichever return ends the call.
 */
#include "platform/desktop/ssh_modem_link.h"

#include <libssh/libssh.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/desktop/known_hosts.h"

namespace platform::host {
namespace {

constexpr size_t readChunk = 64 * 1024;
// A password from the call's details counts as one of these tries, which then leaves two typed
// ones.
constexpr int passwordTries = 3;

// A password leaves memory as soon as it has gone to the host.
void forget(std::string& secret) {
    // Writing through a volatile pointer keeps the compiler from dropping the zeros as dead
    // stores, since the string is cleared right after.
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

// The order of release matters: closing the channel and disconnecting may still send over the
// socket, so the socket is closed last. Each member is tested first, because a call can end before
// it was set.
struct Session {
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    int socket = -1;  // the call's connection: libssh leaves a socket it was given open
    ~Session() {
        if (channel != nullptr) {
            if (ssh_channel_is_open(channel)) ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
        if (session != nullptr) {
            ssh_disconnect(session);
            ssh_free(session);
        }
        if (socket >= 0) ::close(socket);
    }
};

struct ServerKey {
    HostKeyFacts facts;
    std::string base64;
};

// Fills out only when the hash, the base64 form, the fingerprint and the type name were all
// obtained; on false it is untouched. Once the key is fetched, success and failure alike run
// through the releases at the end, since these strings belong to the caller of libssh.
bool readServerKey(ssh_session session, const std::string& entry, ServerKey* out) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK) return false;
    bool ok = false;
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    char* base64 = nullptr;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == 0 &&
        ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK) {
        char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        const char* type = ssh_key_type_to_char(ssh_key_type(key));
        if (fingerprint != nullptr && type != nullptr) {
            out->facts = HostKeyFacts{entry, type, fingerprint};
            out->base64 = base64;
            ok = true;
        }
        ssh_string_free_char(fingerprint);
    }
    ssh_string_free_char(base64);
    ssh_clean_pubkey_hash(&hash);
    ssh_key_free(key);
    return ok;
}

// The host's key against known_hosts, asking the user about one not seen before. False: the
// call must end here, with why said.
bool hostKeyTrusted(CallChannel& channel, ssh_session session, const ModemTarget& target,
                    const SshLogOn& logOn, std::string* why) {
    const std::string entry = KnownHosts::entryName(target.host, target.port);
    ServerKey key;
    if (!readServerKey(session, entry, &key)) {
        *why = "SSH: the host showed no usable key";
        return false;
    }
    KnownHosts known(logOn.knownHosts);
    // A known key passes without a question, and a changed one ends the call without offering a
    // choice. An unknown key goes on to the user below.
    switch (known.check(entry, key.facts.keyType, key.base64)) {
        case KnownHosts::Verdict::Known:
            return true;
        case KnownHosts::Verdict::Changed:
            channel.tellChangedHostKey(key.facts);
            *why = "SSH: the host key of " + entry + " has changed (now " + key.facts.fingerprint +
                   "); call refused";
            return false;
        case KnownHosts::Verdict::Unknown:
            break;
    }
    switch (channel.askUnknownHostKey(key.facts)) {
        case HostKeyAnswer::AcceptAndRemember:
            // If the key cannot be stored, the call ends although the user accepted it; going on
            // would silently turn "remember" into "once".
            if (!known.remember(entry, key.facts.keyType, key.base64)) {
                *why = "SSH: the host key could not be written to " + logOn.knownHosts.string();
                return false;
            }
            return true;
        // Nothing is written, so the key is still unknown to the file at the next call.
        case HostKeyAnswer::AcceptOnce:
            return true;
        case HostKeyAnswer::Refuse:
            break;
    }
    *why = "SSH: host key " + key.facts.fingerprint + " refused";
    return false;
}

// A missing file, a key that cannot be imported and a key the host refuses all answer false, so
// the caller simply goes on to its next way in. The error_code form of is_regular_file keeps a
// file system error from throwing.
bool tryKeyFile(ssh_session session, const std::filesystem::path& file) {
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) return false;
    ssh_key key = nullptr;
    // Keys with a passphrase are left to the agent.
    if (ssh_pki_import_privkey_file(file.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
        return false;
    }
    const int result = ssh_userauth_publickey(session, nullptr, key);
    ssh_key_free(key);
    return result == SSH_AUTH_SUCCESS;
}

// The log-on; false with why said when every way failed or the user declined.
bool logOn(CallChannel& channel, ssh_session session, const ModemTarget& target,
           const CallDetails& details, const SshLogOn& settings, const std::string& user,
           std::string* why) {
    // Besides letting in hosts that ask for nothing, this request makes the host name the methods
    // it accepts; ssh_userauth_list has nothing to report before it.
    int result = ssh_userauth_none(session, nullptr);
    if (result == SSH_AUTH_SUCCESS) return true;
    if (result == SSH_AUTH_ERROR) {
        *why = std::string("SSH: ") + ssh_get_error(session);
        return false;
    }
    const std::string who = user + "@" + target.host;
    int methods = ssh_userauth_list(session, nullptr);
    bool keyTried = false;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        keyTried = true;
        // Keys are tried from the most specific choice to the most general: the configured
        // identity, the file named after the host, then the agent and the usual key files through
        // libssh.
        if (tryKeyFile(session, settings.identity)) return true;
        if (!settings.keyDirectory.empty() &&
            tryKeyFile(session, targetKeyFile(settings.keyDirectory, target.host))) {
            return true;
        }
        // Leaves why empty, which is harmless because runSshCall reports no reason for a stopped
        // call.
        if (channel.stopped()) return false;
        if (ssh_userauth_publickey_auto(session, nullptr, nullptr) == SSH_AUTH_SUCCESS) return true;
        // Asked again because the host may accept other methods after the key attempts, for
        // instance a password as a second step.
        methods = ssh_userauth_list(session, nullptr);
    }
    std::string stored = details.password;
    // A host that offers passwords is decided in this branch, which returns either way; the
    // interactive method below is reached only when passwords are not offered.
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
        for (int attempt = 0; attempt < passwordTries && !channel.stopped(); ++attempt) {
            std::string password;
            // The swap empties stored, so a password from the call's details is used once. If it
            // is wrong, attempt 1 asks with the "Wrong password" text; without one, attempt 0
            // already asks, with the plain text.
            if (!stored.empty()) {
                password.swap(stored);
            } else {
                std::optional<std::string> typed = channel.askLogOn(
                    who,
                    attempt == 0 ? "Password for " + who : "Wrong password. Password for " + who,
                    false);
                if (!typed) {
                    *why = "SSH: log-on to " + who + " cancelled";
                    return false;
                }
                password = std::move(*typed);
            }
            result = ssh_userauth_password(session, nullptr, password.c_str());
            forget(password);
            if (result == SSH_AUTH_SUCCESS) return true;
            // An error, unlike a denial, means the exchange itself failed, so another password
            // would not help.
            if (result == SSH_AUTH_ERROR) break;
        }
        forget(stored);
        if (!channel.stopped()) {
            *why = "SSH: " + who + " refused the password";
        }
        return false;
    }
    if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
        // The first call opens the exchange. SSH_AUTH_INFO means that prompts are waiting; once
        // they are answered, the same call sends the answers and fetches the next verdict. The
        // limit of 16 rounds keeps a host from asking without end, and a round with no prompts
        // just goes on to the next call.
        result = ssh_userauth_kbdint(session, nullptr, nullptr);
        for (int rounds = 0; result == SSH_AUTH_INFO && rounds < 16 && !channel.stopped();
             ++rounds) {
            const int prompts = ssh_userauth_kbdint_getnprompts(session);
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                const char* prompt =
                    ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
                std::string answer;
                // The stored password answers the first hidden prompt only. A prompt whose answer
                // may be shown goes to the user, as it probably asks for something else.
                if (!echo && !stored.empty()) {
                    answer.swap(stored);
                } else {
                    std::optional<std::string> typed =
                        channel.askLogOn(who, prompt != nullptr ? prompt : "", echo != 0);
                    if (!typed) {
                        *why = "SSH: log-on to " + who + " cancelled";
                        return false;
                    }
                    answer = std::move(*typed);
                }
                ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), answer.c_str());
                forget(answer);
            }
            result = ssh_userauth_kbdint(session, nullptr, nullptr);
        }
        // Wipes the stored password when no hidden prompt used it up.
        forget(stored);
        if (result == SSH_AUTH_SUCCESS) return true;
        *why = "SSH: " + who + " refused the log-on";
        return false;
    }
    *why = keyTried ? "SSH: " + who + " refused the key" : "SSH: " + who + " refused the log-on";
    return false;
}

// Moves bytes between the channel and the program's queues until either side ends the call.
void pump(CallChannel& channel, ssh_session session, ssh_channel shell) {
    std::vector<uint8_t> pending;  // taken for the far end, not yet written
    std::vector<uint8_t> chunk(readChunk);
    while (!channel.stopped()) {
        channel.drainSessionWake();
        int columns = 0, rows = 0;
        if (channel.newTerminalSize(&columns, &rows)) {
            ssh_channel_change_pty_size(shell, columns, rows);
        }
        // More is taken only when the last portion has gone completely, which keeps the order. Of
        // 1000 bytes with 600 written, sent is told 600 and the other 400 are offered again in the
        // next round.
        if (pending.empty()) pending = channel.takeToSend();
        if (!pending.empty()) {
            const int written =
                ssh_channel_write(shell, pending.data(), static_cast<uint32_t>(pending.size()));
            if (written == SSH_ERROR) return;
            if (written > 0) {
                pending.erase(pending.begin(), pending.begin() + written);
                channel.sent(static_cast<size_t>(written));
            }
        }
        bool readSome = false;
        // Normal output (0) and error output (1) go into the same queue. The room is asked for
        // anew each time because the first read may have used it up.
        for (int is_stderr = 0; is_stderr < 2; ++is_stderr) {
            const size_t room = std::min(channel.roomToReceive(), chunk.size());
            if (room == 0) break;
            const int got = ssh_channel_read_nonblocking(shell, chunk.data(),
                                                         static_cast<uint32_t>(room), is_stderr);
            if (got == SSH_ERROR) return;
            if (got > 0) {
                channel.received(chunk.data(), static_cast<size_t>(got));
                readSome = true;
            }
        }
        // While bytes move or wait to be written, the loop goes round without waiting. The end of
        // the channel is thus looked for only after a round that read nothing and left nothing
        // unwritten.
        if (readSome || !pending.empty()) continue;
        if (ssh_channel_is_eof(shell) || !ssh_channel_is_open(shell) ||
            ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) {
            return;
        }
        // Bytes libssh has already taken off the socket would not wake the poll below, so its own
        // buffer is asked first.
        if (ssh_channel_poll(shell, 0) > 0 && channel.roomToReceive() > 0) continue;
        // The wake stands second so that ready + 1 with a count of 1 waits for it alone. The 100
        // ms limit on the wait bounds how long a stop goes unseen.
        pollfd ready[2] = {{ssh_get_fd(session), POLLIN, 0}, {channel.sessionWake(), POLLIN, 0}};
        // With the program's queue full only the program can wake the session. The room is read
        // once: the program's thread may free some between two reads.
        const bool roomForMore = channel.roomToReceive() > 0;
        ::poll(roomForMore ? ready : ready + 1, roomForMore ? 2 : 1, 100);
    }
}

// The host key algorithms to offer: those of the keys remembered for the host first, so that a
// host with several keys shows the one we know (as OpenSSH does), then the rest. SHA-1 RSA
// signatures stay out, as libssh leaves them by default.
std::string hostKeyAlgorithms(const std::vector<std::string>& knownTypes) {
    const std::vector<std::string> all = {"ssh-ed25519",         "ecdsa-sha2-nistp521",
                                          "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256",
                                          "rsa-sha2-512",        "rsa-sha2-256"};
    std::vector<std::string> order;
    // Skips what is already listed, so that the full list can be appended at the end without
    // repeating the preferred ones.
    auto add = [&order](const std::string& algorithm) {
        if (std::find(order.begin(), order.end(), algorithm) == order.end()) {
            order.push_back(algorithm);
        }
    };
    for (const std::string& type : knownTypes) {
        // ssh-rsa names the key type, while the offer names signature algorithms, so one such key
        // stands for both SHA-2 forms. With only ssh-rsa known, the list starts
        // rsa-sha2-512,rsa-sha2-256,ssh-ed25519 and goes on with the three ecdsa names. Types not
        // in the list above are passed over.
        if (type == "ssh-rsa") {
            add("rsa-sha2-512");
            add("rsa-sha2-256");
        } else if (std::find(all.begin(), all.end(), type) != all.end()) {
            add(type);
        }
    }
    for (const std::string& algorithm : all) add(algorithm);
    std::string list;
    for (const std::string& algorithm : order) list += (list.empty() ? "" : ",") + algorithm;
    return list;
}

// Shared by all calls in the process, since each may run on a thread of its own.
std::once_flag libraryStarted;

}  // namespace

// Host "board" in the directory "keys" gives keys/board.key; the port plays no part.
std::filesystem::path targetKeyFile(const std::filesystem::path& keyDirectory,
                                    const std::string& host) {
    return keyDirectory / (host + ".key");
}

void runSshCall(CallChannel& channel, const ModemTarget& target, const CallDetails& details,
                const SshLogOn& settings) {
    std::call_once(libraryStarted, [] { ssh_init(); });
    Session s;
    s.session = ssh_new();
    if (s.session == nullptr) {
        channel.failed("SSH: out of memory");
        return;
    }
    const std::string user = !target.user.empty() ? target.user : details.userName;
    // libssh reads these options through untyped pointers, so the variables must have exactly the
    // types it expects: unsigned int for the port, long for the timeout, int for the switch.
    unsigned int port = target.port;
    long timeout = settings.timeoutSeconds;
    int no = 0;
    std::filesystem::path userKeys = settings.userKeyDirectory;
    if (userKeys.empty()) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') userKeys = std::filesystem::path(home) / ".ssh";
    }
    ssh_options_set(s.session, SSH_OPTIONS_HOST, target.host.c_str());
    ssh_options_set(s.session, SSH_OPTIONS_PORT, &port);
    if (!user.empty()) ssh_options_set(s.session, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(s.session, SSH_OPTIONS_TIMEOUT, &timeout);
    // The program's own known_hosts decides, and no ~/.ssh/config redirects the call.
    ssh_options_set(s.session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(s.session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s.session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    if (!userKeys.empty()) ssh_options_set(s.session, SSH_OPTIONS_SSH_DIR, userKeys.c_str());
    const std::vector<std::string> knownTypes =
        KnownHosts(settings.knownHosts).keyTypes(KnownHosts::entryName(target.host, target.port));
    // The algorithms must be set before ssh_connect, which negotiates the host key. For a host
    // with no remembered key libssh's own order stands.
    if (!knownTypes.empty()) {
        ssh_options_set(s.session, SSH_OPTIONS_HOSTKEYS, hostKeyAlgorithms(knownTypes).c_str());
    }

    // The connection is the call's own (libssh's would not notice a hang-up), lent to libssh.
    std::string unreachable;
    s.socket =
        connectForCall(channel, target.host, target.port, settings.timeoutSeconds, &unreachable);
    if (s.socket < 0) {
        channel.unreachable(unreachable);  // refused, unreachable or no such host: BUSY
        return;
    }
    // Must come before ssh_connect, which then uses this socket instead of opening one.
    ssh_options_set(s.session, SSH_OPTIONS_FD, &s.socket);
    if (ssh_connect(s.session) != SSH_OK) {
        // Something answered that does not speak SSH, or the key exchange failed.
        channel.failed(channel.stopped() ? "" : std::string("SSH: ") + ssh_get_error(s.session));
        return;
    }
    if (channel.stopped()) return;
    std::string loggingOnAs = user;
    char* chosen = nullptr;  // with no user given, libssh took the local login name
    if (ssh_options_get(s.session, SSH_OPTIONS_USER, &chosen) == SSH_OK && chosen != nullptr) {
        loggingOnAs = chosen;
    }
    ssh_string_free_char(chosen);
    std::string why;
    if (!hostKeyTrusted(channel, s.session, target, settings, &why)) {
        // The user refused the key, or was told it changed.
        channel.failed(channel.stopped() ? "" : why);
        return;
    }
    if (!logOn(channel, s.session, target, details, settings, loggingOnAs, &why)) {
        channel.failed(channel.stopped() ? "" : why);
        return;
    }
    // The steps depend on each other in this order: the session channel, its terminal, then the
    // shell. The chain stops at the first failure, so ssh_get_error tells of that step.
    s.channel = ssh_channel_new(s.session);
    if (s.channel == nullptr || ssh_channel_open_session(s.channel) != SSH_OK ||
        ssh_channel_request_pty_size(s.channel, details.terminalType.c_str(), details.columns,
                                     details.rows) != SSH_OK ||
        ssh_channel_request_shell(s.channel) != SSH_OK) {
        channel.failed(std::string("SSH: the host gave no shell: ") + ssh_get_error(s.session));
        return;
    }
    // Reported only once the shell is granted, so the program sees no connection that could still
    // fail in the log-on.
    channel.connected();
    pump(channel, s.session, s.channel);
    channel.closed();
}

// The settings are copied into the function object, so the caller need not keep them for later
// calls.
std::unique_ptr<ModemLink> makeSshModemLink(SshLogOn logOn, CallQuestions* questions) {
    return std::make_unique<ThreadedModemLink>(
        [logOn](CallChannel& channel, const ModemTarget& target, const CallDetails& details) {
            runSshCall(channel, target, details, logOn);
        },
        questions);
}

}  // namespace platform::host
