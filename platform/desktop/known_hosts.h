// The SSH host keys the program trusts: a known_hosts file of its own, in OpenSSH's format
// ("[host]:port key-type base64-key", one key a line), so that the user may read it, edit it
// or copy lines from their own. Lines it cannot use (comments, hashed names, patterns,
// certificate authorities) are kept and skipped; a "@revoked" line refuses its key. The file
// is created owner-only and made so again whenever a key is added: it says which hosts the
// user calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::host {

class KnownHosts {
  public:
    enum class Verdict {
        Known,    // the host's key, as remembered
        Unknown,  // nothing remembered for the host
        Changed,  // the host is remembered with another key (or this key is revoked)
    };

    explicit KnownHosts(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

    // The name the file knows a host by: "host" on port 22, "[host]:port" on another.
    static std::string entryName(const std::string& host, uint16_t port);

    Verdict check(const std::string& entry, const std::string& keyType,
                  const std::string& keyBase64) const;
    // The key types remembered for a host, in the file's order, each once.
    std::vector<std::string> keyTypes(const std::string& entry) const;
    static std::vector<std::string> keyTypesInText(const std::string& text,
                                                   const std::string& entry);
    // Adds the key (false when the file cannot be written).
    bool remember(const std::string& entry, const std::string& keyType,
                  const std::string& keyBase64) const;

    // The verdict over a file's text (what check reads), for tests and the fuzzer.
    static Verdict checkText(const std::string& text, const std::string& entry,
                             const std::string& keyType, const std::string& keyBase64);

  private:
    std::filesystem::path file_;
};

}  // namespace platform::host
