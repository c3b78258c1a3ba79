# Echoing HTTP/1.1 server for the request-operation tests: prints its port, then answers each
# request by path. Most paths send back the exact request bytes it received (head, blank line,
# body) so the tests see what went on the wire.  Usage: RequestOpsPeer.py
import socket, sys, threading

srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(32)
print(srv.getsockname()[1], flush=True)


def field(head, name):
    for line in head.split(b'\r\n')[1:]:
        k, _, v = line.partition(b':')
        if k.strip().lower() == name:
            return v.strip()
    return None


def send(c, status, body=b'', extra=b'', ctype=b'application/octet-stream', head_only=False):
    c.sendall(b'HTTP/1.1 ' + status + b'\r\nContent-Type: ' + ctype + b'\r\nContent-Length: ' +
              str(len(body)).encode() + b'\r\n' + extra + b'\r\n' + (b'' if head_only else body))


def serve(c):
    buf = b''
    try:
        while True:
            while b'\r\n\r\n' not in buf:
                d = c.recv(65536)
                if not d:
                    return
                buf += d
            head, buf = buf.split(b'\r\n\r\n', 1)
            method, path = head.split(b' ')[0], head.split(b' ')[1].decode()
            early = len(buf)
            if field(head, b'expect') == b'100-continue':
                if path == '/refuse':
                    send(c, b'417 Expectation Failed', b'no', b'Connection: close\r\n')
                    return
                c.sendall(b'HTTP/1.1 100 Continue\r\n\r\n')
            n = int(field(head, b'content-length') or 0)
            while len(buf) < n:
                d = c.recv(65536)
                if not d:
                    return
                buf += d
            body, buf = buf[:n], buf[n:]
            echo = head + b'\r\n\r\n' + body
            if path == '/see-other':
                send(c, b'303 See Other', b'', b'Location: /echo/after303\r\n')
            elif path == '/temp':
                send(c, b'307 Temporary Redirect', b'', b'Location: /echo/after307\r\n')
            elif path == '/setcookie':
                send(c, b'200 OK', b'set', b'Set-Cookie: sid=abc123; Path=/\r\n')
            elif path == '/continue':
                send(c, b'200 OK', b'early=%d\r\n' % early + echo)
            elif path == '/chunked':
                parts = [echo[i:i + 7] for i in range(0, len(echo), 7)]
                out = b''.join(b'%x;ext=1\r\n' % len(p) + p + b'\r\n' for p in parts) + b'0\r\nX-Trailer: t\r\n\r\n'
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n'
                          b'Transfer-Encoding: chunked\r\n\r\n' + out)
            elif path == '/latin1':
                send(c, b'200 OK', b'caf\xe9 ' + method, b'', b'text/plain; charset=iso-8859-1')
            elif path == '/noset':
                send(c, b'200 OK', b'caf\xe9', b'', b'text/plain')
            elif path.startswith('/status/'):
                code = path[8:11].encode()
                send(c, code + b' Scripted', b'status ' + code, b'', b'text/plain', method == b'HEAD')
            elif path == '/cut':
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\nonly ten b')
                return
            elif path.startswith('/echo') or path.startswith('/x') or path.startswith('/soap'):
                # The request head also in a field, so a HEAD answer shows what was asked.
                send(c, b'200 OK', echo, b'X-Request: ' + head.replace(b'\r\n', b' | ') + b'\r\n',
                     b'application/octet-stream', method == b'HEAD')
            else:
                send(c, b'404 Not Found', b'none', b'', b'text/plain', method == b'HEAD')
    except Exception:
        pass
    finally:
        c.close()


while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
