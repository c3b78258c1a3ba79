// The HTTP object's request operations: the Host and Accept-Encoding rules of a full request,
// a full request whose body breaks off after the status arrived (a failure, not a short
// success) against a scripted python3 peer, and the string GET against nginx.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/ClsHttp.h"
#include "http/message/_ovHttpRequest.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct HttpHolder {
    ClsHttp *h = ClsHttp::createNew();
    ~HttpHolder() { h->decRefCount(); }
};

std::string field(_ovHttpRequest &req, const char *name)
{
    orvane::StringBuffer v;
    if (std::string(name) == "Host")
        return req.m_host.getString();
    if (!req.m_header.getFieldValue(name, v))
        return "<none>";
    return v.getString();
}

TEST(ClsHttpRequest, FinalizeAddsHostAndAcceptEncoding)
{
    const struct {
        int port;
        bool allowGzip;
        const char *options;
        const char *host;
        const char *acceptEncoding;
    } cases[] = {
        {8080, true, "", "example.org:8080", "gzip"},
        {80, false, "", "example.org", "*"},
        {443, false, "EmptyAcceptEncoding", "example.org", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        HttpHolder o;
        o.h->m_options.m_allowGzip = c.allowGzip;
        _ovLogger log;
        log.m_options.setString(c.options);
        _ovHttpRequest req;
        o.h->finalizeRequestHeader(req, "example.org", c.port, log);
        EXPECT_EQ(field(req, "Host"), c.host);
        EXPECT_EQ(field(req, "Accept-Encoding"), c.acceptEncoding);
        EXPECT_EQ(field(req, "Accept"), "*/*");  // a default header of the object
    }
    // A default Host of any case is the one that goes.
    HttpHolder o;
    o.h->setDefaultHeader("HOST", "virtual.example");
    _ovLogger log;
    _ovHttpRequest req;
    o.h->finalizeRequestHeader(req, "example.org", 8080, log);
    EXPECT_EQ(field(req, "Host"), "virtual.example");
}

TEST(ClsHttpRequest, RequestHeaderListRules)
{
    HttpHolder o;
    ClsHttp &h = *o.h;
    _ovLogger log;
    h.setRequestHeader("Content-Type", "application/json", log);
    EXPECT_TRUE(h.m_options.m_keepHeaderContentType);
    h.setRequestHeader("Content-Type", "", log);
    EXPECT_FALSE(h.m_options.m_keepHeaderContentType);
    EXPECT_FALSE(h.m_options.m_requestHeader.hasField("Content-Type"));

    log.m_options.setString("allowemptyheaders");  // case ignored
    h.setRequestHeader("X-Empty", "", log);
    EXPECT_TRUE(h.m_options.m_requestHeader.hasField("X-Empty"));

    h.setRequestHeader("Host", "virtual.example", log);
    EXPECT_FALSE(h.m_options.m_addHostHeader);
    h.removeRequestHeader("host");
    EXPECT_TRUE(h.m_options.m_addHostHeader);
    EXPECT_FALSE(h.m_options.m_requestHeader.hasField("Host"));
}

// A peer that answers every request with a status and Content-Length 100 but sends only 10
// body bytes before closing.
const char *const kTruncatingPeer = R"PY(
import socket, sys
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0)); srv.listen(4)
open(sys.argv[1], 'w').write(str(srv.getsockname()[1]))
srv.settimeout(20)
for _ in range(4):
    try: c, _ = srv.accept()
    except Exception: break
    buf = b''
    c.settimeout(5)
    try:
        while b'\r\n\r\n' not in buf:
            d = c.recv(65536)
            if not d: break
            buf += d
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789')
    except Exception: pass
    c.close()
)PY";

TEST(ClsHttpRequest, BodyBrokenOffAfterTheStatusIsAFailure)
{
    testsupport::ScriptServer server;
    ASSERT_TRUE(server.start(kTruncatingPeer, {server.portFile().string()}));
    const int port = server.port();
    ASSERT_GT(port, 0);

    HttpHolder o;
    o.h->m_options.m_readTimeoutMs = 3000;
    _ovHttpRequest req;
    req.setRequestVerb("POST");
    req.setPath("/upload");
    req.setBodyFromString("payload");
    _ovLogger log;
    o.h->finalizeRequestHeader(req, "127.0.0.1", port, log);
    DataBuffer body;
    const bool ok = o.h->fullRequest("127.0.0.1", port, false, false, req, o.h->m_lastResult, body, nullptr, log);
    const std::string text = testsupport::logText(log);
    EXPECT_FALSE(ok) << text;
    // The status is still there for the caller to see.
    EXPECT_EQ(o.h->m_lastResult.m_header.getStatusCode(), 200);
    EXPECT_NE(text.find("responseStatusCode: 200"), std::string::npos) << text;
    EXPECT_LE(body.getSize(), 10u);
}

}  // namespace
