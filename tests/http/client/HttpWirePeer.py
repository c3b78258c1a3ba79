# Scripted HTTP/1.1 server for the exchange tests: prints its port, then answers each request
# by its path with exact bytes (see CASES); a connection stays open for further requests
# unless the case ends it.  Usage: HttpWirePeer.py
import gzip, socket, struct, sys, threading, time

PATTERN = bytes(i % 251 for i in range(300000))


def chunked(parts, ext=b'', trailer=b''):
    out = b''
    for i, p in enumerate(parts):
        out += b'%x' % len(p) + (ext if i == 0 else b'') + b'\r\n' + p + b'\r\n'
    return out + b'0\r\n' + trailer + b'\r\n'


def reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    conn.close()


# Each case: list of steps. ('send', bytes) | ('sleep', seconds) | ('close',) | ('reset',) | ('stall',)
CASES = {
    '/cl': [('send', b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello')],
    '/chunked_ext': [('send', b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n' +
                      chunked([b'a' * 26, b'xyz'], ext=b';name=val', trailer=b'X-Trailer: 1\r\nX-Other: 2\r\n'))],
    '/gzip_chunked': [('send', b'HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n' +
                       chunked([b'abc', b'defg']))],
    '/chunked_lf': [('send', b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\r\n0\n\n')],
    '/lf_only': [('send', b'HTTP/1.1 200 OK\nContent-Length: 3\nX-A: b\n\nabc')],
    '/close_nolen': [('send', b'HTTP/1.1 200 OK\r\n\r\n' + PATTERN), ('close',)],
    '/stall_nolen': [('send', b'HTTP/1.1 200 OK\r\n\r\npartial'), ('stall',)],
    '/reset_nolen': [('send', b'HTTP/1.1 200 OK\r\n\r\n' + PATTERN[:5000]), ('sleep', 0.2), ('reset',)],
    '/reset_cl': [('send', b'HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n' + PATTERN[:5000]),
                  ('sleep', 0.2), ('reset',)],
    '/stall_cl': [('send', b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789'), ('stall',)],
    '/huge_header': [('send', b'HTTP/1.1 200 OK\r\n' + b'X-Pad: ' + b'a' * 1000 + b'\r\n') ] +
                    [('send', b'X-Pad: ' + b'a' * 1000 + b'\r\n' * 1)] * 1100 + [('stall',)],
    '/big_header': [('send', b'HTTP/1.1 200 OK\r\n' + (b'X-Pad: ' + b'b' * 1000 + b'\r\n') * 200 +
                     b'Content-Length: 2\r\n\r\nok')],
    '/s204': [('send', b'HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n')],
    '/s404_nolen': [('send', b'HTTP/1.1 404 Not Found\r\n\r\n')],
    '/s404_close': [('send', b'HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\nnot here'), ('close',)],
    '/chunk_bad_crlf': [('send', b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n')],
    '/chunk_cut': [('send', b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort'), ('close',)],
    '/conn_close_cl': [('send', b'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nhi')],
    '/http10': [('send', b'HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi')],
    # Faults a reader of the header as C text or of any status as final got wrong.
    '/nul_header': [('send', b'HTTP/1.1 200 OK\r\nX-A: a\x00b\r\nContent-Length: 5\r\n\r\nhello world'),
                    ('close',)],
    '/early_hints': [('send', b'HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n'
                              b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello')],
    '/interim_split': [('send', b'HTTP/1.1 100 Continue\r\n\r\n'), ('sleep', 0.05),
                       ('send', b'HTTP/1.1 102 Processing\r\n\r\n'), ('sleep', 0.05),
                       ('send', b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')],
    '/range_wrong': [('send', b'HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4/10\r\n'
                              b'Content-Length: 5\r\n\r\nHELLO')],
    '/range_none': [('send', b'HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n\r\nHELLO')],
    '/range_right': [('send', b'HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\n'
                              b'Content-Length: 5\r\n\r\nWORLD')],
    '/chunk_zz': [('send', b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\nhello\r\n0\r\n\r\n')],
    '/chunk_neg': [('send', b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n')],
    '/cl_neg': [('send', b'HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nhello'), ('close',)],
    '/cl_plus': [('send', b'HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello'), ('close',)],
    '/cl_two': [('send', b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 11\r\n\r\nhello world')],
    '/cl_same_twice': [('send', b'HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello')],
    '/http19': [('send', b'HTTP/1.9 200 OK\r\nContent-Length: 2\r\n\r\nhi')],
    '/status20': [('send', b'HTTP/1.1 20 OK\r\nContent-Length: 2\r\n\r\nhi')],
    '/status099': [('send', b'HTTP/1.1 099 OK\r\nContent-Length: 2\r\n\r\nhi')],
    '/s204_stray': [('send', b'HTTP/1.1 204 No Content\r\n\r\nJUNK!')],
    '/s204_stray_late': [('send', b'HTTP/1.1 204 No Content\r\n\r\n'), ('sleep', 0.2), ('send', b'JUNK!')],
    '/redirect_file': [('send', b'HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n')],
    '/redirect_ftp': [('send', b'HTTP/1.1 301 Moved\r\nLocation: ftp://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n')],
}

# Gzip bodies, made on first use (the bomb takes a moment to compress).
GZ_BODIES = {
    '/gz_two': lambda: gzip.compress(b'first member, ') + gzip.compress(b'second member'),
    '/gz_bad': lambda: gzip.compress(b'x' * 1000)[:40] + b'\xff' * 40,
    '/gz_trailing': lambda: gzip.compress(b'payload') + b'garbage!',
    '/gz_bomb': lambda: gzip.compress(b'\0' * (24 << 20), 9),
}
GZ_LOCK = threading.Lock()


def gz_case(path):
    with GZ_LOCK:
        if path not in CASES:
            body = GZ_BODIES[path]()
            CASES[path] = [('send', b'HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n'
                            % len(body) + body)]
        return CASES[path]


def read_request(conn, buf):
    while b'\r\n\r\n' not in buf:
        d = conn.recv(65536)
        if not d:
            return None, buf
        buf += d
    head, rest = buf.split(b'\r\n\r\n', 1)
    return head, rest


def serve(conn):
    buf = b''
    try:
        while True:
            head, buf = read_request(conn, buf)
            if head is None:
                return
            path = head.split(b' ')[1].decode()
            if path.startswith('http://'):   # absolute form, as a client talks to a proxy
                path = '/' + path[7:].partition('/')[2]
            if path == '/echo_body':
                n = 0
                for line in head.split(b'\r\n')[1:]:
                    k, _, v = line.partition(b':')
                    if k.strip().lower() == b'content-length':
                        n = int(v)
                while len(buf) < n:
                    d = conn.recv(65536)
                    if not d:
                        return
                    buf += d
                body, buf = buf[:n], buf[n:]
                conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % n + body)
                continue
            if path in GZ_BODIES:
                gz_case(path)
            steps = CASES.get(path, [('send', b'HTTP/1.1 400 Bad\r\nContent-Length: 0\r\n\r\n')])
            for step in steps:
                if step[0] == 'send':
                    conn.sendall(step[1])
                elif step[0] == 'sleep':
                    time.sleep(step[1])
                elif step[0] == 'close':
                    conn.shutdown(socket.SHUT_WR)
                    while conn.recv(65536):
                        pass
                    conn.close()
                    return
                elif step[0] == 'reset':
                    reset(conn)
                    return
                elif step[0] == 'stall':
                    time.sleep(30)
                    conn.close()
                    return
    except OSError:
        pass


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
