# An SSH server side for the channel tests, in clear (no key exchange), on 127.0.0.1. After the
# version lines it answers channel messages; the target port of a direct-tcpip open picks the
# behaviour of the channel, and data sent on it may be a command. Every message received is
# appended to LOGFILE.P (P: the client's source port) as "type detail" lines.
#   SshChannelPeer.py PORTFILE LOGFILE
# Target ports: 1 echo (window 1 MiB, packets of 32 KiB); 2 refused (OPEN_FAILURE 2);
# 3 echo with a 5000-byte window refilled by each packet's size; 4 like 1 but a CHANNEL_REQUEST
# for the channel precedes the confirmation.
# Commands (the whole data of one packet): "script" sends a keepalive request (want reply),
# extended data "err", data "out", exit-status 3, EOF and CLOSE; "flood N" sends N bytes of data
# in 32 KiB packets; "close" sends CLOSE.
import os
import struct
import sys

from SshPeerListen import serve_forever


def pack_str(b):
    if isinstance(b, str):
        b = b.encode()
    return struct.pack(">I", len(b)) + b


def frame(payload):
    pad = 4 + ((8 - ((len(payload) + 9) % 8)) % 8)
    return struct.pack(">IB", 1 + len(payload) + pad, pad) + payload + os.urandom(pad)


class Conn:
    def __init__(self, sock, log):
        self.s = sock
        self.buf = b""
        self.log = log

    def read(self, n):
        while len(self.buf) < n:
            d = self.s.recv(65536)
            if not d:
                raise EOFError
            self.buf += d
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def line(self):
        while b"\r\n" not in self.buf:
            d = self.s.recv(65536)
            if not d:
                raise EOFError
            self.buf += d
        out, _, self.buf = self.buf.partition(b"\r\n")
        return out

    def packet(self):
        plen = struct.unpack(">I", self.read(4))[0]
        body = self.read(plen)
        return body[1 : len(body) - body[0]]

    def send(self, payload):
        self.s.sendall(frame(payload))

    def note(self, text):
        self.log.write(text + "\n")
        self.log.flush()


def serve(sock, log_name):
    with open(log_name, "w") as log:
        c = Conn(sock, log)
        c.s.sendall(b"SSH-2.0-ChannelPeer_1.0\r\n")
        c.note("version " + c.line().decode())
        chans = {}  # client channel -> target port
        closed = set()  # channels the server sent CLOSE on
        try:
            while True:
                p = c.packet()
                t = p[0]
                if t == 90:
                    o = 5
                    n = struct.unpack(">I", p[1:5])[0]
                    ctype = p[o : o + n].decode()
                    o += n
                    sender, window, maxp = struct.unpack(">III", p[o : o + 12])
                    o += 12
                    n = struct.unpack(">I", p[o : o + 4])[0]
                    host = p[o + 4 : o + 4 + n].decode()
                    o += 4 + n
                    port = struct.unpack(">I", p[o : o + 4])[0]
                    c.note("open %s %d %d %d %s %d" % (ctype, sender, window, maxp, host, port))
                    if port == 2:
                        c.send(bytes([92]) + struct.pack(">II", sender, 2) + pack_str("connect failed") + pack_str(""))
                        continue
                    if port == 4:
                        c.send(bytes([98]) + struct.pack(">I", sender) + pack_str("early@example.org") + b"\0")
                    win = 5000 if port == 3 else 1 << 20
                    chans[sender] = port
                    c.send(bytes([91]) + struct.pack(">IIII", sender, 1000 + sender, win, 32768))
                elif t == 94:
                    ch, n = struct.unpack(">II", p[1:9])
                    data = p[9 : 9 + n]
                    recipient = ch - 1000
                    c.note("data %d %d" % (recipient, n))
                    if chans.get(recipient) == 3:
                        c.send(bytes([93]) + struct.pack(">II", recipient, n))
                    if data == b"script":
                        c.send(bytes([98]) + struct.pack(">I", recipient) + pack_str("keepalive@example.org") + b"\1")
                        c.send(bytes([95]) + struct.pack(">II", recipient, 1) + pack_str("err"))
                        c.send(bytes([94]) + struct.pack(">I", recipient) + pack_str("out"))
                        c.send(bytes([98]) + struct.pack(">I", recipient) + pack_str("exit-status") + b"\0" + struct.pack(">I", 3))
                        c.send(bytes([96]) + struct.pack(">I", recipient))
                        c.send(bytes([97]) + struct.pack(">I", recipient))
                        closed.add(recipient)
                    elif data.startswith(b"flood "):
                        left = int(data[6:])
                        while left:
                            k = min(left, 32768)
                            c.send(bytes([94]) + struct.pack(">I", recipient) + pack_str(b"f" * k))
                            left -= k
                    elif data == b"close":
                        c.send(bytes([97]) + struct.pack(">I", recipient))
                        closed.add(recipient)
                    else:
                        c.send(bytes([94]) + struct.pack(">I", recipient) + pack_str(data))
                elif t == 93:
                    ch, n = struct.unpack(">II", p[1:9])
                    c.note("adjust %d %d" % (ch - 1000, n))
                elif t == 97:
                    ch = struct.unpack(">I", p[1:5])[0]
                    c.note("close %d" % (ch - 1000))
                    if ch - 1000 not in closed:
                        c.send(bytes([97]) + struct.pack(">I", ch - 1000))
                        closed.add(ch - 1000)
                elif t == 100 or t == 99:
                    ch = struct.unpack(">I", p[1:5])[0]
                    c.note("%s %d" % ("failure" if t == 100 else "success", ch - 1000))
                elif t == 2:
                    c.note("ignore")
                else:
                    c.note("other %d" % t)
        except (EOFError, OSError):
            c.note("eof")


def main():
    port_file, log_file = sys.argv[1:3]
    serve_forever(port_file, lambda conn, address, n: serve(conn, "%s.%d" % (log_file, address[1])))


main()
