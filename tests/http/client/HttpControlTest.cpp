// The options' defaults as the dump shows them, and the password kept out of the dump.
#include <gtest/gtest.h>

#include <string>

#include "foundation/_ovLogger.h"
#include "http/client/HttpControl.h"
#include "support/TestSupport.h"

namespace {

TEST(HttpControlTest, DefaultsDumpAndPassword)
{
    HttpControl c;
    _ovLogger log;
    ASSERT_TRUE(c.setPassword(orvane::StringBuffer("s3cret-pw"), log));
    c.logHttpOptions(log);
    const std::string text = testsupport::logText(log);
    const char *expected[] = {"AddHostHeader: 1",
                              "AllowCookieResponseCaching: 0",
                              "AllowGzip: 1",
                              "FollowRedirects: 1",
                              "MaxResponseSize: 0",
                              "MaxUrlLen: 2000",
                              "ReadTimeoutMs: 60000",
                              "ResumePoint: 0",
                              "SaveCookies: 1",
                              "SendCookies: 1",
                              "UnavailableRetryCount: 0",
                              "UnavailableRetryWaitMs: 2000"};
    size_t at = 0;
    for (const char *e : expected) {
        SCOPED_TRACE(e);
        const size_t p = text.find(e, at);
        ASSERT_NE(std::string::npos, p) << text;
        at = p;  // in this order
    }
    EXPECT_EQ(std::string::npos, text.find("s3cret-pw"));

    orvane::StringBuffer pw;
    ASSERT_TRUE(c.getPassword(pw, log));
    EXPECT_STREQ("s3cret-pw", pw.getString());

    orvane::StringBuffer accept;
    EXPECT_TRUE(c.m_requestHeader.getFieldValue("Accept", accept));
    EXPECT_STREQ("*/*", accept.getString());
    EXPECT_NE(nullptr, c.m_cache);
}

}  // namespace
