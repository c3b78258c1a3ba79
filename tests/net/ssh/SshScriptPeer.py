# A scripted SSH server side for the transport tests, on 127.0.0.1. Each connection names its
# case in its version line ("SSH-2.0-..._caseN"). The server then sends a line before its
# version line, its version line and the case's packets at once (sealed with the case's
# server-to-client algorithms), reads everything after the client's version line until the
# client closes, and writes LOGFILE.N: the client's version line, then the client's payloads
# (hex, comma separated) opened with the client-to-server algorithms.
#   SshScriptPeer.py PORTFILE LOGFILE CASE [CASE...]
#   CASE: S2C;C2S;PAYLOADS
#   S2C and C2S: cipher,mac,zlib(0|1),keyhex,ivhex,mackeyhex ("-" for empty); S2C "stall":
#     the server sends nothing at all, not even its version line
#   PAYLOADS: hex payloads, comma separated ("-" for none; "." for an empty payload; "=hex"
#     for bytes sent as they are, not sealed: only in cases without a cipher)
import sys

import SshPacketPeer as peer
from SshPeerListen import serve_forever, write_whole


def algs(text):
    c, m, z, k, iv, mk = text.split(",")
    b = lambda x: b"" if x == "-" else bytes.fromhex(x)  # noqa: E731
    return c, m, z == "1", b(k), b(iv), b(mk)


def serve(conn, log_file, cases):
    data = b""
    while b"\r\n" not in data:
        d = conn.recv(65536)
        if not d:
            return
        data += d
    line, _, rest = data.partition(b"\r\n")
    n = int(line.decode().rsplit("_case", 1)[1])
    s2c, c2s, payload_text = cases[n].split(";")
    items = [] if payload_text == "-" else payload_text.split(",")
    if s2c != "stall":
        c, m, z, k, iv, mk = algs(s2c)
        # Runs of sealed payloads keep one cipher stream; raw bytes go between them as they are.
        wire, seq, run = b"", 0, []
        for item in items + ["="]:
            if item.startswith("="):
                wire += peer.seal(c, m, z, k, iv, mk, seq, run) + bytes.fromhex(item[1:])
                seq, run = seq + len(run), []
            else:
                run.append(b"" if item == "." else bytes.fromhex(item))
        conn.sendall(b"a line before the version\r\nSSH-2.0-PeerTest_1.0\r\n" + wire)
    while True:
        try:
            d = conn.recv(65536)
        except ConnectionResetError:
            # A client that closes with bytes of ours unread resets; what it sent came first.
            break
        if not d:
            break
        rest += d
    c, m, z, k, iv, mk = algs(c2s)
    result = peer.open_stream(c, m, z, k, iv, mk, 0, rest)
    write_whole("%s.%d" % (log_file, n), line.decode() + "\n" + result + "\n")
    conn.close()


def main():
    port_file, log_file = sys.argv[1:3]
    cases = sys.argv[3:]
    serve_forever(port_file, lambda conn, address, n: serve(conn, log_file, cases))


main()
