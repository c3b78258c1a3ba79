// HTTP CONNECT client: exact request bytes, bodies, 407 rounds, NTLM and odd status lines
// against a scripted proxy; open and BasicAuth tunnels through tinyproxy; the header-block
// helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProxyPeers.h"
#include "auth/platform/SspiPlatform.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"
#include "net/proxy/HttpProxyClient.h"
#include "net/proxy/MimeHeaderBlock.h"

namespace {

using proxytest::textHex;

constexpr uint32_t kWaitMs = 10000;

std::string send(const std::string &text) { return "s" + textHex(text); }

struct Client {
    OrvaneSocket sock;
    SocketParams params{nullptr};
    _clsTls settings;
    _ovLogger log;

    Client(uint32_t proxyPort, const char *method, const char *login, const char *password)
    {
        settings.m_httpProxyHost.setString("127.0.0.1");
        settings.m_httpProxyPort = proxyPort;
        settings.m_httpProxyAuthMethod.setString(method);
        settings.m_httpProxyLogin.setString(login);
        settings.m_httpProxyPassword.setString(password);
        settings.m_httpProxyDomain.setString("CORP");
    }
    bool connect(bool tls, const char *host, uint32_t port)
    {
        orvane::StringBuffer target(host);
        return httpProxyConnect(tls, sock, target, port, kWaitMs, settings, params, log);
    }
    std::string text() { return testsupport::logText(log); }
    std::string read(size_t n)
    {
        std::string s(n, '\0');
        uint32_t got = 0;
        if (!sock.receiveN(reinterpret_cast<unsigned char *>(s.data()), static_cast<uint32_t>(n), kWaitMs, params, log,
                           got))
            return "<receive failed>";
        return s;
    }
    std::string roundTrip(const std::string &data)
    {
        uint32_t sent = 0;
        if (!sock.sendData(reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()),
                           2048, false, false, kWaitMs, sent, log, params))
            return "<send failed>";
        return read(data.size());
    }
};

// A TYPE2 challenge: flags with Unicode and NTLM, server challenge, NetBIOS computer "PROXY".
std::string type2Base64()
{
    std::string info = std::string("\x01\x00\x0a\x00", 4);
    for (char c : std::string("PROXY"))
        info += std::string(1, c) + '\0';
    info += std::string(4, '\0');
    std::string m = std::string("NTLMSSP\0\x02\0\0\0", 12);
    m += std::string(8, '\0');  // target name: none
    m += std::string("\x05\x82\x08\x00", 4);  // flags 0x88205
    m += "\x01\x23\x45\x67\x89\xab\xcd\xef";  // server challenge
    m += std::string(8, '\0');
    m += std::string(1, static_cast<char>(info.size())) + '\0' + static_cast<char>(info.size()) + '\0';
    m += std::string("\x30\0\0\0", 4);  // target info at 48
    m += info;
    orvane::StringBuffer b64;
    DataBuffer::encodeBytes("base64", m.data(), static_cast<uint32_t>(m.size()), b64);
    return b64.getString();
}

const std::string kReq443 =
    "CONNECT example.test:443 HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n"
    "Host: example.test:443\r\n\r\n";
const std::string kReq443Basic =
    "CONNECT example.test:443 HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n"
    "Proxy-Authorization: Basic Ym9iOnB3\r\nHost: example.test:443\r\n\r\n";
const std::string kOk = "HTTP/1.1 200 Connection established\r\nContent-Length: 0\r\n\r\nTUNNEL";
const std::string k407Basic = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                              "Content-Length: 5\r\n\r\nnope!";

struct Case {
    const char *name;
    bool tls;
    const char *method, *login, *password;
    uint32_t port;
    std::string spec;
    bool ok;
    std::vector<std::string> requests;  // exact bytes read per connection; empty: not checked
    std::vector<std::string> logParts;
    std::vector<std::string> notInLog;
};

TEST(HttpProxyClient, ScriptedProxy)
{
    const std::string t2 = type2Base64();
    const std::string ntlm407 = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " + t2 +
                                "\r\nContent-Length: 0\r\n\r\n";
    auto ntlmRound = [&](const std::string &final) { return "h " + send(ntlm407) + " h " + send(final); };
    const std::vector<Case> cases = {
        {"200, port 443 named twice", false, "", "", "", 443, "h " + send(kOk), true, {kReq443}, {"firstLine"}, {}},
        {"HTTP/1.0 200, port 80 named nowhere",
         false,
         "",
         "",
         "",
         80,
         "h " + send("HTTP/1.0 200 OK\r\n\r\nTUNNEL"),
         true,
         {"CONNECT example.test HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n"
          "Host: example.test\r\n\r\n"},
         {},
         {}},
        // A 2xx answer to CONNECT has no body: what follows its header is the tunnel's.
        {"chunked 200 has no body",
         false,
         "",
         "",
         "",
         443,
         "h " + send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nTUNNEL"),
         true,
         {kReq443},
         {},
         {"Reading chunked HTTP proxy response..."}},
        {"200 with a length has no body",
         false,
         "",
         "",
         "",
         443,
         "h " + send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nTUNNEL"),
         true,
         {kReq443},
         {},
         {}},
        {"status 2000 is no success",
         false,
         "",
         "",
         "",
         443,
         "h " + send("HTTP/1.1 2000 OK\r\n\r\n"),
         false,
         {kReq443},
         {"Non-success CONNECT response.", "firstResponseLine", "HTTP proxy connect failed"},
         {}},
        {"Basic on the first request",
         false,
         "Basic",
         "bob",
         "pw",
         443,
         "h " + send(kOk),
         true,
         {kReq443Basic},
         {"Proxy-Authorization: ****"},
         {"Ym9iOnB3"}},
        {"407 then Basic on a new connection",
         false,
         "",
         "bob",
         "pw",
         443,
         "h " + send(k407Basic) + ";h " + send(kOk),
         true,
         {kReq443, kReq443Basic},
         {"Proxy authentication is required.", "The server supports the Basic proxy authentication method.",
          "Re-sending with Basic Authorization header...", "Proxy-Authenticate: ****"},
         {"Ym9iOnB3", "realm=\"p\""}},
        {"407 with a chunked body, then 200",
         false,
         "",
         "bob",
         "pw",
         443,
         "h " +
             send("HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic\r\nTransfer-Encoding: Chunked\r\n\r\n"
                  "4\r\nnope\r\n0\r\n\r\n") +
             ";h " + send(kOk),
         true,
         {kReq443, kReq443Basic},
         {},
         {}},
        {"a second 407 ends the call",
         false,
         "",
         "bob",
         "pw",
         443,
         "h " + send(k407Basic) + ";h " + send(k407Basic),
         false,
         {kReq443, kReq443Basic},
         {"HTTP proxy connect failed"},
         {"Ym9iOnB3"}},
        {"NTLM, 200",
         false,
         "ntlm",
         "alice",
         "pw",
         443,
         ntlmRound(kOk),
         true,
         {},
         {"Sending CONNECT with NTLM Type1 message to proxy...", "Receiving NTLM TYPE2 message from proxy...",
          "Sending CONNECT with NTLM Type3 message to proxy...", "NTLM proxy connect success", "ConnectRequest"},
         {"TlRMTVNTUAAD"}},
        {"NTLM, HTTP/1.0 200",
         false,
         "ntlm",
         "alice",
         "pw",
         443,
         ntlmRound("HTTP/1.0 200 OK\r\n\r\nTUNNEL"),
         true,
         {},
         {},
         {}},
        // Each of these once opened a tunnel: only a 2xx status line may.
        {"NTLM, HTTP/1.0 407",
         false,
         "ntlm",
         "alice",
         "pw",
         443,
         ntlmRound("HTTP/1.0 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"),
         false,
         {},
         {"NTLM proxy connect failed"},
         {}},
        {"NTLM, 302",
         false,
         "ntlm",
         "alice",
         "pw",
         443,
         ntlmRound("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"),
         false,
         {},
         {"NTLM proxy connect failed"},
         {}},
        {"NTLM, garbage",
         false,
         "ntlm",
         "alice",
         "pw",
         443,
         ntlmRound("garbage\r\n\r\n"),
         false,
         {},
         {"NTLM proxy connect failed"},
         {}},
        {"NTLM without a challenge",
         false,
         "ntlm",
         "alice",
         "pw",
         443,
         "h " + send("HTTP/1.1 407 x\r\nProxy-Authenticate: Basic\r\nContent-Length: 0\r\n\r\n"),
         false,
         {},
         {"Error response from CONNECT request. (2)", "ConnectResponse"},
         {}},
        {"407 offering only NTLM is retried with NTLM",
         false,
         "Basic",
         "bob",
         "pw",
         443,
         "h " + send("HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n") + ";" + ntlmRound(kOk),
         true,
         {},
         {"Re-trying with NTLM proxy authentication...", "HTTP proxy connect success"},
         {}},
        {"NTLM quirk proxy over TLS: plain CONNECT on a new connection",
         true,
         "ntlm",
         "alice",
         "pw",
         443,
         "h " +
             send("HTTP/1.1 407 x\r\nServer: WinGate Engine\r\nProxy-Authenticate: NTLM " + t2 +
                  "\r\nContent-Length: 0\r\n\r\n") +
             " h " + send("HTTP/1.1 200 OK\r\n\r\n") + ";h " + send(kOk),
         true,
         {"", kReq443},
         {"NTLM proxy connect success", "HTTP proxy connect success"},
         {}},
        {"Negotiate without login goes to the provider, which has nothing here",
         false,
         "negotiate",
         "",
         "",
         443,
         "h",
         false,
         {},
         {"Will use MS SSPI...", "Failed to get SSPI package index by name", "NTLM proxy connect failed"},
         {}},
        {"chunk size beyond the limit is refused, not allocated",
         false,
         "",
         "",
         "",
         443,
         "h " + send("HTTP/1.1 407 Proxy Authentication Required\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\n") +
             " h",
         false,
         {kReq443},
         {"Chunked HTTP proxy response is too large.", "Failed to read chunked response."},
         {}},
        {"chunked body cut short",
         false,
         "",
         "",
         "",
         443,
         "h " + send("HTTP/1.1 407 Proxy Authentication Required\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc") +
             " c",
         false,
         {kReq443},
         {"Failed to get chunked HTTP proxy response (2)", "Failed to read chunked response."},
         {}},
    };
    std::vector<std::string> specs;
    for (const Case &c : cases)
        specs.push_back(c.spec);
    proxytest::ScriptPeer peer(specs);
    ASSERT_TRUE(peer.ok());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        Client cl(peer.port(i), c.method, c.login, c.password);
        const bool ok = cl.connect(c.tls, "example.test", c.port);
        EXPECT_EQ(ok, c.ok) << cl.text();
        if (ok && c.ok) {
            EXPECT_EQ(cl.read(6), "TUNNEL");  // the proxy's answer was consumed whole
        }
        const std::string text = cl.text();
        for (const auto &part : c.logParts)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const auto &part : c.notInLog)
            EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
        EXPECT_EQ(text.find("pw\n"), std::string::npos);
        cl.sock.closeSocket();
        for (size_t k = 0; k < c.requests.size(); ++k)
            if (!c.requests[k].empty()) {
                EXPECT_EQ(peer.received(i, k), c.requests[k]) << "connection " << k;
            }
        if (std::string(c.method) == "ntlm" && c.ok && !c.tls) {
            // Both NTLM requests on one connection: TYPE1 then TYPE3, Host without a port.
            const std::string got = peer.received(i, 0);
            EXPECT_EQ(got.rfind("CONNECT example.test:443 HTTP/1.1\r\nConnection: Keep-Alive\r\n"
                                "Proxy-Connection: Keep-Alive\r\nHost: example.test\r\n"
                                "Proxy-Authorization: NTLM TlRMTVNTUAAB",
                                0),
                      0u);
            EXPECT_NE(got.find("\r\n\r\nCONNECT example.test:443 HTTP/1.1\r\n"), std::string::npos);
            EXPECT_NE(got.find("Proxy-Authorization: NTLM TlRMTVNTUAAD"), std::string::npos);
        }
    }
}

// A provider with one "Negotiate" package: the first token is "tok1", the answer to the
// server's token "srv" is "tok2".
class NegotiateProvider : public SspiPlatform, public SspiFunctionTable {
public:
    NegotiateProvider() { m_prev = setSspiPlatform(this); }
    ~NegotiateProvider() override { setSspiPlatform(m_prev); }
    SspiLibrary LoadLibraryA(const char *) override { return 1; }
    bool FreeLibrary(SspiLibrary) override { return true; }
    SspiFunctionTable *InitSecurityInterfaceA(SspiLibrary) override { return this; }
    uint32_t EnumerateSecurityPackagesA(uint32_t *count, SspiPackageInfo **packages) override
    {
        m_package.name = "Negotiate";
        m_package.maxToken = 64;
        *count = 1;
        *packages = &m_package;
        return 0;
    }
    uint32_t AcquireCredentialsHandleA(const char *, const char *, uint32_t, void *, const SspiIdentity *id,
                                       SspiHandle *, SspiTimeStamp *) override
    {
        defaultCredentials = id == nullptr;
        return 0;
    }
    uint32_t FreeCredentialsHandle(SspiHandle *) override { return 0; }
    uint32_t InitializeSecurityContextA(SspiHandle *, SspiHandle *, const char *, uint32_t, uint32_t, uint32_t,
                                        SspiBufferDesc *input, uint32_t, SspiHandle *, SspiBufferDesc *output,
                                        uint32_t *, SspiTimeStamp *) override
    {
        std::string in = input ? std::string(static_cast<const char *>(input->buffers[0].data), input->buffers[0].size)
                               : std::string();
        if (input && in != "srv")
            return 0x80090308;  // invalid token
        const std::string tok = input ? "tok2" : "tok1";
        std::memcpy(output->buffers[0].data, tok.data(), tok.size());
        output->buffers[0].size = static_cast<uint32_t>(tok.size());
        return input ? 0 : 0x00090312;
    }
    uint32_t CompleteAuthToken(SspiHandle *, SspiBufferDesc *) override { return 0; }
    uint32_t DeleteSecurityContext(SspiHandle *) override { return 0; }
    uint32_t FreeContextBuffer(void *) override { return 0; }

    bool defaultCredentials = false;

private:
    SspiPackageInfo m_package;
    SspiPlatform *m_prev;
};

TEST(HttpProxyClient, NegotiateThroughTheProvider)
{
    NegotiateProvider provider;
    // base64: "tok1" dG9rMQ==, "srv" c3J2, "tok2" dG9rMg==
    proxytest::ScriptPeer peer({"h " +
                                send("HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM c3J2\r\nContent-Length: 0\r\n\r\n") +
                                " h " + send(kOk)});
    ASSERT_TRUE(peer.ok());
    Client cl(peer.port(0), "negotiate", "", "");
    ASSERT_TRUE(cl.connect(false, "example.test", 443)) << cl.text();
    EXPECT_EQ(cl.read(6), "TUNNEL");
    EXPECT_TRUE(provider.defaultCredentials);
    cl.sock.closeSocket();
    const std::string got = peer.received(0, 0);
    EXPECT_NE(got.find("Proxy-Authorization: NTLM dG9rMQ==\r\n\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Proxy-Authorization: NTLM dG9rMg==\r\n\r\n"), std::string::npos) << got;
}

TEST(HttpProxyClient, NoProxyConfigured)
{
    Client cl(0, "", "", "");
    cl.settings.m_httpProxyHost.clear();
    EXPECT_FALSE(cl.connect(false, "example.test", 443));
    EXPECT_NE(cl.text().find("No HTTP proxy hostname and/or port"), std::string::npos);

    // The system-proxy switch reads the system setting, of which this host has none.
    Client sys(0, "", "", "");
    sys.settings.m_httpProxyHost.clear();
    sys.settings.m_useSystemProxy = 1;
    EXPECT_FALSE(sys.connect(true, "example.test", 443));
    EXPECT_NE(sys.text().find("GetIEProxySetting"), std::string::npos) << sys.text();
    EXPECT_NE(sys.text().find("No HTTP proxy hostname and/or port"), std::string::npos);
}

TEST(HttpProxyClient, HeaderBlockHelpers)
{
    const char *hdr = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nX-Multi: a\r\n  b\r\nX-Empty:\r\n\r\nbody";
    struct Field {
        const char *name;
        bool found;
        const char *value;
    } fields[] = {
        {"content-length", true, "12\r\n"},
        {"X-Multi", true, "a\r\n  b\r\n"},
        {"X-Empty", true, "\r\n"},
        {"Length", false, ""},
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.name);
        orvane::StringBuffer v("keep:");
        EXPECT_EQ(getMimeHeaderFieldValue(hdr, f.name, v), f.found);
        EXPECT_EQ(std::string(v.getString()), std::string("keep:") + f.value);  // appended, never cleared
    }
    orvane::StringBuffer first;
    EXPECT_TRUE(getMimeHeaderFieldValue("Host: a\r\n", "HOST", first));
    EXPECT_STREQ(first.getString(), "a\r\n");
    EXPECT_FALSE(getMimeHeaderFieldValue(nullptr, "Host", first));

    struct Body {
        const char *name;
        std::string text;
        bool found;
        const char *body;
    } bodies[] = {
        {"body after blank line", "A: b\r\n\r\nxyz", true, "xyz"},
        {"no blank line", "A: b\r\nxyz", false, ""},
        {"length 4", "\r\n\r\n", false, ""},
        {"blank line at the very end", "A: b\r\n\r\n", false, ""},
        {"NUL before the blank line", std::string("A\0b\r\n\r\nxyz", 10), false, ""},
    };
    for (const Body &b : bodies) {
        SCOPED_TRACE(b.name);
        DataBuffer out;
        out.appendStr("pre");
        EXPECT_EQ(mimeBodyAfterHeader(b.text.data(), static_cast<uint32_t>(b.text.size()), out), b.found);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()),
                  std::string("pre") + b.body);
    }

    struct Status {
        const char *line;
        uint32_t code;
    } statuses[] = {
        {"HTTP/1.1 200 Connection established", 200},
        {"HTTP/1.0 407 Auth", 407},
        {"http/2 204", 204},
        {"HTTP/1.1 2000 OK", 0},
        {"HTTP/1.1 20", 0},
        {"HTTP/ 200", 0},
        {"garbage", 0},
        {"HTTP/1.1 302", 302},
    };
    for (const Status &s : statuses) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(httpStatusLineCode(s.line, static_cast<uint32_t>(strlen(s.line))), s.code);
    }

    orvane::StringBuffer masked("A: 1\r\nproxy-authorization: Basic abc\r\nB: 2\r\nProxy-Authorization: NTLM x");
    maskHeaderFieldValues(masked, "Proxy-Authorization");
    EXPECT_STREQ(masked.getString(), "A: 1\r\nproxy-authorization: ****\r\nB: 2\r\nProxy-Authorization: ****");
}

class Tinyproxy : public proxytest::DaemonPeer {
public:
    explicit Tinyproxy(const char *basicAuth)
    {
        const auto conf = dir() / "tinyproxy.conf";
        std::ofstream f(conf);
        f << "User nobody\nGroup nogroup\nPort " << port() << "\nListen 127.0.0.1\nTimeout 60\n"
          << "LogLevel Critical\nMaxClients 20\nAllow 127.0.0.1\n";
        if (basicAuth)
            f << "BasicAuth " << basicAuth << "\n";
        f.close();
        launch({"tinyproxy", "-d", "-c", conf.string()});
    }
};

TEST(HttpProxyClient, ThroughTinyproxy)
{
    if (!testsupport::haveProgram("tinyproxy"))
        GTEST_SKIP() << "tinyproxy is not installed";
    proxytest::ScriptPeer echo({"echo"});
    ASSERT_TRUE(echo.ok());
    {
        Tinyproxy open(nullptr);
        ASSERT_TRUE(open.ok());
        Client cl(open.port(), "", "", "");
        ASSERT_TRUE(cl.connect(false, "127.0.0.1", echo.port(0))) << cl.text();
        EXPECT_EQ(cl.roundTrip("through tinyproxy"), "through tinyproxy");
        cl.sock.closeSocket();

        Client refused(open.port(), "", "", "");
        EXPECT_FALSE(refused.connect(false, "127.0.0.1", proxytest::freePort()));
        EXPECT_NE(refused.text().find("Non-success CONNECT response."), std::string::npos);
    }
    {
        Tinyproxy guarded("puser p4ss-word");
        ASSERT_TRUE(guarded.ok());
        // No method set: the 407 is answered by a Basic retry on a new connection.
        Client cl(guarded.port(), "", "puser", "p4ss-word");
        ASSERT_TRUE(cl.connect(false, "127.0.0.1", echo.port(0))) << cl.text();
        EXPECT_NE(cl.text().find("Re-sending with Basic Authorization header..."), std::string::npos);
        EXPECT_EQ(cl.roundTrip("authorised"), "authorised");
        EXPECT_EQ(cl.text().find("p4ss-word"), std::string::npos);
        cl.sock.closeSocket();

        Client wrong(guarded.port(), "Basic", "puser", "wrong");
        EXPECT_FALSE(wrong.connect(false, "127.0.0.1", echo.port(0)));
        EXPECT_NE(wrong.text().find("HTTP proxy connect failed"), std::string::npos) << wrong.text();
        // tinyproxy answers a wrong login with 401.
        EXPECT_NE(wrong.text().find("Non-success CONNECT response."), std::string::npos);
    }
}

}  // namespace
