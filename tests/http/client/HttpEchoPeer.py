# HTTP/1.1 peer for the public-method tests: prints its port, then answers every request on a
# kept-alive connection.  /status/N answers status N; /file serves 1000 fixed bytes and honours
# "Range: bytes=N-" with 206 (/norange ignores Range); /latin1 sends ISO-8859-1 text; /png an image; anything else
# echoes the request line, the header lines and the body back as text/plain.
import socket, sys, threading

FILE = bytes((i * 7 + 3) % 256 for i in range(1000))


def read_request(c, buf):
    while b'\r\n\r\n' not in buf:
        d = c.recv(65536)
        if not d:
            return None, None, buf
        buf += d
    head, buf = buf.split(b'\r\n\r\n', 1)
    lines = head.decode('latin-1').split('\r\n')
    fields = {}
    for l in lines[1:]:
        k, _, v = l.partition(':')
        fields[k.strip().lower()] = v.strip()
    if fields.get('expect', '').lower() == '100-continue':
        c.sendall(b'HTTP/1.1 100 Continue\r\n\r\n')
    if fields.get('transfer-encoding', '').lower() == 'chunked':
        body = b''
        while True:
            while b'\r\n' not in buf:
                buf += c.recv(65536)
            size, buf = buf.split(b'\r\n', 1)
            n = int(size.split(b';')[0], 16)
            while len(buf) < n + 2:
                buf += c.recv(65536)
            body += buf[:n]
            buf = buf[n + 2:]
            if n == 0:
                break
    else:
        n = int(fields.get('content-length', '0') or 0)
        while len(buf) < n:
            d = c.recv(65536)
            if not d:
                break
            buf += d
        body, buf = buf[:n], buf[n:]
    return head, (lines[0], fields, body), buf


def answer(c, status, body, ctype, extra='', head_only=False):
    h = 'HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n%s\r\n' % (status, ctype, len(body), extra)
    c.sendall(h.encode('latin-1') + (b'' if head_only else body))


def serve(c):
    buf = b''
    try:
        while True:
            head, req, buf = read_request(c, buf)
            if req is None:
                return
            line, fields, body = req
            method, target = line.split(' ')[0], line.split(' ')[1]
            path = target.split('?')[0]
            head_only = method == 'HEAD'
            if path.startswith('/status/'):
                code = int(path[len('/status/'):])
                answer(c, '%d Status' % code, b'failed %d' % code, 'text/plain', '', head_only)
            elif path == '/file':
                rng = fields.get('range', '')
                if rng.startswith('bytes=') and rng.endswith('-'):
                    start = int(rng[6:-1])
                    answer(c, '206 Partial Content', FILE[start:], 'application/octet-stream',
                           'Content-Range: bytes %d-%d/%d\r\n' % (start, len(FILE) - 1, len(FILE)), head_only)
                else:
                    answer(c, '200 OK', FILE, 'application/octet-stream', '', head_only)
            elif path == '/norange':
                answer(c, '200 OK', FILE, 'application/octet-stream', '', head_only)
            elif path == '/latin1':
                answer(c, '200 OK', 'caf\u00e9 cr\u00e8me'.encode('latin-1'), 'text/plain; charset=iso-8859-1', '',
                       head_only)
            elif path == '/png':
                answer(c, '200 OK', b'\x89PNG\r\n\x1a\n' + FILE[:100], 'image/png', '', head_only)
            else:
                answer(c, '200 OK', head + b'\r\n\r\n' + body, 'text/plain; charset=utf-8', 'X-Echo: 1\r\n',
                       head_only)
    except OSError:
        pass
    finally:
        c.close()


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0))
    s.listen(32)
    print(s.getsockname()[1], flush=True)
    while True:
        c, _ = s.accept()
        threading.Thread(target=serve, args=(c,), daemon=True).start()


main()
