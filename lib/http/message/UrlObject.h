// Addresses: the lenient splitter crackUrl, the parsed address UrlObject, resolving a redirect
// target against the address it came from, dot-segment removal, and the base domain under
// which the cookies of a host are kept.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class LogBase;

class OrvaneUrl {
public:
    // Splits any text (false only for null); outputs are cleared first (port 80).
    static bool crackUrl(const char *text, orvane::StringBuffer &host, int &port, orvane::StringBuffer &login,
                         orvane::StringBuffer &password, orvane::StringBuffer &path, orvane::StringBuffer &query,
                         orvane::StringBuffer &fragment, bool &ipv6, LogBase *log);
};

class UrlObject {
public:
    UrlObject();
    virtual ~UrlObject();
    UrlObject(const UrlObject &) = delete;
    UrlObject &operator=(const UrlObject &) = delete;

    void clear();

    const orvane::StringBuffer &getHost() const { return m_host; }
    int getPort() const { return m_port; }
    bool isTls() const { return m_tls; }
    bool isIpv6() const { return m_ipv6; }
    const orvane::StringBuffer &getLogin() const { return m_login; }
    const orvane::StringBuffer &getPassword() const { return m_password; }
    const orvane::StringBuffer &getPath() const { return m_path; }
    const orvane::StringBuffer &getQuery() const { return m_query; }
    const orvane::StringBuffer &getFragment() const { return m_fragment; }
    // The address as loaded: trimmed, blanks as %20, credentials removed.
    const orvane::StringBuffer &getAddress() const { return m_address; }
    // Appends the path, then '?' and the query when there is one (never the fragment).
    void getPathWithQuery(orvane::StringBuffer &out) const;

private:
    friend bool urlObject_loadUrl(UrlObject &url, const char *text, LogBase &log);

    orvane::StringBuffer m_host;  // lower case, no brackets, port or user info
    int32_t m_port = 80;
    bool m_tls = false;
    bool m_ipv6 = false;
    orvane::StringBuffer m_login;
    orvane::StringBuffer m_password;  // wiped before its memory is released
    orvane::StringBuffer m_path;
    orvane::StringBuffer m_query;
    orvane::StringBuffer m_fragment;
    orvane::StringBuffer m_address;
};

// False ("Unable to parse URL", "No domain in URL") when the text has no host.
bool urlObject_loadUrl(UrlObject &url, const char *text, LogBase &log);

// out := the reference resolved against the base address (always true).
bool resolveRelativeUrl(const char *baseUrl, const char *reference, orvane::StringBuffer &out, LogBase &log);

// In place: "/./" becomes "/", and "/seg/../" loses "seg/" (never past the "//" after a scheme).
void removeDotSegments(orvane::StringBuffer &address);

// out := the domain under which a host's cookies are kept ("www.example.co.uk" gives
// "example.co.uk").
void getBaseDomain(const char *host, orvane::StringBuffer &out);
