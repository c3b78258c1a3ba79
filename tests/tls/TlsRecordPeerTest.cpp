// Records of every protection against python's cryptography and hmac: per suite and version,
// a python endpoint opens the records we seal (MAC, padding, explicit IV, AEAD nonce and
// additional data checked there) and seals records that we open, each direction keeping its
// own sequence numbers and CBC chaining across several records.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"
#include "tls/TlsConstants.h"
#include "tls/TlsRecord.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

using Bytes = std::vector<unsigned char>;
using namespace tls;

namespace {

constexpr uint32_t kSeed = 0x4ec04d;

std::string hex(const unsigned char *p, size_t n) { return testsupport::toHex(p, n); }
std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }

// Lines: "conn kind minor mac key mackey iv" opens a connection (two directions, same keys);
// "open type record" answers the payload of our record or "bad"; "seal type payload"
// answers python's record. Hex fields carry a leading '-' so empty ones survive split().
const char *kPeer = R"PY(
import sys, os, hmac, hashlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4, TripleDES
def b(x): return bytes.fromhex(x[1:])
class Dir:
    def __init__(s, c):
        s.c, s.seq, s.chain = c, 0, c['iv']
        if c['kind'] == 'rc4': s.rc4 = Cipher(ARC4(c['key']), None)
        s.enc = s.rc4.encryptor() if c['kind'] == 'rc4' else None
    def mac(s, typ, data):
        c, seq = s.c, s.seq.to_bytes(8, 'big')
        if c['minor'] == 0:
            n = 48 if c['mac'] == 'md5' else 40
            inner = hashlib.new(c['mac'], c['mackey'] + b'\x36' * n + seq + bytes([typ]) + len(data).to_bytes(2, 'big') + data).digest()
            return hashlib.new(c['mac'], c['mackey'] + b'\x5c' * n + inner).digest()
        return hmac.new(c['mackey'], seq + bytes([typ, 3, c['minor']]) + len(data).to_bytes(2, 'big') + data, c['mac']).digest()
    def block(s):
        return algorithms.AES(s.c['key']) if s.c['kind'] == 'aes' else TripleDES(s.c['key'])
    def aead(s, nonce_seq):
        c = s.c
        if c['kind'] == 'gcm': return AESGCM(c['key'])
        return ChaCha20Poly1305(c['key'])
    def nonce(s, explicit=None):
        c, seq = s.c, s.seq.to_bytes(8, 'big')
        if c['kind'] == 'gcm' and c['minor'] < 4: return c['iv'] + (explicit if explicit is not None else seq)
        return bytes(x ^ y for x, y in zip(c['iv'], b'\0\0\0\0' + seq))
    def seal(s, typ, data):
        c, seq = s.c, s.seq.to_bytes(8, 'big')
        k = c['kind']
        if c['minor'] == 4:
            inner = data + bytes([typ])
            aad = bytes([23, 3, 3]) + (len(inner) + 16).to_bytes(2, 'big')
            body = s.aead(0).encrypt(s.nonce(), inner, aad); htype, hminor = 23, 3
        elif k in ('gcm', 'chacha'):
            aad = seq + bytes([typ, 3, c['minor']]) + len(data).to_bytes(2, 'big')
            body = s.aead(0).encrypt(s.nonce(), data, aad)
            if k == 'gcm': body = seq + body
            htype, hminor = typ, c['minor']
        elif k == 'rc4':
            body = s.enc.update(data + s.mac(typ, data)); htype, hminor = typ, c['minor']
        else:
            bs = 16 if k == 'aes' else 8
            plain = data + s.mac(typ, data)
            pad = bs - (len(plain) + 1) % bs
            if pad == bs: pad = 0
            plain += bytes([pad]) * (pad + 1)
            if c['minor'] >= 2:
                iv = os.urandom(bs)
                body = iv + Cipher(s.block(), modes.CBC(iv)).encryptor().update(plain)
            else:
                body = Cipher(s.block(), modes.CBC(s.chain)).encryptor().update(plain)
                s.chain = body[-bs:]
            htype, hminor = typ, c['minor']
        s.seq += 1
        return bytes([htype, 3, hminor]) + len(body).to_bytes(2, 'big') + body
    def open(s, rec):
        c, seq = s.c, s.seq.to_bytes(8, 'big')
        k, typ, body = c['kind'], rec[0], rec[5:]
        try:
            if c['minor'] == 4:
                inner = s.aead(0).decrypt(s.nonce(), body, rec[:5]).rstrip(b'\0')
                s.seq += 1
                return inner[-1], inner[:-1]
            if k in ('gcm', 'chacha'):
                explicit = body[:8] if k == 'gcm' else None
                if k == 'gcm': body = body[8:]
                aad = seq + bytes([typ, 3, c['minor']]) + (len(body) - 16).to_bytes(2, 'big')
                data = s.aead(0).decrypt(s.nonce(explicit), body, aad)
            elif k == 'rc4':
                plain = s.rc4dec.update(body)
                data, mac = plain[:-len(s.mac(typ, b''))], plain[-len(s.mac(typ, b'')):]
                if mac != s.mac(typ, data): return None
            else:
                bs = 16 if k == 'aes' else 8
                if c['minor'] >= 2:
                    plain = Cipher(s.block(), modes.CBC(body[:bs])).decryptor().update(body[bs:])
                else:
                    plain = Cipher(s.block(), modes.CBC(s.chain)).decryptor().update(body)
                    s.chain = body[-bs:]
                pad = plain[-1]
                if plain[-pad - 1:] != bytes([pad]) * (pad + 1): return None
                plain = plain[:-pad - 1]
                ml = len(s.mac(typ, b''))
                data, mac = plain[:-ml], plain[-ml:]
                if mac != s.mac(typ, data): return None
            s.seq += 1
            return typ, data
        except Exception:
            return None
conn = None
for line in sys.stdin:
    f = line.split()
    if f[0] == 'conn':
        c = dict(kind=f[1], minor=int(f[2]), mac=f[3], key=b(f[4]), mackey=b(f[5]), iv=b(f[6]))
        ours, theirs = Dir(c), Dir(c)
        if c['kind'] == 'rc4': ours.rc4dec = Cipher(ARC4(c['key']), None).decryptor()
        print('ok'); continue
    if f[0] == 'open':
        r = ours.open(b(f[2]))
        print('bad' if r is None else '%d -%s' % (r[0], r[1].hex()))
    else:
        print('-' + theirs.seal(int(f[1]), b(f[2])).hex())
)PY";

const char *kindOf(const TlsCipherSuite &s)
{
    if (s.mode == kModeGcm)
        return "gcm";
    if (s.mode == kModeChaChaPoly)
        return "chacha";
    if (s.mode == kModeStream)
        return "rc4";
    return s.cipher == kCipherAes ? "aes" : "des";
}

const char *macName(const TlsCipherSuite &s)
{
    switch (s.macHash) {
    case 1: return "sha1";
    case 2: return "sha384";
    case 5: return "md5";
    case 7: return "sha256";
    default: return "none";
    }
}

}  // namespace

TEST(TlsRecordPeer, EveryProtectionBothWaysWithPythonCryptography)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 not on PATH";
    const struct {
        uint32_t id, minor;
    } conns[] = {
        {0x1301, 4}, {0x1302, 4}, {0x1303, 4}, {0xc02f, 3}, {0xc030, 3}, {0xcca8, 3},
        {0x002f, 1}, {0x002f, 2}, {0x002f, 3}, {0x002f, 0}, {0x003d, 3}, {0xc028, 3},
        {0x000a, 1}, {0x000a, 3}, {0x000a, 0}, {0x0009, 1}, {0x0005, 1}, {0x0005, 0}, {0x0004, 3},
    };
    std::mt19937 rng(kSeed);
    auto random = [&](size_t n) {
        Bytes v(n);
        for (auto &c : v)
            c = (unsigned char)rng();
        return v;
    };
    const uint32_t lengths[] = {0, 1, 31, 32, 33, 1000, 16384};
    // First pass: our records and the lines for python; the answers are checked after.
    struct Conn {
        uint32_t id, minor;
        Bytes key, mac, iv;
        std::vector<Bytes> ours, theirs;  // payloads we sealed / asked python to seal
    };
    std::vector<Conn> all;
    std::string input;
    LogNull log;
    for (const auto &cc : conns) {
        const TlsCipherSuite &suite = *findTlsSuiteById(cc.id);
        const uint32_t ivLen = cc.minor == 4 ? 12 : suite.fixedIvLen;
        // DES keys in python's TripleDES: 8 bytes stand for single DES.
        Conn c{cc.id, cc.minor, random(suite.keyLen), random(suite.macLen), random(ivLen), {}, {}};
        std::unique_ptr<TlsSecurityParams> out(TlsSecurityParams::createNew());
        ASSERT_TRUE(out->setKeys(suite, false, c.key.data(), (uint32_t)c.key.size(), c.mac.data(),
                                 (uint32_t)c.mac.size(), c.iv.data(), (uint32_t)c.iv.size(), log));
        input += std::string("conn ") + kindOf(suite) + " " + std::to_string(cc.minor) + " " + macName(suite) + " -" +
                 hex(c.key) + " -" + hex(c.mac) + " -" + hex(c.iv) + "\n";
        for (uint32_t len : lengths) {
            const Bytes payload = random(len);
            const unsigned char *p = len ? payload.data() : (const unsigned char *)"";
            ASSERT_EQ(TlsRecordStatus::Ok, out->sealRecord(23, 3, cc.minor, p, len, log));
            input += "open 23 -" + hex(out->m_outputRecord.getData(), out->m_outputRecord.getSize()) + "\n";
            c.ours.push_back(payload);
            const Bytes theirs = random(len);
            input += "seal 22 -" + hex(theirs) + "\n";
            c.theirs.push_back(theirs);
        }
        all.push_back(std::move(c));
    }
    bool ok = false;
    auto lines = pypeer::runLines(kPeer, input, &ok);
    ASSERT_TRUE(ok);
    size_t at = 0;
    for (const Conn &c : all) {
        const TlsCipherSuite &suite = *findTlsSuiteById(c.id);
        SCOPED_TRACE(std::string(suite.name) + " minor " + std::to_string(c.minor) + " seed " + std::to_string(kSeed));
        ASSERT_LT(at, lines.size());
        EXPECT_EQ("ok", lines[at++]);
        std::unique_ptr<TlsSecurityParams> in(TlsSecurityParams::createNew());
        ASSERT_TRUE(in->setKeys(suite, true, c.key.data(), (uint32_t)c.key.size(), c.mac.data(), (uint32_t)c.mac.size(),
                                c.iv.data(), (uint32_t)c.iv.size(), log));
        for (size_t i = 0; i < c.ours.size(); i++) {
            ASSERT_LT(at + 1, lines.size());
            EXPECT_EQ("23 -" + hex(c.ours[i]), lines[at++]) << "python opening our record " << i;
            const Bytes wire = testsupport::fromHex(lines[at++].substr(1));
            ASSERT_GE(wire.size(), 5u);
            TlsRawRecord rec;
            std::memcpy(rec.header, wire.data(), 5);
            rec.contentType = wire[0], rec.major = wire[1], rec.minor = wire[2];
            rec.body.append(wire.data() + 5, (uint32_t)wire.size() - 5);
            ASSERT_EQ(TlsRecordStatus::Ok, in->openRecord(rec, c.minor, log)) << "opening python's record " << i;
            const uint32_t skip = in->explicitIvLength(c.minor);
            EXPECT_EQ(22u, rec.contentType);
            EXPECT_EQ(hex(c.theirs[i]), hex(rec.body.getData() + skip, rec.body.getSize() - skip));
        }
    }
    EXPECT_EQ(lines.size(), at);
}
