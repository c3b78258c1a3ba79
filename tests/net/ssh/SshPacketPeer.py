# An independent SSH binary-packet codec from python's primitives, for the packet-layer tests.
# Each input line: "open|seal cipher mac compress key iv mackey seq data"
#   open: data is a hex stream of packets; prints the payloads' hex, comma separated, or ERR <why>
#   seal: data is hex payloads, comma separated; prints the hex stream of packets
import hashlib
import hmac
import os
import struct
import sys
import warnings
import zlib

warnings.filterwarnings("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402
from cryptography.hazmat.primitives import poly1305  # noqa: E402

try:
    from cryptography.hazmat.decrepit.ciphers import algorithms as old_algorithms
except ImportError:
    old_algorithms = algorithms

CIPHERS = {
    # name: (algorithm factory, mode, block)
    "none": (None, None, 8),
    "aes256-cbc": (algorithms.AES, "cbc", 16),
    "aes128-cbc": (algorithms.AES, "cbc", 16),
    "aes192-cbc": (algorithms.AES, "cbc", 16),
    "aes256-ctr": (algorithms.AES, "ctr", 16),
    "aes128-ctr": (algorithms.AES, "ctr", 16),
    "aes192-ctr": (algorithms.AES, "ctr", 16),
    "blowfish-cbc": (old_algorithms.Blowfish, "cbc", 8),
    "3des-cbc": (old_algorithms.TripleDES, "cbc", 8),
    "arcfour128": (old_algorithms.ARC4, "arc4", 8),
    "arcfour256": (old_algorithms.ARC4, "arc4", 8),
    "chacha20-poly1305@openssh.com": (None, "chacha", 8),
}
MACS = {
    "none": (None, 0, False),
    "hmac-sha1": (hashlib.sha1, 20, False),
    "hmac-sha1-96": (hashlib.sha1, 12, False),
    "hmac-md5": (hashlib.md5, 16, False),
    "hmac-sha2-256": (hashlib.sha256, 32, False),
    "hmac-sha2-512": (hashlib.sha512, 64, False),
    "hmac-ripemd160": ("ripemd160", 20, False),
    "hmac-sha1-etm@openssh.com": (hashlib.sha1, 20, True),
    "hmac-sha2-256-etm@openssh.com": (hashlib.sha256, 32, True),
    "hmac-sha2-512-etm@openssh.com": (hashlib.sha512, 64, True),
}


def make_stream(name, key, iv, encrypt):
    alg, mode, _ = CIPHERS[name]
    if alg is None:
        return None
    if mode == "cbc":
        c = Cipher(alg(key), modes.CBC(iv[: alg.block_size // 8]))
    elif mode == "ctr":
        c = Cipher(alg(key), modes.CTR(iv[:16]))
    else:
        c = Cipher(alg(key), None)
    ctx = c.encryptor() if encrypt else c.decryptor()
    if mode == "arc4":
        ctx.update(b"\0" * 1536)
    return ctx


def chacha(key, counter, seq, data):
    nonce = struct.pack("<Q", counter) + struct.pack(">Q", seq)
    return Cipher(algorithms.ChaCha20(key, nonce), None).encryptor().update(data)


def poly_tag(key2, seq, data):
    otk = chacha(key2, 0, seq, b"\0" * 32)
    return poly1305.Poly1305.generate_tag(otk, data)


def mac_of(mac, mackey, seq, data):
    h, n, _ = MACS[mac]
    if h is None:
        return b""
    digest = (lambda d=b"": hashlib.new("ripemd160", d)) if h == "ripemd160" else h
    return hmac.new(mackey, struct.pack(">I", seq) + data, digest).digest()[:n]


def seal(cipher, mac, comp, key, iv, mackey, seq, payloads):
    out = b""
    ctx = make_stream(cipher, key, iv, True)
    etm = MACS[mac][2]
    z = zlib.compressobj(6) if comp else None
    for p in payloads:
        if z:
            p = z.compress(p) + z.flush(zlib.Z_SYNC_FLUSH)
        B = CIPHERS[cipher][2]
        aead = cipher.startswith("chacha")
        c = 4 if (etm or aead) else 0
        pad = 4 + ((B - ((len(p) + 9 - c) % B)) % B)
        body = bytes([pad]) + p + os.urandom(pad)
        plen = struct.pack(">I", len(body))
        if aead:
            enc_len = chacha(key[32:], 0, seq, plen)
            enc = chacha(key[:32], 1, seq, body)
            out += enc_len + enc + poly_tag(key[:32], seq, enc_len + enc)
        elif etm:
            enc = ctx.update(body) if ctx else body
            out += plen + enc + mac_of(mac, mackey, seq, plen + enc)
        else:
            m = mac_of(mac, mackey, seq, plen + body)
            out += (ctx.update(plen + body) if ctx else plen + body) + m
        seq = (seq + 1) & 0xFFFFFFFF
    return out


def open_stream(cipher, mac, comp, key, iv, mackey, seq, data):
    ctx = make_stream(cipher, key, iv, False)
    _, maclen, etm = MACS[mac]
    aead = cipher.startswith("chacha")
    stream = ctx is None or cipher.startswith("arcfour")
    bs = 4 if (etm or aead or stream) else CIPHERS[cipher][2]
    z = zlib.decompressobj() if comp else None
    payloads = []
    i = 0
    while i < len(data):
        if aead:
            enc_len = data[i : i + 4]
            plen = struct.unpack(">I", chacha(key[32:], 0, seq, enc_len))[0]
            enc = data[i + 4 : i + 4 + plen]
            tag = data[i + 4 + plen : i + 20 + plen]
            if poly_tag(key[:32], seq, enc_len + enc) != tag:
                return "ERR tag"
            body = chacha(key[:32], 1, seq, enc)
            i += 20 + plen
        elif etm:
            plen = struct.unpack(">I", data[i : i + 4])[0]
            enc = data[i + 4 : i + 4 + plen]
            m = data[i + 4 + plen : i + 4 + plen + maclen]
            if mac_of(mac, mackey, seq, data[i : i + 4] + enc) != m:
                return "ERR mac"
            body = ctx.update(enc) if ctx else enc
            i += 4 + plen + maclen
        else:
            first = ctx.update(data[i : i + bs]) if ctx else data[i : i + bs]
            plen = struct.unpack(">I", first[:4])[0]
            rest = data[i + bs : i + 4 + plen]
            clear = first + (ctx.update(rest) if ctx else rest)
            m = data[i + 4 + plen : i + 4 + plen + maclen]
            if mac_of(mac, mackey, seq, clear) != m:
                return "ERR mac"
            body = clear[4:]
            i += 4 + plen + maclen
        if (len(body) + (0 if (etm or aead) else 4)) % CIPHERS[cipher][2] != 0:
            return "ERR align"
        padlen = body[0]
        if padlen < 4:
            return "ERR padding"
        p = body[1 : len(body) - padlen]
        if z:
            p = z.decompress(p)
        payloads.append(p.hex())
        seq = (seq + 1) & 0xFFFFFFFF
    return ",".join(payloads)


def main():
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        op, cipher, mac, comp = f[0], f[1], f[2], f[3] == "1"
        key, iv, mackey = (bytes.fromhex(x) if x != "-" else b"" for x in f[4:7])
        seq = int(f[7])
        data = f[8] if len(f) > 8 else ""
        if op == "seal":
            payloads = [bytes.fromhex(x) for x in data.split(",")] if data else []
            print(seal(cipher, mac, comp, key, iv, mackey, seq, payloads).hex())
        else:
            print(open_stream(cipher, mac, comp, key, iv, mackey, seq, bytes.fromhex(data)))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
