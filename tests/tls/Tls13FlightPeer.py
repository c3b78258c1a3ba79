# A TLS 1.3 server of our own making for the client tests: per connection n it reads the first
# ClientHello and plays the mode written in the file mode<n> of its folder, then logs one line
# "<n> <what the client sent back>" to the file log:
#   hrr:<group>   a HelloRetryRequest naming that group ("none": no key_share at all);
#                 the client's answer is "alert <level><desc>" or "hello2 <groups of its shares>"
#   flight:<list> ServerHello with an x25519 share, then the comma-separated encrypted messages
#                 (ee, cert, cv, fin) in that order; the answer is "alert ..." or "finished ok"
#                 when the client's Finished verifies.
# TLS_AES_128_GCM_SHA256 only; the certificate is a self-signed P-256 one made at start.
import datetime, hashlib, hmac, os, socket, struct, sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, x25519
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.x509.oid import NameOID

HRR_RANDOM = bytes.fromhex('CF21AD74E59A6111BE1D8C021E65B891C2A211167ABB8C5E079E09E2C8A8339C')
folder = sys.argv[1]

key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'localhost')])
now = datetime.datetime.now(datetime.timezone.utc)
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
        .serial_number(1).not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=2)).sign(key, hashes.SHA256()))
cert_der = cert.public_bytes(serialization.Encoding.DER)


def u16(v): return struct.pack('>H', v)
def u24(v): return struct.pack('>I', v)[1:]
def hs(t, body): return bytes([t]) + u24(len(body)) + body
def ext(t, data): return u16(t) + u16(len(data)) + data
def record(t, body): return bytes([t]) + b'\x03\x03' + u16(len(body)) + body
def sha(b): return hashlib.sha256(b).digest()


def extract(salt, ikm): return hmac.new(salt, ikm, hashlib.sha256).digest()


def expand_label(secret, label, context, length):
    full = b'tls13 ' + label
    info = u16(length) + bytes([len(full)]) + full + bytes([len(context)]) + context
    out, block, i = b'', b'', 1
    while len(out) < length:
        block = hmac.new(secret, block + info + bytes([i]), hashlib.sha256).digest()
        out += block
        i += 1
    return out[:length]


class Direction:
    def __init__(self, secret):
        self.key = AESGCM(expand_label(secret, b'key', b'', 16))
        self.iv = expand_label(secret, b'iv', b'', 12)
        self.finished = expand_label(secret, b'finished', b'', 32)
        self.seq = 0

    def nonce(self):
        n = bytes(4) + struct.pack('>Q', self.seq)
        self.seq += 1
        return bytes(a ^ b for a, b in zip(self.iv, n))

    def seal(self, inner_type, data):
        inner = data + bytes([inner_type])
        aad = b'\x17\x03\x03' + u16(len(inner) + 16)
        return aad + self.key.encrypt(self.nonce(), inner, aad)

    def open(self, header, body):
        inner = self.key.decrypt(self.nonce(), body, header).rstrip(b'\x00')
        return inner[-1], inner[:-1]


def readn(c, k):
    b = b''
    while len(b) < k:
        x = c.recv(k - len(b))
        if not x:
            return None
        b += x
    return b


def read_record(c):
    h = readn(c, 5)
    if h is None:
        return None, None
    return h, readn(c, h[3] << 8 | h[4])


def client_shares(hello):
    # ClientHello body: version, random, session id, suites, compression, extensions.
    p = 4 + 2 + 32
    sid = hello[p + 1:p + 1 + hello[p]]
    p += 1 + hello[p]
    p += 2 + (hello[p] << 8 | hello[p + 1])
    p += 1 + hello[p]
    end = p + 2 + (hello[p] << 8 | hello[p + 1])
    p += 2
    shares = {}
    while p < end:
        t, n = hello[p] << 8 | hello[p + 1], hello[p + 2] << 8 | hello[p + 3]
        data = hello[p + 4:p + 4 + n]
        if t == 51:
            q = 2
            while q < len(data):
                g, k = data[q] << 8 | data[q + 1], data[q + 2] << 8 | data[q + 3]
                shares[g] = data[q + 4:q + 4 + k]
                q += 4 + k
        p += 4 + n
    return sid, shares


def answer(c, inbound):
    # The first alert, a second hello or our Finished check: whatever comes back first.
    while True:
        h, body = read_record(c)
        if h is None:
            return 'closed'
        if h[0] == 20:
            continue
        if h[0] == 21:
            return 'alert ' + body.hex()
        if h[0] == 22 and body[0] == 1:
            _, shares = client_shares(body)
            return 'hello2 ' + ','.join(str(g) for g in sorted(shares))
        if h[0] == 23 and inbound:
            t, data = inbound[0].open(h, body)
            if t == 21:
                return 'alert ' + data.hex()
            if t == 22 and data[0] == 20:
                want = hmac.new(inbound[0].finished, sha(inbound[1]), hashlib.sha256).digest()
                return 'finished ' + ('ok' if hmac.compare_digest(data[4:], want) else 'wrong')
        return 'record %d' % h[0]


def play(c, mode):
    h, hello = read_record(c)
    transcript = hello
    sid, shares = client_shares(hello)
    kind, _, arg = mode.partition(':')
    if kind == 'hrr':
        exts = ext(43, b'\x03\x04') + (b'' if arg == 'none' else ext(51, u16(int(arg))))
        sh = hs(2, b'\x03\x03' + HRR_RANDOM + bytes([len(sid)]) + sid + u16(0x1301) + b'\x00' + u16(len(exts)) + exts)
        c.sendall(record(22, sh))
        return answer(c, None)

    ours = x25519.X25519PrivateKey.generate()
    pub = ours.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    exts = ext(43, b'\x03\x04') + ext(51, u16(29) + u16(32) + pub)
    sh = hs(2, b'\x03\x03' + os.urandom(32) + bytes([len(sid)]) + sid + u16(0x1301) + b'\x00' + u16(len(exts)) + exts)
    transcript += sh
    shared = ours.exchange(x25519.X25519PublicKey.from_public_bytes(shares[29]))
    early = extract(bytes(32), bytes(32))
    secret = extract(expand_label(early, b'derived', sha(b''), 32), shared)
    server = Direction(expand_label(secret, b's hs traffic', sha(transcript), 32))
    client = Direction(expand_label(secret, b'c hs traffic', sha(transcript), 32))
    out = record(22, sh)
    for part in arg.split(','):
        if part == 'ee':
            m = hs(8, u16(0))
        elif part == 'cert':
            m = hs(11, b'\x00' + u24(len(cert_der) + 5) + u24(len(cert_der)) + cert_der + u16(0))
        elif part == 'cv':
            content = b' ' * 64 + b'TLS 1.3, server CertificateVerify\x00' + sha(transcript)
            sig = key.sign(content, ec.ECDSA(hashes.SHA256()))
            m = hs(15, u16(0x0403) + u16(len(sig)) + sig)
        elif part == 'fin':
            m = hs(20, hmac.new(server.finished, sha(transcript), hashlib.sha256).digest())
        transcript += m
        out += server.seal(22, m)
    c.sendall(out)
    return answer(c, (client, transcript))


s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(8)
with open(os.path.join(folder, 'port'), 'w') as f:
    f.write(str(s.getsockname()[1]))
n = 0
while True:
    c, _ = s.accept()
    c.settimeout(5)
    n += 1
    try:
        with open(os.path.join(folder, 'mode%d' % n)) as f:
            result = play(c, f.read().strip())
    except Exception as e:
        result = 'error %r' % e
    with open(os.path.join(folder, 'log'), 'a') as f:
        f.write('%d %s\n' % (n, result))
    c.close()
