// A scripted HTTP/1.1 peer in python3 for exact bytes: it listens on a free 127.0.0.1 port,
// answers by path, and writes one line per request it received to a log the tests read.
#pragma once
#include <string>

#include "support/ScriptServer.h"

namespace scriptedpeer {

inline const char *const kPeer = R"PY(
import socket, sys, threading, hashlib, hmac, base64, re, time, urllib.parse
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
            if path.startswith('http://'):
                # An HTTP proxy in absolute form that wants Basic credentials.
                pa = field(h, 'proxy-authorization')
                log.write('proxy %s %s proxyauth=%s\n' % (method, path, pa or '-'))
                if pa != 'Basic cHU6cHA=':
                    send(c, '407 Proxy Authentication Required', b'', 'Proxy-Authenticate: Basic realm="p"\r\n'); continue
                send(c, '200 OK', b'via-proxy'); continue
            log.write('%s %s body=%d cl=%s auth=%s range=%s\n' % (method, path, len(body), field(h, 'content-length') or '-', field(h, 'authorization') or '-', field(h, 'range') or '-'))
            if path == '/see-other': send(c, '303 See Other', b'', 'Location: /landing\r\n')
            elif path == '/temp': send(c, '307 Temporary Redirect', b'', 'Location: /landing\r\n')
            elif path.startswith('/landing') or path.startswith('/land%20ing'): send(c, '200 OK', b'landed:' + body)
            elif path == '/loginloc': send(c, '302 Found', b'', 'Location: http://evil:stolen@127.0.0.1:%d/landing\r\n' % srv.getsockname()[1])
            elif path == '/rel': send(c, '302 Found', b'', 'Location: landing?x=1\r\n')
            elif path == '/dslash': send(c, '301 Moved', b'', 'Location: //127.0.0.1:%d/landing/d\r\n' % srv.getsockname()[1])
            elif path == '/space': send(c, '302 Found', b'', 'Location: /land ing\r\n')
            elif path == '/setcookie': send(c, '200 OK', b'set', 'Set-Cookie: sid=abc123; Path=/\r\n')
            elif path == '/needcookie': log.write('cookie=%s\n' % (field(h, 'cookie') or '-')); send(c, '200 OK', b'seen')
            elif path == '/once':
                send(c, '200 OK', b'one'); return
            elif path.startswith('/oauth1'):
                a = field(h, 'authorization')
                q = lambda x: urllib.parse.quote(x, safe='~')
                ps = dict((k, urllib.parse.unquote(v)) for k, v in re.findall(r'(\w+)="([^"]*)"', a[6:]))
                sig = ps.pop('oauth_signature', ''); ps.pop('realm', None)
                u = urllib.parse.urlsplit(path)
                items = list(ps.items()) + urllib.parse.parse_qsl(u.query)
                norm = '&'.join('%s=%s' % (q(k), q(v)) for k, v in sorted((q(k), q(v)) for k, v in items))
                base = '&'.join([method, q('http://127.0.0.1:%d%s' % (srv.getsockname()[1], u.path)), q(norm)])
                want = base64.b64encode(hmac.new(b'cs&ts', base.encode(), hashlib.sha1).digest()).decode()
                send(c, '200 OK' if want == sig else '401 Unauthorized', (b'oauth-ok' if want == sig else ('bad ' + base).encode()))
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
        if (testsupport::haveProgram("python3") &&
            server.start(kPeer, {server.portFile().string(), server.logFile().string()}))
            port = server.port();
    }
    std::string log() const { return server.log(); }

    testsupport::ScriptServer server;
    int port = 0;
};

inline Peer &peer()
{
    static Peer p;
    return p;
}

}  // namespace scriptedpeer
