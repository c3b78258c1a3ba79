// The engine's cache rules: which answers may be stored, and the expiry rules (max-age,
// Last-Modified age, default freshness with its 10-minute floor).
#include "http/client/HttpCache.h"

#include <gtest/gtest.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/client/HttpResult.h"
#include "http/message/CacheControl.h"
#include "services/OrvaneSysTime.h"

TEST(HttpCache, StoreRefusals)
{
    struct Case {
        const char *cc;
        const char *pragma;
        const char *expires;
        bool refused;
    };
    const Case cases[] = {
        {"no-cache", "", nullptr, true},
        {"No-Store", "", nullptr, true},
        {"private,max-age=0", "", nullptr, true},
        {"private, max-age=0", "", nullptr, true},
        {"no-cache, no-store", "", nullptr, false},  // combined directives are not recognised
        {"max-age=60", "", nullptr, false},
        {"", " no-cache ", nullptr, true},
        {"", "", "0", true},
        {"", "", "Thu, 01 Jan 1970 00:00:00 GMT", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cc);
        EXPECT_EQ(cacheStoreRefusal(c.cc, c.pragma, c.expires, false) != nullptr, c.refused);
        EXPECT_EQ(cacheStoreRefusal(c.cc, c.pragma, c.expires, true), nullptr);
    }
}

TEST(HttpCache, ExpiryRules)
{
    OrvaneSysTime gmt;
    gmt.getCurrentGmt();
    OrvaneSysTime tenDaysAgo;
    tenDaysAgo.fromOleDate(gmt.toOleDate() - 10);
    OrvaneSysTime now;
    now.getCurrentLocal();
    const double today = now.toOleDate();
    orvane::StringBuffer lm;
    tenDaysAgo.getRfc822String(lm);

    struct Case {
        std::string header;
        uint32_t defaultMinutes;
        double expectDays;
    };
    const Case cases[] = {
        {"Cache-Control: max-age=60\r\n", 10080, 60.0 / 86400},
        {"Last-Modified: " + std::string(lm.getString()) + "\r\n", 10080, 2.5},
        {"X: y\r\n", 10080, 7.0},
        {"X: y\r\n", 5, 600.0 / 86400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        HttpResult r;
        LogNull log;
        ASSERT_TRUE(r.m_header.setFromText(("HTTP/1.1 200 OK\r\n" + c.header + "\r\n").c_str(), log));
        CacheControl cc;
        cc.m_defaultFreshMinutes = c.defaultMinutes;
        OrvaneSysTime out;
        computeCacheExpiry(cc, r, out, log);
        EXPECT_NEAR(out.toOleDate() - today, c.expectDays, 5.0 / 86400);
    }
}
