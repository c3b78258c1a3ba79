// Request line, Host line, Basic credentials, credential origin and header masking of quick
// requests; the parts that read the HTTP options live with the engine.
#include "http/client/HttpRequestAssembly.h"

#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/PlainString.h"

using orvane::StringBuffer;

namespace {

bool isDefaultPort(int port) { return port == 80 || port == 443; }

}  // namespace

void appendAbsoluteTargetPrefix(const char *host, int port, bool tls, StringBuffer &out)
{
    out.append(tls ? "https://" : "http://");
    // A colon in a host is an IPv6 literal: bare, its last group would read as the port.
    const bool ipv6 = host && cstrFindChar(host, ':') && host[0] != '[';
    if (ipv6)
        out.appendChar('[');
    out.append(host ? host : "");
    if (ipv6)
        out.appendChar(']');
    if (!isDefaultPort(port)) {
        out.appendChar(':');
        out.appendInt(port);
    }
}

void genStartLineText(const char *verb, const char *version, const char *host, int port, bool tls, const char *path,
                      const char *query, const char *proxyHost, bool strictEncoding, StringBuffer &line,
                      StringBuffer &target, LogBase &log)
{
    LogContextExitor ctx(log, "genStartLine");
    target.clear();
    bool prefixed = false;
    if (proxyHost && *proxyHost) {
        appendAbsoluteTargetPrefix(host, port, tls, target);
        prefixed = true;
    }
    StringBuffer p;
    p.append(path && *path ? path : "/");
    if (prefixed && !p.beginsWith("/"))
        target.appendChar('/');

    StringBuffer before, after;
    if (p.containsChar('?')) {
        p.splitAtFirstChar('?', before, after);
        before.percentEncodePath();
        if (strictEncoding)
            after.percentEncodeUrl();
        else
            after.percentEncodeSpaceAsPlus();
        target.appendSb(before);
        target.appendChar('?');
        target.appendSb(after);
    } else {
        if (strictEncoding)
            p.percentEncodePath();
        else
            p.percentEncodeKeepSubDelims();
        target.appendSb(p);
    }
    if (query && *query) {
        if (log.m_verbose)
            log.logInfo("Adding params to the start line...");
        target.appendChar(target.containsChar('?') ? '&' : '?');
        target.append(query);
    }
    line.clear();
    line.append(verb);
    line.appendChar(' ');
    line.appendSb(target);
    line.append(" HTTP/");
    line.append(version);
    line.append("\r\n");
    log.logDataSb("startLine", line);
}

void buildUrlFromParts(const char *host, bool tls, int port, const char *path, StringBuffer &out)
{
    out.clear();
    out.append(tls ? "https://" : "http://");
    // A colon in a host is an IPv6 literal: bare, its last group would read as the port.
    const bool ipv6 = host && cstrFindChar(host, ':') && host[0] != '[';
    if (ipv6)
        out.appendChar('[');
    out.append(host ? host : "");
    if (ipv6)
        out.appendChar(']');
    if (!isDefaultPort(port)) {
        out.appendChar(':');
        out.appendInt(port);
    }
    if (!path || !*path) {
        out.appendChar('/');
        return;
    }
    if (*path != '/')
        out.appendChar('/');
    out.append(path);
}

void addHostHeader(const char *host, int port, StringBuffer &out, StringBuffer &work)
{
    work.setString(host ? host : "");
    if (!isDefaultPort(port)) {
        work.appendChar(':');
        work.appendInt(port);
    }
    work.toLowerCase();
    out.append("Host: ");
    out.appendSb(work);
    out.append("\r\n");
}

void appendBasicAuthLine(const char *headerName, const char *login, const char *password, bool ansi, StringBuffer &out)
{
    StringBuffer cred;
    cred.setSecure(true);
    cred.append(login ? login : "");
    cred.appendChar(':');
    cred.append(password ? password : "");
    if (ansi)
        cred.convertUtf8ToAnsi();
    out.append(headerName);
    out.append(": Basic ");
    out.appendBase64(cred.getString(), cred.length());
    out.append("\r\n");
    cred.secureClear();
}

void CredentialOrigin::assign(const char *h, int p, bool t)
{
    host.setString(h ? h : "");
    host.toLowerCase();
    port = p;
    tls = t;
    set = true;
}

bool CredentialOrigin::matches(const char *h, int p, bool t) const
{
    if (!set)
        return true;
    return port == p && tls == t && host.equalsNoCase(h ? h : "");
}

void maskAuthorizationLines(StringBuffer &headerText)
{
    static const char *const kNames[] = {"authorization:", "proxy-authorization:"};
    StringBuffer out;
    const char *s = headerText.getString();
    const uint32_t n = headerText.length();
    uint32_t i = 0;
    while (i < n) {
        uint32_t end = i;
        while (end < n && s[end] != '\n')
            ++end;
        const uint32_t lineLen = end - i;
        bool masked = false;
        for (const char *name : kNames) {
            const uint32_t nl = static_cast<uint32_t>(std::strlen(name));
            if (lineLen >= nl) {
                StringBuffer head;
                head.appendN(s + i, nl);
                if (head.equalsNoCase(name)) {
                    out.appendN(s + i, nl);
                    out.append(" ****");
                    if (end > i && s[end - 1] == '\r')
                        out.appendChar('\r');
                    masked = true;
                    break;
                }
            }
        }
        if (!masked)
            out.appendN(s + i, lineLen);
        if (end < n)
            out.appendChar('\n');
        i = end + 1;
    }
    headerText.secureClear();
    headerText.moveFrom(out);
}
