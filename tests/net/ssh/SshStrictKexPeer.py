# A hand-written SSH server for the strict key-exchange and login tests, on 127.0.0.1:
# curve25519-sha256 with an Ed25519 host key and one cipher and MAC, a login that takes any
# password or a verified RSA signature, and a re-exchange it starts when the client opens its
# first channel. Every CHANNEL_OPEN is refused with the number of opens so far as the reason code.
# Connection N runs row N of the arguments, "cipher,mac[,word...]", with the words:
#   strict   its first KEXINIT names kex-strict-s-v00@openssh.com; when the client's names
#            kex-strict-c-v00@openssh.com too, each direction counts from 0 after each NEWKEYS
#   keepout  under strict key exchange it still counts its own packets on across NEWKEYS
#   keepin   the same for the packets it reads
#   ignore0  an IGNORE before its KEXINIT
#   ignore1  an IGNORE right after its KEXINIT
#   ignore2  an IGNORE between its KEX_ECDH_REPLY and its NEWKEYS
#   debug1   a DEBUG right after its KEXINIT
#   reply2   its KEX_ECDH_REPLY twice in the re-exchange; it then reads what the client sends
#            after its NEWKEYS, which should be the DISCONNECT that the client's refusal of the
#            second reply sends under the new keys
#   ext=LIST when the client's first KEXINIT names ext-info-c: an EXT_INFO as the next packet
#            after its first NEWKEYS, with "ping@openssh.com" and server-sig-algs LIST (":" for
#            ","; LIST "-": no server-sig-algs). A public-key login is then refused unless its
#            algorithm is in LIST
#   extlate  that EXT_INFO waits for the client's SERVICE_REQUEST and goes with SERVICE_ACCEPT
#   ext2     the same EXT_INFO again right before USERAUTH_SUCCESS
# Each connection ends with LOGFILE.N, one event a line: "client-strict" (the client's first
# KEXINIT offered it), "strict" (both did), "publickey ALG ok|refused|bad signature", "login",
# "rekey", "open N", "disconnect CODE" (the client's DISCONNECT), "clear N" (the client's first
# packet after its NEWKEYS came in clear, message number N: it should be under the new keys),
# "error WHY" (what made the server give up).
#   SshStrictKexPeer.py PORTFILE LOGFILE ROW...
import hashlib
import os
import socket
import struct
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ed25519, padding, rsa, x25519

import SshPacketPeer as peer
from SshPeerListen import serve_forever, write_whole

KEX = "curve25519-sha256@libssh.org"
STRICT_S = "kex-strict-s-v00@openssh.com"
STRICT_C = "kex-strict-c-v00@openssh.com"
KEY_BYTES = {
    "chacha20-poly1305@openssh.com": (64, 0),
    "aes128-ctr": (16, 16),
    "aes256-ctr": (32, 16),
}
MAC_KEY_BYTES = {"none": 0, "hmac-sha1": 20, "hmac-sha2-256": 32, "hmac-sha2-512": 64}
RSA_HASHES = {"ssh-rsa": hashes.SHA1, "rsa-sha2-256": hashes.SHA256, "rsa-sha2-512": hashes.SHA512}


def u32(n):
    return struct.pack(">I", n)


def string(b):
    if isinstance(b, str):
        b = b.encode()
    return u32(len(b)) + b


def mpint(b):
    b = b.lstrip(b"\0")
    if b and b[0] & 0x80:
        b = b"\0" + b
    return string(b)


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise Failure("short message")
        out = self.data[self.at : self.at + n]
        self.at += n
        return out

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def string(self):
        return self.take(self.u32())

    def mpint(self):
        return int.from_bytes(self.string(), "big", signed=True)


class Failure(Exception):
    pass


class Disconnected(Exception):
    pass


class Direction:
    """One direction's cipher, MAC and sequence number."""

    def __init__(self, encrypt):
        self.encrypt = encrypt
        self.seq = 0
        self.install("none", "none", b"", b"", b"")

    def install(self, cipher, mac, key, iv, mackey):
        self.cipher, self.mac, self.key, self.mackey = cipher, mac, key, mackey
        self.ctx = peer.make_stream(cipher, key, iv, self.encrypt)
        self.aead = cipher.startswith("chacha")
        self.etm = peer.MACS[mac][2]
        self.maclen = peer.MACS[mac][1]
        self.block = peer.CIPHERS[cipher][2]

    def advance(self, payload, reset):
        self.seq = 0 if reset and payload[:1] == b"\x15" else (self.seq + 1) & 0xFFFFFFFF


class Connection:
    def __init__(self, conn, words, host_key, events):
        self.conn, self.words, self.host_key, self.events = conn, words, host_key, events
        self.out, self.inp = Direction(True), Direction(False)
        self.buffer = b""
        self.strict = False
        self.client_ext_info = False
        self.session_id = None
        self.check_clear = False  # the next packet read is the first after the client's NEWKEYS
        self.sig_algs = None  # the server-sig-algs sent, as a list

    # ---- bytes and packets

    def fill(self):
        d = self.conn.recv(65536)
        if not d:
            raise Disconnected()
        self.buffer += d

    def recv(self, n):
        while len(self.buffer) < n:
            self.fill()
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def peek(self, n):
        while len(self.buffer) < n:
            self.fill()
        return self.buffer[:n]

    def refuse_clear(self):
        """Ends the connection when the client's first packet after its NEWKEYS came in clear:
        a length that fits a packet of 8-byte blocks, then at least 4 bytes of padding."""
        head = self.peek(5)
        plen, pad = struct.unpack(">I", head[:4])[0], head[4]
        if not (5 <= plen <= 35000 and (plen + 4) % 8 == 0 and 4 <= pad < plen - 1):
            return
        packet = self.peek(4 + plen)
        self.events.append("clear %d" % packet[5])
        raise Disconnected()

    def send(self, payload):
        d = self.out
        aligned = 4 if (d.etm or d.aead) else 0
        pad = 4 + (d.block - (len(payload) + 9 - aligned) % d.block) % d.block
        body = bytes([pad]) + payload + os.urandom(pad)
        plen = u32(len(body))
        if d.aead:
            enc_len = peer.chacha(d.key[32:], 0, d.seq, plen)
            enc = peer.chacha(d.key[:32], 1, d.seq, body)
            wire = enc_len + enc + peer.poly_tag(d.key[:32], d.seq, enc_len + enc)
        elif d.etm:
            enc = d.ctx.update(body) if d.ctx else body
            wire = plen + enc + peer.mac_of(d.mac, d.mackey, d.seq, plen + enc)
        else:
            m = peer.mac_of(d.mac, d.mackey, d.seq, plen + body)
            wire = (d.ctx.update(plen + body) if d.ctx else plen + body) + m
        self.conn.sendall(wire)
        d.advance(payload, self.strict and "keepout" not in self.words)

    def read(self):
        if self.check_clear:
            self.check_clear = False
            self.refuse_clear()
        d = self.inp
        if d.aead:
            enc_len = self.recv(4)
            plen = struct.unpack(">I", peer.chacha(d.key[32:], 0, d.seq, enc_len))[0]
            enc, tag = self.recv(plen), self.recv(16)
            if peer.poly_tag(d.key[:32], d.seq, enc_len + enc) != tag:
                raise Failure("mac")
            body = peer.chacha(d.key[:32], 1, d.seq, enc)
        elif d.etm:
            lenb = self.recv(4)
            enc = self.recv(struct.unpack(">I", lenb)[0])
            if peer.mac_of(d.mac, d.mackey, d.seq, lenb + enc) != self.recv(d.maclen):
                raise Failure("mac")
            body = d.ctx.update(enc) if d.ctx else enc
        else:
            first = self.recv(4 if d.ctx is None else d.block)
            first = d.ctx.update(first) if d.ctx else first
            plen = struct.unpack(">I", first[:4])[0]
            if plen > 35000:
                raise Failure("length")
            rest = self.recv(4 + plen - len(first))
            clear = first + (d.ctx.update(rest) if d.ctx else rest)
            if peer.mac_of(d.mac, d.mackey, d.seq, clear) != self.recv(d.maclen):
                raise Failure("mac")
            body = clear[4:]
        payload = body[1 : len(body) - body[0]]
        d.advance(payload, self.strict and "keepin" not in self.words)
        if payload[:1] == b"\x01":
            self.events.append("disconnect %d" % struct.unpack(">I", payload[1:5])[0])
            raise Disconnected()
        return payload

    def expect(self, number):
        payload = self.read()
        if payload[:1] != bytes([number]):
            raise Failure("message %d where %d was due" % (payload[0], number))
        return payload

    # ---- key exchange

    def kexinit(self, first):
        kex = KEX + ("," + STRICT_S if first and "strict" in self.words else "")
        cipher, mac = self.words[0], self.words[1]
        lists = [kex, "ssh-ed25519", cipher, cipher, mac, mac, "none", "none", "", ""]
        return b"\x14" + os.urandom(16) + b"".join(string(x) for x in lists) + b"\0" + u32(0)

    def key_exchange(self, first, v_c, v_s):
        mine = self.kexinit(first)
        if first and "ignore0" in self.words:
            self.send(b"\x02" + string("before"))
        self.send(mine)
        if first and "ignore1" in self.words:
            self.send(b"\x02" + string("after"))
        if first and "debug1" in self.words:
            self.send(b"\x04\x00" + string("after") + string(""))
        theirs = self.expect(20)
        kex_list = Reader(theirs[17:]).string().decode().split(",")
        if first:
            self.client_ext_info = "ext-info-c" in kex_list
            if STRICT_C in kex_list:
                self.events.append("client-strict")
            self.strict = "strict" in self.words and STRICT_C in kex_list
            if self.strict:
                self.events.append("strict")
        q_c = Reader(self.expect(30)[1:]).string()
        eph = x25519.X25519PrivateKey.generate()
        q_s = eph.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        k = eph.exchange(x25519.X25519PublicKey.from_public_bytes(q_c))
        pub = self.host_key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        k_s = string("ssh-ed25519") + string(pub)
        h = hashlib.sha256(
            string(v_c) + string(v_s) + string(theirs) + string(mine) + string(k_s) + string(q_c) + string(q_s)
            + mpint(k)
        ).digest()
        if self.session_id is None:
            self.session_id = h
        sig = string("ssh-ed25519") + string(self.host_key.sign(h))
        self.send(b"\x1f" + string(k_s) + string(q_s) + string(sig))
        if not first and "reply2" in self.words:
            self.send(b"\x1f" + string(k_s) + string(q_s) + string(sig))
        if first and "ignore2" in self.words:
            self.send(b"\x02" + string("between"))

        def derive(letter, n):
            out = hashlib.sha256(mpint(k) + h + letter + self.session_id).digest()
            while len(out) < n:
                out += hashlib.sha256(mpint(k) + h + out).digest()
            return out[:n]

        cipher, mac = self.words[0], self.words[1]
        key_n, iv_n = KEY_BYTES[cipher]
        mac_n = 0 if cipher.startswith("chacha") else MAC_KEY_BYTES[mac.replace("-etm@openssh.com", "")]
        self.send(b"\x15")
        self.out.install(cipher, mac, derive(b"D", key_n), derive(b"B", iv_n), derive(b"F", mac_n))
        if first and "extlate" not in self.words:
            self.send_ext_info()
        self.expect(21)
        self.inp.install(cipher, mac, derive(b"C", key_n), derive(b"A", iv_n), derive(b"E", mac_n))
        self.check_clear = True

    # ---- user authentication

    def send_ext_info(self):
        listed = [w[4:] for w in self.words if w.startswith("ext=")]
        if not listed or not self.client_ext_info:
            return
        exts = [(b"ping@openssh.com", b"0")]
        if listed[0] != "-":
            self.sig_algs = listed[0].split(":")
            exts.append((b"server-sig-algs", ",".join(self.sig_algs).encode()))
        self.send(b"\x07" + u32(len(exts)) + b"".join(string(k) + string(v) for k, v in exts))

    def userauth(self, request):
        """True when the request logs in: any password, or an RSA signature that verifies."""
        r = Reader(request[1:])
        r.string()
        r.string()
        if r.string() != b"publickey":
            return True
        if r.take(1) != b"\1":
            raise Failure("public-key request without a signature")
        alg = r.string().decode()
        blob = Reader(r.string())
        signed = string(self.session_id) + request[: r.at + 1]
        sig = Reader(r.string())
        if r.at != len(r.data) or blob.string() != b"ssh-rsa" or alg not in RSA_HASHES:
            raise Failure("not an RSA public-key request")
        e, n = blob.mpint(), blob.mpint()
        if sig.string().decode() != alg:
            raise Failure("signature named otherwise than the request")
        try:
            key = rsa.RSAPublicNumbers(e, n).public_key()
            key.verify(sig.string(), signed, padding.PKCS1v15(), RSA_HASHES[alg]())
        except InvalidSignature:
            self.events.append("publickey %s bad signature" % alg)
            return False
        ok = self.sig_algs is None or alg in self.sig_algs
        self.events.append("publickey %s %s" % (alg, "ok" if ok else "refused"))
        return ok

    # ---- the session

    def run(self):
        v_s = "SSH-2.0-StrictPeer_1.0"
        self.conn.sendall(v_s.encode() + b"\r\n")
        while b"\r\n" not in self.buffer:
            self.fill()
        line, _, self.buffer = self.buffer.partition(b"\r\n")
        v_c = line.decode()
        self.key_exchange(True, v_c, v_s)
        self.expect(5)
        if "extlate" in self.words:
            self.send_ext_info()
        self.send(b"\x06" + string("ssh-userauth"))
        while not self.userauth(self.expect(50)):
            self.send(b"\x33" + string("publickey,password") + b"\0")
        if "ext2" in self.words:
            self.send_ext_info()
        self.send(b"\x34")
        self.events.append("login")
        opens = 0
        while True:
            payload = self.read()
            if payload[:1] != b"\x5a":
                continue
            opens += 1
            if opens == 1:
                self.events.append("rekey")
                self.key_exchange(False, v_c, v_s)
                if "reply2" in self.words:
                    self.read()  # the client's DISCONNECT ends the connection here
                    raise Failure("the client went on after a second KEX_ECDH_REPLY")
            r = Reader(payload[1:])
            r.string()
            sender = r.u32()
            self.send(b"\x5c" + u32(sender) + u32(opens) + string("refused") + string(""))
            self.events.append("open %d" % opens)


def serve(conn, log_file, n, row, host_key):
    conn.settimeout(20)
    events = []
    try:
        Connection(conn, row.split(","), host_key, events).run()
    except Disconnected:
        pass
    except (Failure, OSError, ValueError, IndexError, struct.error) as e:
        events.append("error %s" % e)
    conn.close()
    write_whole("%s.%d" % (log_file, n), "".join(e + "\n" for e in events))


def main():
    port_file, log_file = sys.argv[1:3]
    rows = sys.argv[3:]
    host_key = ed25519.Ed25519PrivateKey.generate()
    serve_forever(port_file, lambda conn, address, n: serve(conn, log_file, n, rows[n % len(rows)], host_key))


main()
