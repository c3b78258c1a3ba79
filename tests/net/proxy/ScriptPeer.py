# Scripted TCP peer for the proxy tests: one listener per SPEC on 127.0.0.1; prints the ports on
# one line, then serves until killed. A SPEC lists its connections separated by ';' (the
# listener accepts them in order), each a list of steps separated by blanks:
#   rN      read exactly N bytes            h     read through the first blank line
#   sHEX    send the bytes                  c     close (also the end of every script)
#   echo    echo everything until the peer closes
# What each connection reads is written to DIR/<listener>.<connection>.bin, and an empty
# DIR/<listener>.<connection>.done follows when the connection ends.
#   ScriptPeer.py DIR SPEC [SPEC...]
import os, socket, sys, threading

out_dir = sys.argv[1]


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        d = conn.recv(n - len(data))
        if not d:
            break
        data += d
    return data


def read_header(conn):
    data = b""
    while not data.endswith(b"\r\n\r\n"):
        d = conn.recv(1)
        if not d:
            break
        data += d
    return data


def run(conn, steps, path):
    got = b""
    try:
        for step in steps:
            if step == "echo":
                while True:
                    d = conn.recv(65536)
                    if not d:
                        break
                    conn.sendall(d)
            elif step == "h":
                got += read_header(conn)
            elif step.startswith("r"):
                got += read_exact(conn, int(step[1:]))
            elif step.startswith("s"):
                with open(path + ".bin", "wb") as f:
                    f.write(got)
                conn.sendall(bytes.fromhex(step[1:]))
            elif step == "c":
                break
    except OSError:
        pass
    finally:
        with open(path + ".bin", "wb") as f:
            f.write(got)
        conn.close()
        open(path + ".done", "w").close()


def serve(index, s, spec):
    conns = spec.split(";")
    for i, script in enumerate(conns):
        conn, _ = s.accept()
        steps = script.split()
        if steps == ["echo"]:  # an echo listener serves any number of connections at once
            threading.Thread(target=run, args=(conn, steps, os.path.join(out_dir, "%d.%d" % (index, i))),
                             daemon=True).start()
            conns.append("echo")
            continue
        run(conn, steps, os.path.join(out_dir, "%d.%d" % (index, i)))


listeners = []
for spec in sys.argv[2:]:
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    listeners.append((s, spec))
print(" ".join(str(s.getsockname()[1]) for s, _ in listeners), flush=True)
for i, (s, spec) in enumerate(listeners):
    threading.Thread(target=serve, args=(i, s, spec), daemon=True).start()
threading.Event().wait()
