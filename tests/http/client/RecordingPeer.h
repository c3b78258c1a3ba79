// A python3 HTTP/1.1 peer that keeps every request it receives, byte for byte (request line,
// header block and body), as req-<n> files in its folder, and answers by path:
//   /cond...  304 when the request carries If-Modified-Since, else 200 with a Last-Modified
//             date and an Expires date in the past (so a cached copy is stale at once);
//   anything else: 200 with the body "ok".
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ScriptServer.h"

namespace recordingpeer {

inline const char *const kPeer = R"PY(
import socket, sys, threading, os
folder = sys.argv[1]
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0)); srv.listen(16)
lock = threading.Lock(); count = [0]

def field(h, name):
    for l in h.split(b'\r\n')[1:]:
        k, _, v = l.partition(b':')
        if k.strip().lower() == name: return v.strip()
    return None

def handle(c):
    buf = b''
    try:
        while True:
            while b'\r\n\r\n' not in buf:
                d = c.recv(65536)
                if not d: return
                buf += d
            h, buf = buf.split(b'\r\n\r\n', 1)
            n = int(field(h, b'content-length') or 0)
            while len(buf) < n:
                d = c.recv(65536)
                if not d: return
                buf += d
            body, buf = buf[:n], buf[n:]
            with lock:
                count[0] += 1
                name = os.path.join(folder, 'req-%d' % count[0])
            open(name + '.tmp', 'wb').write(h + b'\r\n\r\n' + body)
            os.rename(name + '.tmp', name)
            path = h.split(b' ')[1]
            if path.startswith(b'/cond') and field(h, b'if-modified-since') is not None:
                c.sendall(b'HTTP/1.1 304 Not Modified\r\n\r\n')
            elif path.startswith(b'/cond'):
                b = b'fresh body'
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n'
                          b'Expires: Tue, 02 Jan 2024 03:04:05 GMT\r\n\r\n' % len(b) + b)
            else:
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')
    except Exception:
        pass
    finally:
        c.close()

open(os.path.join(folder, 'port.tmp'), 'w').write(str(srv.getsockname()[1]))
os.rename(os.path.join(folder, 'port.tmp'), os.path.join(folder, 'port'))
while True:
    c, _ = srv.accept()
    threading.Thread(target=handle, args=(c,), daemon=True).start()
)PY";

class Peer {
public:
    Peer()
    {
        if (testsupport::haveProgram("python3") && server.start(kPeer, {server.dir().string()}))
            port = server.port();
    }

    // Number of requests received so far.
    int count() const
    {
        int n = 0;
        while (std::filesystem::exists(server.dir() / ("req-" + std::to_string(n + 1))))
            ++n;
        return n;
    }
    // The n-th request (1-based) as received; empty when there is none.
    std::string request(int n) const
    {
        std::ifstream f(server.dir() / ("req-" + std::to_string(n)), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string last() const { return request(count()); }

    testsupport::ScriptServer server;
    int port = 0;
};

inline Peer &peer()
{
    static Peer p;
    return p;
}

}  // namespace recordingpeer
