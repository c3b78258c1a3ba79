// Full requests against a scripted python3 peer that records what it received: 100-continue
// answered 417 (no body sent), a POST answered 303 repeated as a body-less GET, a POST answered
// 307 repeated with its body, Digest checked by the peer with hashlib, Basic not offered on plain
// HTTP, and a 413 sent while the body is still going out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/client/HttpConnPool.h"
#include "http/client/HttpControl.h"
#include "http/client/HttpEngine.h"
#include "http/client/HttpResult.h"
#include "http/client/ScriptedPeer.h"
#include "http/message/_ovHttpRequest.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using scriptedpeer::peer;

struct Engine {
    HttpControl opts;
    _clsTls settings;
    HttpConnPool pool;
    HttpResult result;
    DataBuffer body;
    LogNull log;

    bool send(_ovHttpRequest &req)
    {
        SocketParams sp(nullptr);
        result.clear();
        return retryAfterLostConnectionDiscovered2(pool, opts, settings, "127.0.0.1", peer().port, false, false, req,
                                                   result, body, sp, log);
    }
    std::string text() const { return std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()); }
};

void post(_ovHttpRequest &req, const char *path, const char *bodyText)
{
    req.setRequestVerb("POST");
    req.setPath(path);
    req.setHeaderField("Content-Type", "text/plain", false);
    req.setBodyFromString(bodyText);
}

class HttpFullRequestPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (peer().port == 0)
            GTEST_SKIP() << "python3 peer did not start";
    }
    // The peer's log lines written during the test.
    std::string newLog() const { return peer().log().substr(m_logStart); }
    size_t m_logStart = peer().log().size();
};

}  // namespace

TEST_F(HttpFullRequestPeer, SeeOtherBecomesBodylessGetAndTemporaryKeepsThePost)
{
    Engine e;
    _ovHttpRequest req;
    post(req, "/see-other", "payload=1");
    ASSERT_TRUE(e.send(req));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
    EXPECT_EQ(e.text(), "landed:");
    std::string log = newLog();
    EXPECT_NE(log.find("POST /see-other body=9"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /landing body=0 cl=-"), std::string::npos) << log;
    EXPECT_STREQ(req.m_verb.getString(), "POST");  // the caller's request is given back as it was

    m_logStart = peer().log().size();
    _ovHttpRequest req2;
    post(req2, "/temp", "payload=2");
    ASSERT_TRUE(e.send(req2));
    EXPECT_EQ(e.text(), "landed:payload=2");
    log = newLog();
    EXPECT_NE(log.find("POST /landing body=9"), std::string::npos) << log;
}

TEST_F(HttpFullRequestPeer, ExpectAnswered417SendsNoBody)
{
    Engine e;
    _ovHttpRequest req;
    post(req, "/expect417", "never-sent");
    req.setHeaderField("Expect", "100-continue", false);
    ASSERT_TRUE(e.send(req));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 417);
    // The peer writes its line once it has waited half a second for a body.
    for (int i = 0; i < 40 && newLog().find("/expect417") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(newLog().find("POST /expect417 body=0"), std::string::npos) << newLog();
}

TEST_F(HttpFullRequestPeer, EarlyAnswerWhileSendingIsTheResponse)
{
    Engine e;
    _ovHttpRequest req;
    post(req, "/early413", "");
    DataBuffer big;
    std::string junk(8 * 1024 * 1024, 'j');
    big.append(junk.data(), static_cast<uint32_t>(junk.size()));
    req.setBodyFromBuffer(big);
    ASSERT_TRUE(e.send(req));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 413);
    EXPECT_EQ(e.text(), "too big");
}

TEST_F(HttpFullRequestPeer, DigestRoundCheckedByPeerAndPlainBasicNotAnswered)
{
    Engine e;
    e.opts.m_login.setFromUtf8("u");
    orvane::StringBuffer pw;
    pw.append("pw");
    e.opts.setPassword(pw, e.log);
    _ovHttpRequest req;
    post(req, "/digest", "d=1");
    ASSERT_TRUE(e.send(req));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 200);
    EXPECT_EQ(e.text(), "digest-ok");

    _ovHttpRequest basic;
    post(basic, "/basic", "b=1");
    ASSERT_TRUE(e.send(basic));
    EXPECT_EQ(e.result.m_header.getStatusCode(), 401);
    EXPECT_EQ(newLog().find("POST /basic body=3 cl=3 auth=Basic"), std::string::npos) << newLog();
}
