// Revalidating a stale cache entry that has no ETag: the request asks If-Modified-Since with the
// entry's expiry, and a 304 delivers the cached body as a 200 from the cache.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/client/ClsCache.h"
#include "http/client/HttpConnPool.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpResult.h"
#include "http/client/RecordingPeer.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "support/TestSupport.h"

using recordingpeer::peer;

TEST(HttpRevalidation, StaleEntryWithoutEtagAsksIfModifiedSince)
{
    if (peer().port == 0)
        GTEST_SKIP() << "python3 recording peer did not start";
    testsupport::TempDir dir;
    HttpControl opts;
    _clsTls settings;
    HttpConnPool pool;
    LogNull log;
    ASSERT_TRUE(opts.m_cache->addRoot(dir.path().string().c_str()));
    opts.m_cacheControl.m_fetchFromCache = true;
    opts.m_cacheControl.m_updateCache = true;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer().port) + "/cond/page";

    auto get = [&](HttpResult &result, DataBuffer &body) {
        SocketParams sp(nullptr);
        return retryAfterLostConnectionDiscovered3(url.c_str(), pool, "GET", opts, settings, body, result, sp, log);
    };
    HttpResult first;
    DataBuffer body;
    ASSERT_TRUE(get(first, body));
    ASSERT_EQ(first.m_header.getStatusCode(), 200);
    EXPECT_FALSE(first.m_fromCache);
    EXPECT_EQ(peer().last().find("If-Modified-Since"), std::string::npos);

    // The answer's Expires lies in the past: the stored entry is stale at once.
    HttpResult second;
    body.clear();
    ASSERT_TRUE(get(second, body));
    const std::string sent = peer().last();
    EXPECT_NE(sent.find("\r\nIf-Modified-Since: Tue, 02 Jan 2024 03:04:05 GMT\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("If-None-Match"), std::string::npos) << sent;
    EXPECT_EQ(second.m_header.getStatusCode(), 200);
    EXPECT_TRUE(second.m_fromCache);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), "fresh body");
}
