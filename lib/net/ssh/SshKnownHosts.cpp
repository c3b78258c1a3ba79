// known_hosts reading and the host-key policy. Host names compare in lower case; a hashed name
// is HMAC-SHA1 of the name keyed with the entry's salt.
#include "net/ssh/SshKnownHosts.h"

#include <algorithm>

#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "foundation/AsciiChar.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/ssh/SshHostKey.h"
#include "net/ssh/SshWire.h"
#include "text/ContentCoding.h"

namespace {

using Bytes = std::span<const unsigned char>;

enum : uint32_t { kSha1Bytes = 20, kMaxPatternDepth = 64 };

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank((unsigned char)s.front(), BlankSet::SpaceTabCrLf))
        s.remove_prefix(1);
    while (!s.empty() && isBlank((unsigned char)s.back(), BlankSet::SpaceTabCrLf))
        s.remove_suffix(1);
    return s;
}

// The next blank-separated field; empty at the end.
std::string_view nextField(std::string_view &s)
{
    s = trimBlanks(s);
    size_t n = 0;
    while (n < s.size() && !isBlank((unsigned char)s[n], BlankSet::SpaceTab))
        ++n;
    const std::string_view f = s.substr(0, n);
    s.remove_prefix(n);
    return f;
}

bool decodeBase64(std::string_view text, std::vector<unsigned char> &out)
{
    if (text.empty() || !ContentCoding::isBase64Text(text.data(), (uint32_t)text.size()))
        return false;
    DataBuffer db;
    if (!ContentCoding::decodeBase64ToDb(text.data(), (uint32_t)text.size(), db) || db.getSize() == 0)
        return false;
    out.assign(db.getData(), db.getData() + db.getSize());
    return true;
}

// '*' any run, '?' one character; iterative with one backtrack point, so no input can make it
// recurse or take more than length-product steps.
bool wildcardMatch(std::string_view pat, std::string_view s)
{
    size_t p = 0, i = 0, starP = std::string_view::npos, starI = 0;
    while (i < s.size()) {
        if (p < pat.size() && (pat[p] == '?' || asciiToLower((unsigned char)pat[p]) == (unsigned char)s[i])) {
            ++p;
            ++i;
        } else if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starI = i;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            i = ++starI;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*')
        ++p;
    return p == pat.size();
}

bool hashedMatch(std::string_view entry, std::string_view name)
{
    // "|1|" base64 salt "|" base64 HMAC-SHA1(salt, name)
    entry.remove_prefix(3);
    const size_t bar = entry.find('|');
    if (bar == std::string_view::npos)
        return false;
    std::vector<unsigned char> salt, mac;
    if (!decodeBase64(entry.substr(0, bar), salt) || !decodeBase64(entry.substr(bar + 1), mac) ||
        mac.size() != kSha1Bytes)
        return false;
    unsigned char ours[kSha1Bytes];
    LogNull quiet;
    if (!hmacBytes((const unsigned char *)name.data(), (uint32_t)name.size(), salt.data(), (int32_t)salt.size(),
                   kHashSha1, ours, quiet))
        return false;
    return std::equal(mac.begin(), mac.end(), ours);
}

const char *decisionText(SshHostKeyDecision d)
{
    switch (d) {
    case SshHostKeyDecision::AcceptedKnown: return "The host key is in the known hosts list.";
    case SshHostKeyDecision::AcceptedPinned: return "The host key matches the pinned fingerprint.";
    case SshHostKeyDecision::AcceptedNew: return "Accepting a new host key as the caller allows.";
    case SshHostKeyDecision::RefusedUnknown: return "The host key is not known for this host.";
    case SshHostKeyDecision::RefusedChanged: return "The host key differs from the one known for this host.";
    case SshHostKeyDecision::RefusedRevoked: return "The host key is revoked.";
    case SshHostKeyDecision::RefusedPin: return "The host key does not match the pinned fingerprint.";
    }
    return "";
}

}  // namespace

bool sshKnownHostsPatternMatch(std::string_view patterns, std::string_view name)
{
    bool matched = false;
    size_t start = 0;
    while (start <= patterns.size()) {
        const size_t comma = patterns.find(',', start);
        std::string_view pat = patterns.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                      : comma - start);
        const bool negated = !pat.empty() && pat[0] == '!';
        if (negated)
            pat.remove_prefix(1);
        bool hit = false;
        if (pat.substr(0, 3) == "|1|")
            hit = hashedMatch(pat, name);
        else if (!pat.empty())
            hit = wildcardMatch(pat, name);
        if (hit && negated)
            return false;  // a negated match rules the entry out whatever else matches
        matched = matched || hit;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return matched;
}

std::string SshKnownHosts::hostName(std::string_view host, uint16_t port)
{
    std::string h;
    for (char c : host)
        h.push_back((char)asciiToLower((unsigned char)c));
    if (port == 22 || port == 0)
        return h;
    return "[" + h + "]:" + std::to_string(port);
}

std::string SshKnownHosts::entryLine(std::string_view host, uint16_t port, Bytes keyBlob)
{
    ByteCursor c(keyBlob);
    std::span<const unsigned char> type;
    std::string line = hostName(host, port) + " ";
    if (sshReadString(c, type))
        line.append((const char *)type.data(), type.size());
    orvane::StringBuffer b64;
    b64.appendBase64(keyBlob.data(), (uint32_t)keyBlob.size());
    return line + " " + b64.getString();
}

void SshKnownHosts::load(std::string_view text)
{
    m_entries.clear();
    m_skipped = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        line = trimBlanks(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.size() > kMaxLineBytes || m_entries.size() >= kMaxEntries) {
            ++m_skipped;
            continue;
        }
        Entry e;
        std::string_view hosts = nextField(line);
        if (hosts == "@revoked") {
            e.revoked = true;
            hosts = nextField(line);
        } else if (!hosts.empty() && hosts[0] == '@') {
            ++m_skipped;  // @cert-authority: host certificates are not used here
            continue;
        }
        const std::string_view type = nextField(line);
        const std::string_view key = nextField(line);
        if (hosts.empty() || type.empty() || !decodeBase64(key, e.blob)) {
            ++m_skipped;
            continue;
        }
        // The blob names its own type; an entry whose field says otherwise is not trusted.
        ByteCursor c(e.blob);
        uint32_t n = 0;
        std::span<const unsigned char> blobType;
        if (!c.u32be(n) || !c.bytes(n, blobType) ||
            std::string_view((const char *)blobType.data(), blobType.size()) != type) {
            ++m_skipped;
            continue;
        }
        e.patterns.assign(hosts);
        e.keyType.assign(type);
        m_entries.push_back(std::move(e));
    }
}

bool SshKnownHosts::hostMatches(const Entry &e, const std::string &name) const
{
    return sshKnownHostsPatternMatch(e.patterns, name);
}

SshKnownHostsStatus SshKnownHosts::check(std::string_view host, uint16_t port, Bytes keyBlob) const
{
    const std::string name = hostName(host, port);
    ByteCursor c(keyBlob);
    std::span<const unsigned char> typeBytes;
    std::string type;
    if (sshReadString(c, typeBytes))
        type.assign((const char *)typeBytes.data(), typeBytes.size());
    auto sameKey = [&](const Entry &e) {
        return e.blob.size() == keyBlob.size() && std::equal(e.blob.begin(), e.blob.end(), keyBlob.begin());
    };
    // A revoked key is refused for every host.
    for (const Entry &e : m_entries)
        if (e.revoked && sameKey(e))
            return SshKnownHostsStatus::Revoked;
    bool sameType = false;
    for (const Entry &e : m_entries) {
        if (e.revoked || !hostMatches(e, name))
            continue;
        if (sameKey(e))
            return SshKnownHostsStatus::Known;
        sameType = sameType || e.keyType == type;
    }
    return sameType ? SshKnownHostsStatus::Changed : SshKnownHostsStatus::Unknown;
}

SshHostKeyDecision sshCheckHostKeyPolicy(const SshHostKeyPolicy &policy, std::string_view host, uint16_t port,
                                         Bytes keyBlob, LogBase &log)
{
    LogContextExitor ctx(log, "checkHostKeyPolicy");
    const std::string sha = sshFingerprint(keyBlob, SshFingerprintHash::Sha256);
    log.logData("hostKeyFingerprint", sha.c_str());
    SshHostKeyDecision d = SshHostKeyDecision::RefusedUnknown;
    if (!policy.pinnedFingerprint.empty()) {
        const std::string &pin = policy.pinnedFingerprint;
        const bool md5 = asciiStartsWithNoCase(pin, "MD5:");
        const bool ok = md5 ? asciiEqualsNoCase(pin, sshFingerprint(keyBlob, SshFingerprintHash::Md5)) : pin == sha;
        d = ok ? SshHostKeyDecision::AcceptedPinned : SshHostKeyDecision::RefusedPin;
    } else {
        SshKnownHosts list;
        list.load(policy.knownHosts);
        switch (list.check(host, port, keyBlob)) {
        case SshKnownHostsStatus::Known: d = SshHostKeyDecision::AcceptedKnown; break;
        case SshKnownHostsStatus::Revoked: d = SshHostKeyDecision::RefusedRevoked; break;
        case SshKnownHostsStatus::Changed: d = SshHostKeyDecision::RefusedChanged; break;
        case SshKnownHostsStatus::Unknown: d = SshHostKeyDecision::RefusedUnknown; break;
        }
        if (policy.acceptNewKeys &&
            (d == SshHostKeyDecision::RefusedUnknown || d == SshHostKeyDecision::RefusedChanged))
            d = SshHostKeyDecision::AcceptedNew;
    }
    if (sshHostKeyAccepted(d))
        log.logInfo(decisionText(d));
    else
        log.logError(decisionText(d));
    return d;
}

bool sshHostKeyAccepted(SshHostKeyDecision d)
{
    return d == SshHostKeyDecision::AcceptedKnown || d == SshHostKeyDecision::AcceptedPinned ||
           d == SshHostKeyDecision::AcceptedNew;
}
