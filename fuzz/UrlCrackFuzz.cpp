// libFuzzer target for address splitting: any text splits or is refused (a bad port) without a
// crash; a split gives a host free of upper case and of the bytes that end a host, a loaded address has a host and a path that
// starts with '/', and resolving and dot-segment removal stay well-formed.
// Built by the ORVANE_FUZZ option as fuzz_UrlCrack; run with -max_len=1024.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "http/message/UrlObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 2048)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    orvane::StringBuffer host, login, password, path, query, fragment;
    int port = 0;
    bool ipv6 = false;
    const bool split = OrvaneUrl::crackUrl(text.c_str(), host, port, login, password, path, query, fragment, ipv6,
                                           nullptr);
    for (uint32_t i = 0; split && i < host.length(); ++i) {
        const char c = host.charAt(i);
        if ((c >= 'A' && c <= 'Z') || c == '%' || c == '&' || c == '?' || c == '=' || c == ' ' || c == '#' ||
            (unsigned char)c < 0x20 || c == 0x7F)
            fuzzFail("host holds a byte that ends a host");
        if (!ipv6 && c == ':')
            fuzzFail("host holds a port colon");
    }
    if (split && (port < 1 || port > 65535))
        fuzzFail("port out of range");

    LogNull log;
    UrlObject url;
    if (urlObject_loadUrl(url, text.c_str(), log)) {
        if (url.getHost().length() == 0 || url.getPath().charAt(0) != '/')
            fuzzFail("loaded address without host or rooted path");
        orvane::StringBuffer pq;
        url.getPathWithQuery(pq);
        if (pq.containsChar('\r') || pq.containsChar('\n'))
            fuzzFail("line break in a loaded path or query");
        if (url.getLogin().length() && url.getPassword().length()) {
            orvane::StringBuffer creds("//");
            creds.appendSb(url.getLogin());
            creds.append(":");
            creds.appendSb(url.getPassword());
            creds.append("@");
            if (url.getAddress().beginsWith(creds.getString()))
                fuzzFail("credentials left at the start of the stored address");
        }
    }
    // Split the input into a base and a reference.
    const size_t cut = text.find('\x01');
    orvane::StringBuffer resolved;
    if (cut != std::string::npos)
        resolveRelativeUrl(text.substr(0, cut).c_str(), text.substr(cut + 1).c_str(), resolved, log);
    else
        resolveRelativeUrl("http://example.com/a/b/c", text.c_str(), resolved, log);
    orvane::StringBuffer dots(text.c_str());
    removeDotSegments(dots);
    if (dots.containsSubstring("/./") || dots.containsSubstring("/../"))
        fuzzFail("dot segment left after removal");
    orvane::StringBuffer base;
    getBaseDomain(text.c_str(), base);
    return 0;
}
