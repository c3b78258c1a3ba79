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
#include "http/client/_clsTcp.h"
#include "http/message/_ovHttpRequest.h"
#include "net/SocketParams.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char *kPeer = R"PY(
import socket, sys, threading, hashlib, re, time
log = open(sys.argv[2], 'a', buffering=1)
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0)); srv.listen(16)
open(sys.argv[1], 'w').write(str(srv.getsockname()[1]))

def read_header(c, buf):
    while b'\r\n\r\n' not in buf:
        d = c.recv(65536)
        if not d: return None, buf
        buf += d
    h, rest = buf.split(b'\r\n\r\n', 1)
    return h.decode('latin-1'), rest

def field(h, name):
    for l in h.split('\r\n')[1:]:
        k, _, v = l.partition(':')
        if k.strip().lower() == name: return v.strip()
    return ''

def send(c, status, body=b'', extra=''):
    c.sendall(('HTTP/1.1 %s\r\nContent-Length: %d\r\n%s\r\n' % (status, len(body), extra)).encode() + body)

def read_body(c, h, rest):
    n = int(field(h, 'content-length') or 0)
    while len(rest) < n:
        d = c.recv(65536)
        if not d: break
        rest += d
    return rest[:n], rest[n:]

def handle(c):
    buf = b''
    try:
        while True:
            h, buf = read_header(c, buf)
            if h is None: return
            method, path = h.split(' ')[0], h.split(' ')[1]
            if path == '/expect417':
                send(c, '417 Expectation Failed', b'', 'Connection: close\r\n')
                c.settimeout(0.5)
                try: got = c.recv(65536)
                except Exception: got = b''
                log.write('%s %s body=%d\n' % (method, path, len(buf + got))); return
            if path == '/early413':
                send(c, '413 Payload Too Large', b'too big', 'Connection: close\r\n')
                # Drain what the client still sends, as servers do before closing, so no reset
                # destroys the answer in the client's receive queue.
                c.settimeout(3)
                try:
                    while c.recv(1 << 20): pass
                except Exception: pass
                return
            body, buf = read_body(c, h, buf)
            log.write('%s %s body=%d cl=%s auth=%s\n' % (method, path, len(body), field(h, 'content-length') or '-', field(h, 'authorization') or '-'))
            if path == '/see-other': send(c, '303 See Other', b'', 'Location: /landing\r\n')
            elif path == '/temp': send(c, '307 Temporary Redirect', b'', 'Location: /landing\r\n')
            elif path == '/landing': send(c, '200 OK', b'landed:' + body)
            elif path == '/basic': send(c, '401 Unauthorized', b'no', 'WWW-Authenticate: Basic realm="r"\r\n')
            elif path == '/digest':
                a = field(h, 'authorization')
                if not a.startswith('Digest '):
                    send(c, '401 Unauthorized', b'no', 'WWW-Authenticate: Digest realm="r", nonce="n1", qop="auth"\r\n'); continue
                p = dict(re.findall(r'(\w+)="?([^",]*)"?', a[7:]))
                ha1 = hashlib.md5(b'u:r:pw').hexdigest()
                ha2 = hashlib.md5((method + ':' + p['uri']).encode()).hexdigest()
                want = hashlib.md5(':'.join([ha1, 'n1', p['nc'], p['cnonce'], 'auth', ha2]).encode()).hexdigest()
                send(c, '200 OK' if want == p['response'] else '403 Forbidden', b'digest-ok' if want == p['response'] else b'bad')
            else: send(c, '404 Not Found')
    except Exception as e:
        log.write('error %r\n' % e)
    finally:
        c.close()

while True:
    c, _ = srv.accept()
    threading.Thread(target=handle, args=(c,), daemon=True).start()
)PY";

class Peer {
public:
    Peer()
    {
        if (!testsupport::haveProgram("python3"))
            return;
        const auto script = dir.path() / "peer.py";
        std::ofstream(script) << kPeer;
        const auto portFile = dir.path() / "port";
        pid = std::atoi(testsupport::runCommand("python3 " + script.string() + " " + portFile.string() + " " +
                                                (dir.path() / "log").string() + " >/dev/null 2>&1 & echo $!")
                            .out.c_str());
        for (int i = 0; i < 100 && port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::ifstream f(portFile);
            f >> port;
        }
    }
    ~Peer()
    {
        if (pid > 0)
            testsupport::runCommand("kill " + std::to_string(pid));
    }
    std::string log() const
    {
        std::ifstream f(dir.path() / "log");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    testsupport::TempDir dir;
    int pid = 0;
    int port = 0;
};

Peer &peer()
{
    static Peer p;
    return p;
}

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
        return retryAfterLostConnectionDiscovered2(pool, opts, settings, "127.0.0.1", peer().port, false, false,
                                                   req, result, body, sp, log);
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
