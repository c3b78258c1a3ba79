// SSH key blobs to DER. Numbers arrive as SSH mpints (two's complement, big-endian); a negative
// one is refused, since no key number is negative. Private numbers stay in secure buffers.
#include "pki/SshKeyBlob.h"

#include <cstring>
#include <string_view>

#include "doc/asn1/Asn1.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/AsnBuild.h"
#include "pk/mp_int.h"
#include "pki/_ovPublicKey.h"

namespace {

constexpr const char *kOidRsa = "1.2.840.113549.1.1.1";
constexpr const char *kOidDsa = "1.2.840.10040.4.1";
constexpr const char *kOidEcPublicKey = "1.2.840.10045.2.1";
constexpr const char *kOidEd25519 = "1.3.101.112";

enum : uint32_t { kEd25519Bytes = 32 };

struct Curve {
    const char *sshName;  // the curve field of the blob
    const char *oid;
    uint32_t scalarBytes;
};
const Curve kCurves[] = {
    {"nistp256", "1.2.840.10045.3.1.7", 32},
    {"nistp384", "1.3.132.0.34", 48},
    {"nistp521", "1.3.132.0.35", 66},
};

using Bytes = std::span<const unsigned char>;

bool field(ByteCursor &c, uint32_t limit, Bytes &out)
{
    uint32_t n;
    if (!c.u32be(n) || n > limit)
        return false;
    return c.bytes(n, out);
}

bool text(ByteCursor &c, Bytes &out) { return field(c, kSshMaxTextField, out); }
bool binary(ByteCursor &c, Bytes &out) { return field(c, kSshMaxBinaryField, out); }

// A non-negative mpint's bytes as an INTEGER node; null for a negative one.
Asn1 *intNode(Bytes b)
{
    if (!b.empty() && (b[0] & 0x80))
        return nullptr;
    const unsigned char zero = 0;
    return b.empty() ? Asn1::newUnsignedInteger(&zero, 1) : Asn1::newUnsignedInteger(b.data(), (uint32_t)b.size());
}

Asn1 *mpint(ByteCursor &c)
{
    Bytes b;
    return binary(c, b) ? intNode(b) : nullptr;
}

bool mpintValue(ByteCursor &c, mp_int &out)
{
    Bytes b;
    if (!binary(c, b) || (!b.empty() && (b[0] & 0x80)))
        return false;
    return out.loadUnsignedBytes(b.data(), (uint32_t)b.size());
}

bool equals(Bytes b, const char *s) { return std::string_view((const char *)b.data(), b.size()) == s; }

void logText(LogBase &log, const char *name, Bytes b)
{
    orvane::StringBuffer sb;
    sb.appendN(b.data(), (uint32_t)b.size());
    log.logDataSb(name, sb);
}

// A text field logged under name once read; a cut or oversized one logs failure.
bool loggedText(ByteCursor &c, Bytes &out, const char *name, const char *failure, LogBase &log)
{
    if (!text(c, out)) {
        log.logError(failure);
        return false;
    }
    logText(log, name, out);
    return true;
}

// The key-type field that opens a blob.
bool keyType(ByteCursor &c, Bytes &type, LogBase &log)
{
    return loggedText(c, type, "keyType", "Parse failure.", log);
}

// The curve-name field of an ECDSA blob.
bool curveName(ByteCursor &c, Bytes &name, LogBase &log)
{
    return loggedText(c, name, "puttyKeyType", "Failed to parse PuTTY key type.", log);
}

const Curve *curveOf(Bytes name)
{
    for (const Curve &c : kCurves)
        if (equals(name, c.sshName))
            return &c;
    return nullptr;
}

bool encode(AsnRef &root, bool secure, DataBuffer &der, LogBase &log)
{
    der.m_secure = secure ? 1 : 0;
    return root.p && root.p->encodeToDer(der, false, log);
}

// SEQUENCE { SEQUENCE { OID, params }, BIT STRING key }.
bool spki(const char *oid, Asn1 *params, Asn1 *keyNode, const unsigned char *keyBytes, uint32_t keyLen,
          DataBuffer &der, LogBase &log)
{
    AsnRef root(Asn1::newSequence());
    Asn1 *alg = Asn1::newSequence();
    bool ok = asnAddPart(root.p, alg) && asnAddPart(alg, Asn1::newOid(oid));
    if (params)
        ok = asnAddPart(alg, params) && ok;
    if (keyNode) {
        AsnRef key(keyNode);
        DataBuffer inner;
        ok = ok && key.p->encodeToDer(inner, false, log);
        ok = ok && asnAddPart(root.p, Asn1::newBitString(inner.getData(), inner.getSize()));
    } else {
        ok = ok && asnAddPart(root.p, Asn1::newBitString(keyBytes, keyLen));
    }
    return ok && encode(root, false, der, log);
}

struct PublicParts {
    SshKeyClass cls = SshKeyClass::Rsa;
    // RSA e, n; DSA p, q, g, y; EC curve and point; Ed25519 key.
    Bytes a, b, c, d;
    const Curve *curve = nullptr;
};

bool readPublic(ByteCursor &c, Bytes type, PublicParts &pp, LogBase &log)
{
    pp.cls = sshKeyClassOf(type);
    switch (pp.cls) {
    case SshKeyClass::Rsa: return binary(c, pp.a) && binary(c, pp.b);
    case SshKeyClass::Dsa: return binary(c, pp.a) && binary(c, pp.b) && binary(c, pp.c) && binary(c, pp.d);
    case SshKeyClass::Ecdsa:
        if (!curveName(c, pp.a, log) || !binary(c, pp.b))
            return false;
        pp.curve = curveOf(pp.a);
        if (!pp.curve) {
            log.logError("Unsupported ECDSA curve.");
            return false;
        }
        return true;
    case SshKeyClass::Ed25519:
        if (!binary(c, pp.a))
            return false;
        if (pp.a.size() != kEd25519Bytes) {
            log.logError("ed25519 public key size not equal to 32.");
            return false;
        }
        return true;
    }
    return false;
}

bool publicDer(const PublicParts &pp, DataBuffer &der, LogBase &log)
{
    switch (pp.cls) {
    case SshKeyClass::Rsa: {
        Asn1 *seq = Asn1::newSequence();
        if (!asnAddPart(seq, intNode(pp.b)) || !asnAddPart(seq, intNode(pp.a))) {
            if (seq)
                seq->decRefCount();
            return false;
        }
        return spki(kOidRsa, Asn1::newNull(), seq, nullptr, 0, der, log);
    }
    case SshKeyClass::Dsa: {
        Asn1 *params = Asn1::newSequence();
        bool ok = asnAddPart(params, intNode(pp.a)) && asnAddPart(params, intNode(pp.b)) &&
                  asnAddPart(params, intNode(pp.c));
        if (!ok) {
            if (params)
                params->decRefCount();
            return false;
        }
        return spki(kOidDsa, params, intNode(pp.d), nullptr, 0, der, log);
    }
    case SshKeyClass::Ecdsa:
        return spki(kOidEcPublicKey, Asn1::newOid(pp.curve->oid), nullptr, pp.b.data(), (uint32_t)pp.b.size(), der,
                    log);
    case SshKeyClass::Ed25519:
        return spki(kOidEd25519, nullptr, nullptr, pp.a.data(), (uint32_t)pp.a.size(), der, log);
    }
    return false;
}

// PKCS#1 RSAPrivateKey; the CRT exponents are computed from d, p and q.
bool rsaPrivateDer(Bytes n, Bytes e, ByteCursor &dC, ByteCursor &pC, ByteCursor &qC, ByteCursor &iqmpC,
                   DataBuffer &der, LogBase &log)
{
    mp_int d, p, q, pm1, qm1, dp, dq;
    if (!mpintValue(dC, d) || !mpintValue(pC, p) || !mpintValue(qC, q) || p.isZero() || q.isZero())
        return false;
    if (p.subDigit(1, pm1) != mpOk || q.subDigit(1, qm1) != mpOk || pm1.isZero() || qm1.isZero() ||
        d.mod(pm1, dp) != mpOk || d.mod(qm1, dq) != mpOk)
        return false;
    // Each node is made as it is added, so a refused one (a negative n or e) leaves none unowned.
    AsnRef root(Asn1::newSequence());
    const bool ok = asnAddPart(root.p, Asn1::newInteger(0)) && asnAddPart(root.p, intNode(n)) &&
                    asnAddPart(root.p, intNode(e)) && asnAddPart(root.p, Asn1::newMpInt(d)) &&
                    asnAddPart(root.p, Asn1::newMpInt(p)) && asnAddPart(root.p, Asn1::newMpInt(q)) &&
                    asnAddPart(root.p, Asn1::newMpInt(dp)) && asnAddPart(root.p, Asn1::newMpInt(dq)) &&
                    asnAddPart(root.p, mpint(iqmpC));
    return ok && encode(root, true, der, log);
}

bool dsaPrivateDer(const PublicParts &pp, ByteCursor &xC, DataBuffer &der, LogBase &log)
{
    AsnRef root(Asn1::newSequence());
    const bool ok = asnAddPart(root.p, Asn1::newInteger(0)) && asnAddPart(root.p, intNode(pp.a)) &&
                    asnAddPart(root.p, intNode(pp.b)) && asnAddPart(root.p, intNode(pp.c)) &&
                    asnAddPart(root.p, intNode(pp.d)) && asnAddPart(root.p, mpint(xC));
    return ok && encode(root, true, der, log);
}

// SEC 1 ECPrivateKey with the scalar padded to the curve's size.
bool ecPrivateDer(const PublicParts &pp, ByteCursor &dC, DataBuffer &der, LogBase &log)
{
    Bytes d;
    if (!binary(dC, d) || (!d.empty() && (d[0] & 0x80)))
        return false;
    while (!d.empty() && d[0] == 0)
        d = d.subspan(1);
    if (d.size() > pp.curve->scalarBytes)
        return false;
    DataBuffer scalar;
    scalar.m_secure = 1;
    scalar.appendByteN(0, pp.curve->scalarBytes - (uint32_t)d.size());
    scalar.append(d.data(), (uint32_t)d.size());
    AsnRef root(Asn1::newSequence());
    Asn1 *params = Asn1::newContextSpecificConstructed(0);
    Asn1 *pub = Asn1::newContextSpecificConstructed(1);
    const bool ok = asnAddPart(root.p, Asn1::newInteger(1)) &&
                    asnAddPart(root.p, Asn1::newOctetString(scalar.getData(), scalar.getSize())) &&
                    asnAddPart(root.p, params) && asnAddPart(params, Asn1::newOid(pp.curve->oid)) &&
                    asnAddPart(root.p, pub) &&
                    asnAddPart(pub, Asn1::newBitString(pp.b.data(), (uint32_t)pp.b.size()));
    return ok && encode(root, true, der, log);
}

// PKCS#8 v0 Ed25519 key of the 32-byte seed.
bool ed25519PrivateDer(Bytes seed, DataBuffer &der, LogBase &log)
{
    DataBuffer wrapped;
    wrapped.m_secure = 1;
    wrapped.appendByte(0x04);
    wrapped.appendByte(kEd25519Bytes);
    wrapped.append(seed.data(), kEd25519Bytes);
    AsnRef root(Asn1::newSequence());
    Asn1 *alg = Asn1::newSequence();
    const bool ok = asnAddPart(root.p, Asn1::newInteger(0)) && asnAddPart(root.p, alg) &&
                    asnAddPart(alg, Asn1::newOid(kOidEd25519)) &&
                    asnAddPart(root.p, Asn1::newOctetString(wrapped.getData(), wrapped.getSize()));
    return ok && encode(root, true, der, log);
}

bool loadDer(const DataBuffer &der, _ovPublicKey &key, LogBase &log)
{
    if (key.loadAnyDer(der, log))
        return true;
    key.clear();
    return false;
}

}  // namespace

SshKeyClass sshKeyClassOf(Bytes typeName)
{
    const std::string_view t((const char *)typeName.data(), typeName.size());
    orvane::StringBuffer name;
    name.appendN(typeName.data(), (uint32_t)typeName.size());
    if (name.containsSubstringNoCase("rsa"))
        return SshKeyClass::Rsa;
    if (t.substr(0, 6) == "ecdsa-")
        return SshKeyClass::Ecdsa;
    if (t == "ssh-ed25519")
        return SshKeyClass::Ed25519;
    return SshKeyClass::Dsa;
}

bool puttyKeyBlobsToKey(const DataBuffer &publicBlob, const DataBuffer *privateBlob, _ovPublicKey &key, LogBase &log)
{
    LogContextExitor ctx(log, "puttyKeyBlobsToKey");
    key.clear();
    ByteCursor pub(publicBlob.getData(), publicBlob.getSize());
    Bytes type;
    PublicParts pp;
    if (!keyType(pub, type, log)) {
        log.logDataBufferHex("pubKeyBlob", publicBlob);
        return false;
    }
    if (!readPublic(pub, type, pp, log)) {
        log.logError("Invalid SSH public key blob.");
        return false;
    }
    if (pp.cls == SshKeyClass::Ecdsa && log.m_verbose) {
        log.logDataUint32("szPubBlob", (uint32_t)pp.b.size());
        log.logBase64("pubBlob", pp.b.data(), (uint32_t)pp.b.size());
        log.logHex("pubBlobHex", pp.b.data(), (uint32_t)pp.b.size());
        // The private blob is the secret scalar: its size only.
        log.logDataUint32("szPrivBlob", privateBlob ? privateBlob->getSize() : 0);
    }
    DataBuffer der;
    bool ok = false;
    // An ECDSA key whose private blob is empty stays a public key.
    if (!privateBlob || (pp.cls == SshKeyClass::Ecdsa && privateBlob->getSize() == 0)) {
        ok = publicDer(pp, der, log);
    } else {
        ByteCursor priv(privateBlob->getData(), privateBlob->getSize());
        switch (pp.cls) {
        case SshKeyClass::Rsa: {
            // PuTTY's order: d, p, q, iqmp.
            ByteCursor d = priv, p, q, iqmp;
            Bytes skip;
            ok = binary(priv, skip);
            p = priv;
            ok = ok && binary(priv, skip);
            q = priv;
            ok = ok && binary(priv, skip);
            iqmp = priv;
            ok = ok && rsaPrivateDer(pp.b, pp.a, d, p, q, iqmp, der, log);
            break;
        }
        case SshKeyClass::Dsa: ok = dsaPrivateDer(pp, priv, der, log); break;
        case SshKeyClass::Ecdsa: ok = ecPrivateDer(pp, priv, der, log); break;
        case SshKeyClass::Ed25519: {
            Bytes seed;
            ok = binary(priv, seed) && seed.size() == kEd25519Bytes && ed25519PrivateDer(seed, der, log);
            break;
        }
        }
    }
    if (!ok) {
        log.logError("Invalid SSH private key blob.");
        return false;
    }
    return loadDer(der, key, log);
}

bool openSShPrivKeyBlobToKey(Bytes blob, _ovPublicKey &key, orvane::StringBuffer *comment, LogBase &log)
{
    LogContextExitor ctx(log, "openSShPrivKeyBlobToKey");
    key.clear();
    ByteCursor c(blob);
    Bytes type;
    PublicParts pp;
    DataBuffer der;
    bool ok = keyType(c, type, log);
    if (ok) {
        pp.cls = sshKeyClassOf(type);
        switch (pp.cls) {
        case SshKeyClass::Rsa: {
            // n, e, d, iqmp, p, q.
            Bytes n, e, skip;
            ok = binary(c, n) && binary(c, e);
            ByteCursor d = c;
            ok = ok && binary(c, skip);
            ByteCursor iqmp = c;
            ok = ok && binary(c, skip);
            ByteCursor p = c;
            ok = ok && binary(c, skip);
            ByteCursor q = c;
            ok = ok && binary(c, skip) && rsaPrivateDer(n, e, d, p, q, iqmp, der, log);
            break;
        }
        case SshKeyClass::Dsa: {
            ok = readPublic(c, type, pp, log);
            ByteCursor x = c;
            Bytes skip;
            ok = ok && binary(c, skip) && dsaPrivateDer(pp, x, der, log);
            break;
        }
        case SshKeyClass::Ecdsa: {
            ok = readPublic(c, type, pp, log);
            ByteCursor d = c;
            Bytes skip;
            ok = ok && binary(c, skip) && ecPrivateDer(pp, d, der, log);
            break;
        }
        case SshKeyClass::Ed25519: {
            // The public key, then the seed alone or seed || public key.
            Bytes sk;
            ok = readPublic(c, type, pp, log) && binary(c, sk);
            if (ok && sk.size() != kEd25519Bytes &&
                (sk.size() != 2 * kEd25519Bytes ||
                 std::memcmp(sk.data() + kEd25519Bytes, pp.a.data(), kEd25519Bytes) != 0)) {
                if (sk.size() != 2 * kEd25519Bytes) {
                    log.logDataUint32("ed25519_priv_key_size", (uint32_t)sk.size());
                    log.logError("ed25519 private key size not equal to 32.");
                }
                ok = false;
            }
            ok = ok && ed25519PrivateDer(sk.first(kEd25519Bytes), der, log);
            break;
        }
        }
    }
    Bytes commentBytes;
    if (ok && text(c, commentBytes) && comment)
        comment->appendN(commentBytes.data(), (uint32_t)commentBytes.size());
    if (!ok) {
        log.logError("Invalid SSH private key blob.");
        return false;
    }
    return loadDer(der, key, log);
}
