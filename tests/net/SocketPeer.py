# TCP peer for the socket tests. Prints the port it listens on, then serves until killed.
#   SocketPeer.py MODE HOST [ARGS]
#   echo                          echo every connection until it closes
#   sink                          read to EOF, answer the byte count as text, close
#   source N                      send N pattern bytes (i % 251), then close
#   parts END DELAY_MS HEX...     send each part with DELAY_MS between, then END: hold | close | reset
#   hold                          accept and stay silent
#   refuse                        print a port nothing listens on
#   backlog                       a listener whose accept queue is full: connects never finish
import socket, struct, sys, threading, time

mode, host = sys.argv[1], sys.argv[2]
args = sys.argv[3:]
family = socket.AF_INET6 if ':' in host else socket.AF_INET


def listener(backlog=16):
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, 0))
    s.listen(backlog)
    return s


def announce(s):
    print(s.getsockname()[1], flush=True)


def serve(conn):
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
        elif mode == 'hold':
            while conn.recv(65536):
                pass
    except OSError:
        pass
    finally:
        conn.close()


if mode == 'refuse':
    s = listener()
    port = s.getsockname()[1]
    s.close()
    print(port, flush=True)
    time.sleep(3600)
elif mode == 'backlog':
    s = listener(0)
    fill = []
    for _ in range(3):
        c = socket.socket(family, socket.SOCK_STREAM)
        c.setblocking(False)
        try:
            c.connect(s.getsockname()[:2])
        except BlockingIOError:
            pass
        fill.append(c)
    time.sleep(0.1)
    announce(s)
    time.sleep(3600)
else:
    s = listener()
    announce(s)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
