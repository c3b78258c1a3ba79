// A connection through a real tunnel: log in to sshd, open a direct-tcpip channel by a connect to
// nginx on loopback, fetch a page over it until the channel's EOF, then close the channel and
// keep the tunnel for the next connect.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "net/ssh/SshTransport.h"
#include "support/NginxServer.h"
#include "support/TestSupport.h"
#include "SshdServer.h"

namespace {

TEST(SshTunnelSocket, PageThroughSshdChannel)
{
    const std::string why = sshpeer::SshdServer::unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    testsupport::NginxServer nginx;
    ASSERT_TRUE(nginx.up());
    const auto body = testsupport::randomBytes(100000, 9);
    {
        std::ofstream f(nginx.root() / "page.bin", std::ios::binary);
        f.write((const char *)body.data(), (std::streamsize)body.size());
    }
    sshpeer::SshdServer sshd;
    ASSERT_TRUE(sshd.start());
    SshTransport *t = new SshTransport();
    t->incRefCount();
    _ovLogger log;
    SocketParams params(nullptr);
    SshKexPrefs prefs;
    auto driver = sshpeer::sshdLogin(sshd, *t, prefs, params, log);
    ASSERT_TRUE(driver) << testsupport::logText(log) << sshd.log();

    Socket2 *s = Socket2::createNewSocket2();
    s->incRefCount();
    s->setSshTunnel(t, -1);  // the test's reference moves in
    _clsTls settings;
    ASSERT_TRUE(s->socket2Connect(orvane::StringBuffer("127.0.0.1"), nginx.port(), false, settings, 10000, params, log))
        << testsupport::logText(log) << sshd.log();
    EXPECT_EQ(s->transportKind(), 3);
    const std::string request = "GET /page.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    uint32_t sent = 0;
    ASSERT_TRUE(s->sendBytes2((const unsigned char *)request.data(), (uint32_t)request.size(), 4096, false, 10000,
                              sent, log, params));
    // Connection: close: nginx ends its TCP connection and sshd sends EOF on the channel (its
    // CLOSE waits for ours).
    DataBuffer got;
    for (int i = 0; i < 1000 && !params.isSshChannelEof(); i++)
        if (!s->receiveBytes(got, 4096, 10000, params, log))
            break;
    const std::string text((const char *)got.getData(), got.getSize());
    ASSERT_NE(text.find("HTTP/1.1 200"), std::string::npos) << text.substr(0, 200) << testsupport::logText(log);
    const size_t at = text.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(text.compare(at + 4, std::string::npos, std::string(body.begin(), body.end())) == 0)
        << "body of " << text.size() - at - 4 << " bytes differs";
    EXPECT_NE(testsupport::logText(log).find("Received EOF on SSH channel."), std::string::npos);
    // Closing the connection closes the channel both ways and keeps the tunnel.
    EXPECT_TRUE(s->sockClose(false, false, 5000, log, nullptr, false)) << testsupport::logText(log);
    EXPECT_EQ(s->getSshChannelNum(), -1);
    ASSERT_NE(s->getSshTransport(), nullptr);
    EXPECT_TRUE(s->getSshTransport()->isConnected(log));
    EXPECT_EQ(s->getSshTransport()->channelPool().openCount(), 0u);
    // The next connect opens a new channel in the same tunnel.
    ASSERT_TRUE(s->socket2Connect(orvane::StringBuffer("127.0.0.1"), nginx.port(), false, settings, 10000, params, log))
        << testsupport::logText(log);
    EXPECT_GE(s->getSshChannelNum(), 100);
    s->decRefCount();
}

}  // namespace
