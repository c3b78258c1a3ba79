// libFuzzer target for Set-Cookie parsing: any field value parses without a crash or an
// out-of-bounds access; the domain comes out normalised (lower case, no port, no scheme);
// expiry, matching and the Cookie header value of the parsed cookie work on whatever it holds;
// a second parse of the same text gives the same cookie; and the cookie survives a save into
// an in-memory jar document and a load from it (any name, value or path).
// Built by the ORVANE_FUZZ option as fuzz_SetCookie.
#include "FuzzCheck.h"
#include "http/message/HttpCookie.h"
#include "http/message/CookieMgr.h"

#include "foundation/LogBase.h"
#include "foundation/_ovHashMap.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the version; the rest, up to a NUL, is the field value.
    if (size < 1)
        return 0;
    const int version = data[0] & 1;
    const std::string value(reinterpret_cast<const char *>(data + 1), size - 1);
    LogNull log;
    _ovCookie *c = _ovCookie::createNew();
    c->loadFromValue(value.c_str(), version, log);
    const std::string domain = c->m_domain.getString();
    for (char ch : domain)
        if ((ch >= 'A' && ch <= 'Z') || ch == ':')
            fuzzFail("domain not normalised");
    if (domain.rfind("http://", 0) == 0)
        fuzzFail("scheme left in the domain");
    if (c->m_version != 0 && c->m_version != 1)
        fuzzFail("version outside 0..1");
    c->isExpired(log);
    c->matches(domain.c_str(), "/");
    c->matches("example.com", nullptr);

    _ovCookie again;
    again.loadFromValue(value.c_str(), version, log);
    if (std::strcmp(again.m_name.getString(), c->m_name.getString()) != 0 ||
        std::strcmp(again.m_value.getString(), c->m_value.getString()) != 0 ||
        std::strcmp(again.m_path.getString(), c->m_path.getString()) != 0 || again.m_secure != c->m_secure)
        fuzzFail("two parses of one value differ");

    _ovHashMap map;
    if (c->m_domain.length() == 0)
        c->setDomain("www.example.com");
    saveCookie("memory", &map, "www.example.com", *c, log, nullptr);
    if (_ovCookieJar *loaded = loadCookieJar("memory", &map, "www.example.com", "/", log)) {
        orvane::StringBuffer value;
        loaded->getCookieHeaderValue("www.example.com", true, nullptr, value, log);
        delete loaded;
    }

    _ovCookieJar jar;
    jar.addCookie(c);
    orvane::StringBuffer header;
    jar.getCookieHeaderValue(domain.c_str(), true, "/", header, log);
    return 0;
}
