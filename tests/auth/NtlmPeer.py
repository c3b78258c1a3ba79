# Independent NTLM server side for the tests: builds TYPE2 challenges and recomputes the
# responses of a client's TYPE3 from first principles (MD4 from the openssl CLI, DES from
# python3 cryptography, HMAC-MD5 from hmac).
#
#   challenge: one line per case "flags_hex server_challenge_hex avpairs" -> base64 TYPE2
#   verify:    one line per case "type1_b64 type2_b64 type3_b64 user domain password ws version"
#              (fields hex-encoded UTF-8) -> "OK" or "BAD <reason>"
import base64, hashlib, hmac, struct, subprocess, sys
from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes


def md4(data):
    r = subprocess.run(["openssl", "dgst", "-md4", "-provider", "legacy", "-provider", "default", "-binary"],
                       input=data, capture_output=True, check=True)
    return r.stdout


def des7(key7, block):
    bits = int.from_bytes(key7, "big")
    key = bytes((((bits >> (49 - 7 * i)) & 0x7F) << 1) for i in range(8))
    enc = Cipher(TripleDES(key * 3), modes.ECB()).encryptor()
    return enc.update(block) + enc.finalize()


def desl(h16, chal):
    k = h16 + b"\0" * 5
    return des7(k[0:7], chal) + des7(k[7:14], chal) + des7(k[14:21], chal)


def lm_hash(password):
    p = password.upper().encode("cp437")[:14].ljust(14, b"\0")
    return des7(p[:7], b"KGS!@#$%") + des7(p[7:], b"KGS!@#$%")


def av(id_, text):
    v = text.encode("utf-16-le")
    return struct.pack("<HH", id_, len(v)) + v


def challenge(line):
    flags_hex, chal_hex, names = line.split(" ", 2)
    info = b""
    for item in names.split(","):
        if item:
            i, t = item.split("=")
            info += av(int(i), t)
    info += b"\0\0\0\0"
    target = "DOMAIN".encode("utf-16-le")
    head = b"NTLMSSP\0" + struct.pack("<I", 2)
    off = 48
    msg = head + struct.pack("<HHI", len(target), len(target), off) + struct.pack("<I", int(flags_hex, 16))
    msg += bytes.fromhex(chal_hex) + b"\0" * 8
    msg += struct.pack("<HHI", len(info), len(info), off + len(target))
    msg += target + info
    return base64.b64encode(msg).decode()


def secbuf(msg, at):
    ln, mx, off = struct.unpack_from("<HHI", msg, at)
    if ln != mx or off + ln > len(msg):
        raise ValueError("bad security buffer at %d" % at)
    return msg[off:off + ln]


def verify(line):
    t1, t2, t3, user, domain, password, ws, version = line.split(" ")
    user, domain, password, ws = (bytes.fromhex(x).decode() for x in (user, domain, password, ws))
    m1, m2, m3 = (base64.b64decode(x) for x in (t1, t2, t3))
    if m1[:12] != b"NTLMSSP\0\1\0\0\0":
        return "BAD type1 head"
    f1 = struct.unpack_from("<I", m1, 12)[0]
    if f1 & 0x1000 and secbuf(m1, 16) != domain.encode("cp1252"):
        return "BAD type1 domain"
    if f1 & 0x2000 and secbuf(m1, 24) != ws.encode("cp1252"):
        return "BAD type1 workstation"
    f2 = struct.unpack_from("<I", m2, 20)[0]
    chal = m2[24:32]
    info = secbuf(m2, 40)
    if m3[:12] != b"NTLMSSP\0\3\0\0\0":
        return "BAD type3 head"
    f3 = struct.unpack_from("<I", m3, 60)[0]
    if f3 != f1 & f2:
        return "BAD flags %x" % f3
    payload = 72 if f3 & 0x2000000 else 64
    offs = [struct.unpack_from("<I", m3, at + 4)[0] for at in (12, 20, 28, 36, 44)]
    if min(offs) != payload:
        return "BAD payload offset %d" % min(offs)
    lm, nt, dom, usr, wks = (secbuf(m3, at) for at in (12, 20, 28, 36, 44))
    enc = (lambda s: s.encode("utf-16-le")) if f3 & 1 else (lambda s: s.encode("cp437"))
    if (dom, usr, wks) != (enc(domain), enc(user), enc(ws)):
        return "BAD names"
    nth = md4(password.encode("utf-16-le"))
    if version == "2":
        key = hmac.new(nth, (user.upper() + domain).encode("utf-16-le"), "md5").digest()
        blob = nt[16:]
        if blob[:8] != b"\1\1" + b"\0" * 6 or blob[24:28] != b"\0" * 4 or blob[28:] != info + b"\0" * 4:
            return "BAD blob"
        cc = blob[16:24]
        if nt[:16] != hmac.new(key, chal + blob, "md5").digest():
            return "BAD ntv2"
        if lm != hmac.new(key, chal + cc, "md5").digest() + cc:
            return "BAD lmv2"
        return "OK"
    if f2 & 0x80000:
        cc = lm[:8]
        if lm[8:] != b"\0" * 16:
            return "BAD lm ess"
        if nt != desl(nth, hashlib.md5(chal + cc).digest()[:8]):
            return "BAD nt ess"
        return "OK"
    if nt != desl(nth, chal):
        return "BAD ntv1"
    want_lm = nt if f2 & 0x400 else desl(lm_hash(password), chal)
    return "OK" if lm == want_lm else "BAD lmv1"


mode = sys.argv[1]
for line in sys.stdin.read().splitlines():
    try:
        print(challenge(line) if mode == "challenge" else verify(line))
    except Exception as e:  # one bad case must not hide the others
        print("BAD exception %r" % (e,))
