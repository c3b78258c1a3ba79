// The list of known host keys (the text form of a known_hosts file: plain and hashed "|1|" host
// entries, patterns with '*', '?' and '!', "[host]:port" for other ports, @revoked lines) and
// the policy that decides whether a server's host key is accepted: a list, a pinned
// fingerprint, or, only when the caller asks for it, any new key.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class LogBase;

enum class SshKnownHostsStatus {
    Known,  // an entry for the host holds this key
    Unknown,  // no entry for the host holds a key of this type
    Changed,  // the host has entries of this key type, none with this key
    Revoked,  // a @revoked line holds this key
};

class SshKnownHosts {
public:
    // Longest line and most entries read; the rest is skipped.
    enum : uint32_t { kMaxLineBytes = 65536, kMaxEntries = 100000 };

    // Reads the text of a known_hosts file, replacing what was loaded. Lines that are not
    // entries (comments, blank lines, @cert-authority lines, malformed lines) are skipped and
    // counted.
    void load(std::string_view text);
    size_t entryCount() const { return m_entries.size(); }
    uint32_t skippedLines() const { return m_skipped; }

    SshKnownHostsStatus check(std::string_view host, uint16_t port, std::span<const unsigned char> keyBlob) const;

    // The name an entry holds for a host: the host itself on port 22, else "[host]:port".
    static std::string hostName(std::string_view host, uint16_t port);
    // A plain entry line for a key blob (without the line break).
    static std::string entryLine(std::string_view host, uint16_t port, std::span<const unsigned char> keyBlob);

private:
    struct Entry {
        bool revoked = false;
        std::string patterns;  // the hosts field as written
        std::string keyType;
        std::vector<unsigned char> blob;
    };
    bool hostMatches(const Entry &e, const std::string &name) const;

    std::vector<Entry> m_entries;
    uint32_t m_skipped = 0;
};

// True when a hosts-field pattern list (comma-separated, '*' and '?' wildcards, '!' negation,
// "|1|salt|hash" hashed names) matches the lower-cased name.
bool sshKnownHostsPatternMatch(std::string_view patterns, std::string_view name);

// What the caller accepts as the server's host key. With neither a list nor a pin every key is
// refused unless acceptNewKeys is set.
struct SshHostKeyPolicy {
    std::string knownHosts;  // known_hosts text
    std::string pinnedFingerprint;  // "SHA256:<base64>" or "MD5:<hex pairs>"
    bool acceptNewKeys = false;  // also accepts unknown and changed keys (never revoked ones)
};

enum class SshHostKeyDecision {
    AcceptedKnown,
    AcceptedPinned,
    AcceptedNew,  // only with acceptNewKeys
    RefusedUnknown,
    RefusedChanged,
    RefusedRevoked,
    RefusedPin,
};

// Decides for a verified host key and logs the decision ("hostKeyFingerprint" and why a key is
// refused).
SshHostKeyDecision sshCheckHostKeyPolicy(const SshHostKeyPolicy &policy, std::string_view host, uint16_t port,
                                         std::span<const unsigned char> keyBlob, LogBase &log);
bool sshHostKeyAccepted(SshHostKeyDecision d);
