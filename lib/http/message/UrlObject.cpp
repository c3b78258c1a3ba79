// URL splitting and loading, relative references, dot segments and base domains. The splitter
// never rejects text: callers that need a host check for one (urlObject_loadUrl).
#include "http/message/UrlObject.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AsciiChar.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"

using orvane::StringBuffer;

namespace {

constexpr size_t npos = std::string::npos;
constexpr int kMaxDotSegmentPasses = 100;

void setSb(StringBuffer &sb, std::string_view v)
{
    sb.clear();
    sb.appendN(v.data(), (uint32_t)v.size());
}

std::string trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b], BlankSet::SpaceTabCrLf))
        ++b;
    while (e > b && isBlank(s[e - 1], BlankSet::SpaceTabCrLf))
        --e;
    return std::string(s.substr(b, e - b));
}

void cutAtEach(std::string &s, const char *chars)
{
    for (const char *c = chars; *c; ++c) {
        const size_t at = s.find(*c);
        if (at != npos)
            s.resize(at);
    }
}

void logIf(LogBase *log, const char *name, std::string_view v)
{
    if (log)
        log->logData(name, std::string(v).c_str());
}

enum class UrlLimit : int { MaxPort = 65535 };

struct Scheme {
    const char *prefix;
    int port;
};
const Scheme kSchemes[] = {{"http://", 80}, {"https://", 443}, {"file:///", 80},
                           {"ftp://", 80},  {"ws://", 80},     {"wss://", 443}};

}  // namespace

bool OrvaneUrl::crackUrl(const char *text, StringBuffer &hostOut, int &port, StringBuffer &login,
                         StringBuffer &password, StringBuffer &pathOut, StringBuffer &query, StringBuffer &fragment,
                         bool &ipv6, LogBase *log)
{
    hostOut.clear();
    login.clear();
    password.secureClear();
    pathOut.clear();
    query.clear();
    fragment.clear();
    port = 80;
    ipv6 = false;
    if (!text)
        return false;
    LogContextExitor ctx(log, "crackUrl", log != nullptr);
    logIf(log, "url", text);

    std::string rest(text);
    bool fileScheme = false;
    for (const Scheme &s : kSchemes) {
        if (asciiStartsWithNoCase(rest, s.prefix)) {
            fileScheme = s.prefix[0] == 'f' && s.prefix[1] == 'i';
            rest.erase(0, std::strlen(s.prefix));
            port = s.port;
            break;
        }
    }

    // User info: an '@' with neither '/' nor '?' before it. (Also when no '/' follows, so that
    // "user:pw@host" keeps its credentials out of the host.)
    const size_t at = rest.find('@');
    if (at != npos && rest.find_first_of("/?") > at) {
        const std::string userInfo = rest.substr(0, at);
        rest.erase(0, at + 1);
        const size_t colon = userInfo.find(':');
        if (colon != npos) {
            setSb(login, std::string_view(userInfo).substr(0, colon));
            setSb(password, std::string_view(userInfo).substr(colon + 1));
        }
    }

    if (!rest.empty() && rest[0] == '[')
        ipv6 = true;
    const size_t colonFrom = ipv6 ? (rest.find(']') == npos ? 0 : rest.find(']')) : 0;
    size_t colon = rest.find(':', colonFrom);
    const size_t question = rest.find('?');
    // A '/' inside the query is not a path: the query wins.
    size_t slash = rest.find('/');
    if (slash != npos && question != npos && question < slash)
        slash = npos;

    std::string path;
    bool pathIsRoot = false;
    size_t pathStart = npos;
    if (slash != npos) {
        if (colon != npos && slash < colon)
            colon = npos;  // belongs to the path
        pathStart = slash;
    } else if (question != npos || colon != npos) {
        path = "/";
        pathIsRoot = true;
        pathStart = question;
    }

    std::string host;
    if (colon != npos) {
        if (colon == 1 && fileScheme) {
            // A drive letter after "file:///": no host, port untouched. (Only there: "h:81"
            // is a one-letter host with a port.)
        } else {
            host = rest.substr(0, colon);
            // The port is digits alone up to the path, query or fragment, 1 to 65535; an empty
            // one means the scheme's. Anything else would connect somewhere not named.
            const size_t end = std::min(rest.find_first_of("/?#", colon + 1), rest.size());
            const std::string_view digits = std::string_view(rest).substr(colon + 1, end - colon - 1);
            if (!digits.empty()) {
                int value = 0;
                bool valid = digits.size() <= 5;
                for (size_t i = 0; valid && i < digits.size(); ++i) {
                    valid = digits[i] >= '0' && digits[i] <= '9';
                    value = value * 10 + (digits[i] - '0');
                }
                if (!valid || value < 1 || value > static_cast<int>(UrlLimit::MaxPort)) {
                    if (log)
                        log->logError("Invalid port number in URL.");
                    logIf(log, "port", digits);
                    return false;
                }
                port = value;
            }
        }
    } else if (slash != npos) {
        host = rest.substr(0, slash);
    } else if (question != npos) {
        host = rest.substr(0, question);
    } else {
        host = rest;
        path = "/";
        pathIsRoot = true;
        // A fragment straight after the host.
        const size_t hash = host.rfind('#');
        if (hash != npos) {
            setSb(fragment, std::string_view(host).substr(hash + 1));
            host.resize(host.find('#'));
        }
    }
    logIf(log, "sbHost1", host);

    if (pathStart != npos) {
        const std::string_view from = std::string_view(rest).substr(pathStart);
        logIf(log, "beginPath1", from);
        const size_t q = from.find('?');
        if (q != npos) {
            if (!pathIsRoot)
                path = std::string(from.substr(0, q));
            std::string qs(from.substr(q + 1));
            const size_t hash = qs.rfind('#');
            if (hash != npos && qs.find('&', hash) == npos) {
                setSb(fragment, std::string_view(qs).substr(hash + 1));
                qs.resize(hash);
            }
            setSb(query, qs);
            logIf(log, "sbExtraInfo", qs);
        } else {
            path = std::string(from);
            const size_t hash = path.rfind('#');
            if (hash != npos) {
                setSb(fragment, std::string_view(path).substr(hash + 1));
                path.resize(hash);
            }
        }
        logIf(log, "sbPath2", path);
    }

    if (ipv6) {
        std::erase(host, '[');
        std::erase(host, ']');
    }
    for (char &c : host)
        c = (char)asciiToLower((unsigned char)c);
    host = trimmed(host);
    logIf(log, "sbHost2", host);
    if (!ipv6)
        cutAtEach(host, ":");
    cutAtEach(host, "%&?= #");
    // No control byte belongs in a host; cut there too, so a host never carries a line break
    // into a Host field or a cookie file name.
    for (size_t i = 0; i < host.size(); ++i)
        if ((unsigned char)host[i] < 0x20 || host[i] == 0x7F) {
            host.resize(i);
            break;
        }
    host = trimmed(host);
    logIf(log, "sbHost4", host);
    setSb(hostOut, host);
    setSb(pathOut, trimmed(path));
    logIf(log, "sbPath3", pathOut.getString());
    return true;
}

// ---- UrlObject ------------------------------------------------------------------------------

UrlObject::UrlObject() { m_password.setSecure(true); }

UrlObject::~UrlObject() { m_password.secureClear(); }

void UrlObject::clear()
{
    m_host.clear();
    m_port = 80;
    m_tls = false;
    m_ipv6 = false;
    m_login.clear();
    m_password.secureClear();
    m_path.clear();
    m_query.clear();
    m_fragment.clear();
    m_address.clear();
}

void UrlObject::getPathWithQuery(StringBuffer &out) const
{
    out.appendSb(m_path);
    if (m_query.length()) {
        out.appendChar('?');
        out.appendSb(m_query);
    }
}

bool urlObject_loadUrl(UrlObject &url, const char *text, LogBase &log)
{
    LogContextExitor ctx(log, "urlObject_loadUrl");
    url.clear();
    url.m_address.setString(text ? text : "");
    url.m_address.trimWhitespace();
    // Tabs and line breaks are dropped, as browsers do: none may reach a start line or a field.
    url.m_address.removeChar('\t');
    url.m_address.removeChar('\r');
    url.m_address.removeChar('\n');
    url.m_address.replaceAll(" ", "%20");

    const char *error = nullptr;
    if (!text || !OrvaneUrl::crackUrl(url.m_address.getString(), url.m_host, url.m_port, url.m_login, url.m_password,
                                      url.m_path, url.m_query, url.m_fragment, url.m_ipv6, nullptr)) {
        error = "Unable to parse URL";
    } else {
        url.m_host.removeChar('\\');
        if (url.m_login.length() && url.m_password.length()) {
            StringBuffer creds("//");
            creds.appendSb(url.m_login);
            creds.appendChar(':');
            creds.appendSb(url.m_password);
            creds.appendChar('@');
            url.m_address.replaceFirst(creds.getString(), "//", false);
            creds.secureClear();
        }
        if (url.m_port == 0)
            url.m_port = 80;
        url.m_tls = url.m_address.beginsWithNoCase("https");
        if (url.m_host.length() == 0)
            error = "No domain in URL";
    }
    if (error) {
        log.logError(error);
        log.logDataSb("url", url.m_address);
        return false;
    }
    if (url.m_path.length() == 0)
        url.m_path.setString("/");
    return true;
}

// ---- Relative references and dot segments ------------------------------------------------------

bool resolveRelativeUrl(const char *baseUrl, const char *reference, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "resolveRelativeUrl", log.m_verbose);
    const std::string ref = trimmed(reference ? reference : "");
    const std::string base = baseUrl ? baseUrl : "";
    out.clear();
    if (base.empty()) {
        out.append(ref.c_str());
        return true;
    }
    if (ref.empty()) {
        out.append(base.c_str());
        return true;
    }
    if (asciiStartsWithNoCase(ref, "http:") || asciiStartsWithNoCase(ref, "https:")) {
        out.append(ref.c_str());
        return true;
    }
    StringBuffer host, login, password, path, query, fragment;
    int port = 80;
    bool ipv6 = false;
    OrvaneUrl::crackUrl(base.c_str(), host, port, login, password, path, query, fragment, ipv6, nullptr);
    password.secureClear();
    std::string newPath;
    if (ref[0] == '/') {
        newPath = ref;
    } else {
        newPath.assign(path.getString(), path.length());
        const size_t last = newPath.rfind('/');
        if (last != npos)
            newPath.resize(last);
        if (newPath.empty() || newPath.back() != '/')
            newPath.push_back('/');
        newPath += ref.substr(ref.find_first_not_of('/'));
    }
    const bool tls = asciiStartsWithNoCase(base, "https:");
    out.append(tls ? "https://" : "http://");
    // An IPv6 literal keeps its brackets, or its colons would read as a port.
    if (ipv6)
        out.appendChar('[');
    out.appendSb(host);
    if (ipv6)
        out.appendChar(']');
    if (port != (tls ? 443 : 80)) {
        out.appendChar(':');
        out.appendInt(port);
    }
    out.append(newPath.empty() ? "/" : newPath.c_str());
    removeDotSegments(out);
    return true;
}

void removeDotSegments(StringBuffer &address)
{
    std::string s(address.getString(), address.length());
    for (size_t p = s.find("/./"); p != npos; p = s.find("/./", p))
        s.replace(p, 3, "/");
    for (int pass = 0; pass < kMaxDotSegmentPasses; ++pass) {
        const size_t up = s.find("/../");
        if (up == npos || up == 0)
            break;
        const size_t prev = s.rfind('/', up - 1);
        if (prev == npos || (prev > 0 && s[prev - 1] == '/'))
            break;
        s.erase(prev, up + 3 - prev);
    }
    for (size_t p = s.find("/../"); p != npos; p = s.find("/../", p))
        s.replace(p, 4, "/");
    address.clear();
    address.appendN(s.data(), (uint32_t)s.size());
}

// ---- Base domain --------------------------------------------------------------------------------

namespace {

const char *const kGenericLabels[] = {"com",  "org",  "edu",  "net",  "mil",   "biz",
                                      "info", "coop", "name", "aero", "museum"};
// Services that give each customer a host of their own directly under their domain.
const char *const kHostingWords[] = {"blogspot", "wordpress", "tumblr",        "herokuapp", "appspot",
                                     "weebly",   "wixsite",   "azurewebsites", "cloudfront"};
const char *const kProvinces[] = {"ah", "bj", "cq", "fj", "gd", "gs", "gz", "gx", "ha", "hb", "he",
                                  "hi", "hl", "hn", "jl", "js", "jx", "ln", "nm", "nx", "qh", "sc",
                                  "sd", "sh", "sn", "sx", "tj", "xj", "xz", "yn", "zj"};

template <size_t N>
bool inList(const std::string &s, const char *const (&list)[N])
{
    for (const char *w : list)
        if (s == w)
            return true;
    return false;
}

}  // namespace

void getBaseDomain(const char *hostText, StringBuffer &out)
{
    out.clear();
    std::string host = trimmed(hostText ? hostText : "");
    cutAtEach(host, "%&?= ");
    host = trimmed(host);
    std::vector<std::string> labels;
    for (size_t start = 0;;) {
        const size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == npos ? npos : dot - start));
        if (dot == npos)
            break;
        start = dot + 1;
    }
    if (labels.size() < 3) {
        out.append(host.c_str());
        return;
    }
    const std::string &last = labels[labels.size() - 1];
    const std::string &second = labels[labels.size() - 2];
    const std::string &third = labels[labels.size() - 3];

    if (last == "us" && (second.size() == 2 || second == "dni" || second == "fed")) {
        out.append(host.compare(0, 4, "www.") == 0 ? host.c_str() + 4 : host.c_str());
        return;
    }
    bool three = false;
    if (inList(last, kGenericLabels)) {
        three = labels.size() == 3 && (last == "com" || last == "net") && inList(second, kHostingWords);
    } else {
        if (last == "cn" && inList(second, kProvinces))
            three = true;
        if (last != "us" && (second == "co" || second == "com" || second == "edu" || second == "org" ||
                             second == "net" || (second == "gov" && last.size() == 2 && !third.empty())))
            three = true;
    }
    const std::string base = three ? third + "." + second + "." + last : second + "." + last;
    out.append(base.c_str());
}
