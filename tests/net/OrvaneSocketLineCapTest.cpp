// The line readers stop at their size cap with a plain error instead of growing without bound,
// directly and where a hostile HTTP proxy answers CONNECT with a header that never ends.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "PeerServer.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/OrvaneSocket.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "net/proxy/HttpProxyClient.h"

using nettest::connectTo;
using nettest::contains;
using nettest::PeerServer;

namespace {

std::string hexOf(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

TEST(SocketLineCap, ReadersStopAtTheirCap)
{
    struct Case {
        const char *name;
        std::string sent;
        bool blankLine;
        uint32_t cap;
        bool ok;
    };
    const Case cases[] = {
        {"line exactly at the cap", "abcd\r\n", false, 6, true},
        {"line one byte over", "abcde\r\n", false, 6, false},
        {"header block at the cap", "A: b\r\n\r\n", true, 8, true},
        {"header block over", "A: bc\r\n\r\n", true, 8, false},
        {"endless line", std::string(300, 'a'), false, 100, false},
    };
    std::vector<std::string> specs;
    for (const Case &c : cases)
        specs.push_back("parts hold 0 " + hexOf(c.sent));
    PeerServer peer("127.0.0.1", specs, 0);
    ASSERT_TRUE(peer.ok());
    size_t listener = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OrvaneSocket sock;
        ASSERT_TRUE(connectTo(sock, peer, listener++));
        DataBuffer out;
        SocketParams p(nullptr);
        _ovLogger log;
        const bool ok = c.blankLine ? sock.receiveUntilBlankLine(out, 20000, log, p, c.cap)
                                    : sock.receiveUntilCrlf(out, 20000, log, p, c.cap);
        EXPECT_EQ(ok, c.ok) << nettest::logText(log);
        EXPECT_LE(out.getSize(), c.cap);
        EXPECT_EQ(contains(nettest::logText(log), "Received line exceeds the maximum length."), !c.ok);
    }
}

// The proxy sends megabytes without an empty line: CONNECT fails once the header cap is read.
TEST(SocketLineCap, ProxyReplyWithoutEndIsRefused)
{
    PeerServer proxy("source", "127.0.0.1", {"3000000"});
    ASSERT_TRUE(proxy.ok());
    OrvaneSocket sock;
    ASSERT_TRUE(connectTo(sock, proxy));
    _clsTls settings;
    settings.m_httpProxyHost.setString("127.0.0.1");
    settings.m_httpProxyPort = proxy.port();
    SocketParams p(nullptr);
    _ovLogger log;
    orvane::StringBuffer target("example.test");
    EXPECT_FALSE(httpProxyConnect(true, sock, target, 443, 20000, settings, p, log));
    const std::string text = nettest::logText(log);
    EXPECT_TRUE(contains(text, "Received line exceeds the maximum length.")) << text.substr(0, 4000);
    EXPECT_FALSE(p.m_connectionClosed);  // stopped at the cap, not at the peer's end
    const size_t at = text.find("maxBytes: 65536");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 4000);
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(text[at + 15])));
}
