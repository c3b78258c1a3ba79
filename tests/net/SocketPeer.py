# TCP peer for the socket tests: one listener per SPEC on HOST. Prints their ports on one
# line, then serves until killed. Each SPEC is one argument: MODE and its words.
#   SocketPeer.py HOST SPEC [SPEC...]
#   echo                          echo every connection until it closes
#   sink                          read to EOF, answer the byte count as text, close
#   sha256 N                      read N bytes, answer their SHA-256 as hex text, then hold
#   source N                      send N pattern bytes (i % 251), then close
#   parts END DELAY_MS HEX...     send each part with DELAY_MS between, then END: hold | close | reset
#   reset HEX                     wait for one byte, send HEX, then reset the connection
#   hold                          accept and stay silent, reading until the peer closes
#   stall                         accept and never read nor close
#   refuse                        a port nothing listens on
#   backlog                       a listener whose accept queue is full: connects never finish
import hashlib, socket, struct, sys, threading, time

host = sys.argv[1]
family = socket.AF_INET6 if ':' in host else socket.AF_INET


def listener(backlog=16):
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, 0))
    s.listen(backlog)
    return s


def serve(conn, mode, args):
    try:
        if mode == 'echo':
            while True:
                d = conn.recv(65536)
                if not d:
                    break
                conn.sendall(d)
        elif mode == 'sink':
            n = 0
            while True:
                d = conn.recv(1 << 20)
                if not d:
                    break
                n += len(d)
            conn.sendall(str(n).encode())
        elif mode == 'sha256':
            want, h = int(args[0]), hashlib.sha256()
            while want > 0:
                d = conn.recv(min(want, 1 << 20))
                if not d:
                    break
                h.update(d)
                want -= len(d)
            conn.sendall(h.hexdigest().encode())
            while conn.recv(65536):
                pass
        elif mode == 'source':
            total = int(args[0])
            block = bytes(i % 251 for i in range(251 * 261))
            sent = 0
            while sent < total:
                k = min(total - sent, len(block))
                conn.sendall(block[:k])
                sent += k
        elif mode == 'parts':
            end, delay = args[0], int(args[1]) / 1000.0
            for i, h in enumerate(args[2:]):
                if i:
                    time.sleep(delay)
                conn.sendall(bytes.fromhex(h))
            if end == 'reset':
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            elif end == 'hold':
                while conn.recv(65536):
                    pass
        elif mode == 'reset':
            # Only after the client spoke: a reset racing the connect would fail the connect.
            conn.recv(1)
            conn.sendall(bytes.fromhex(args[0]))
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        elif mode == 'hold':
            while conn.recv(65536):
                pass
        elif mode == 'stall':
            time.sleep(3600)
    except OSError:
        pass
    finally:
        conn.close()


keep = []


def start(spec):
    mode, args = spec.split()[0], spec.split()[1:]
    if mode == 'refuse':
        s = listener()
        port = s.getsockname()[1]
        s.close()
        return port
    if mode == 'backlog':
        s = listener(0)
        for _ in range(3):
            c = socket.socket(family, socket.SOCK_STREAM)
            c.setblocking(False)
            try:
                c.connect(s.getsockname()[:2])
            except BlockingIOError:
                pass
            keep.append(c)
        keep.append(s)
        return s.getsockname()[1]
    s = listener()
    keep.append(s)

    def loop():
        while True:
            conn, _ = s.accept()
            threading.Thread(target=serve, args=(conn, mode, args), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()[1]


ports = [start(spec) for spec in sys.argv[2:]]
time.sleep(0.1)   # let the backlog fillers land
print(' '.join(str(p) for p in ports), flush=True)
while True:
    time.sleep(3600)
