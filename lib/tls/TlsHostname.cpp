// Host-name check of a server certificate.
#include "tls/TlsHostname.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/OrvaneSocket.h"
#include "pki/OrvaneX509.h"
#include "text/Punycode.h"

namespace {

enum : unsigned { kIpv4Bytes = 4, kIpv6Bytes = 16 };

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equalNoCase(const char *a, size_t an, const char *b, size_t bn)
{
    if (an != bn)
        return false;
    for (size_t i = 0; i < an; ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// A host given as an address: "[v6]", a v6 text or dotted v4.
bool hostAddress(const std::string &host, std::vector<unsigned char> &addr)
{
    std::string text = host;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    unsigned char buf[kIpv6Bytes];
    if (parseIpv4Address(text.c_str(), buf)) {
        addr.assign(buf, buf + kIpv4Bytes);
        return true;
    }
    if (text.find(':') != std::string::npos && parseIpv6Address(text.c_str(), buf)) {
        addr.assign(buf, buf + kIpv6Bytes);
        return true;
    }
    return false;
}

}  // namespace

bool dnsNameMatches(const char *presented, unsigned presentedLen, const char *host)
{
    std::string p(presented, presentedLen);
    // An absolute name's trailing dot names the same host.
    if (!p.empty() && p.back() == '.')
        p.pop_back();
    if (p.empty())
        return false;
    for (char c : p) {
        // A-labels only: anything outside printable ASCII (or a NUL hidden in the DER) never matches.
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    }
    const size_t hostLen = std::strlen(host);
    if (p.compare(0, 2, "*.") != 0)
        return p.find('*') == std::string::npos && equalNoCase(p.data(), p.size(), host, hostLen);
    // "*." then at least two labels: a wildcard never covers a whole top-level domain.
    const std::string rest = p.substr(1);  // ".example.com"
    if (rest.find('*') != std::string::npos || rest.find('.', 1) == std::string::npos)
        return false;
    const char *dot = std::strchr(host, '.');
    // The wildcard stands for exactly one non-empty label.
    if (!dot || dot == host)
        return false;
    return equalNoCase(rest.data(), rest.size(), dot, hostLen - static_cast<size_t>(dot - host));
}

bool certMatchesHostname(const OrvaneX509 &cert, const char *host, LogBase &log)
{
    LogContextExitor ctx(log, "checkServerHostname");
    orvane::StringBuffer trimmed;
    trimmed.append(host ? host : "");
    trimmed.trimWhitespace();
    std::string name = trimmed.getString();
    log.logData("hostname", name.c_str());
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.empty()) {
        log.logError("No host name to check the server certificate against.");
        return false;
    }
    std::vector<DerBytes> dnsNames, ipAddresses;
    if (!cert.subjectAltNames(dnsNames, ipAddresses)) {
        log.logError("The server certificate's subject alternative names are malformed.");
        return false;
    }
    std::vector<unsigned char> addr;
    if (hostAddress(name, addr)) {
        for (const DerBytes &ip : ipAddresses) {
            if (ip.size() == addr.size() && std::memcmp(ip.data(), addr.data(), addr.size()) == 0)
                return true;
        }
        log.logError("The server certificate does not name this IP address.");
        return false;
    }
    std::string aLabels;
    if (!hostToALabels(name.c_str(), aLabels)) {
        log.logError("The host name is not a valid DNS name.");
        return false;
    }
    if (aLabels != name)
        log.logData("aLabelHostname", aLabels.c_str());
    for (const DerBytes &dns : dnsNames) {
        if (dnsNameMatches(reinterpret_cast<const char *>(dns.data()), static_cast<unsigned>(dns.size()),
                           aLabels.c_str()))
            return true;
    }
    if (dnsNames.empty()) {
        XString cn;
        LogNull quiet(log);
        if (cert.getSubjectCN(cn, quiet) && !cn.isEmpty()) {
            const char *text = cn.getUtf8();
            if (dnsNameMatches(text, static_cast<unsigned>(std::strlen(text)), aLabels.c_str()))
                return true;
        }
        log.logData("subjectCN", cn.getUtf8());
    } else {
        for (const DerBytes &dns : dnsNames)
            log.logData("dnsName", std::string(reinterpret_cast<const char *>(dns.data()), dns.size()).c_str());
    }
    log.logError("The server certificate does not match the host name.");
    return false;
}
