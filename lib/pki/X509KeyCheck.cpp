// SubjectPublicKeyInfo checks by algorithm: RSA numbers as positive minimal INTEGERs, the
// parameter forms, EC points of their curve's size and on it, 32-byte Ed25519 and X25519 keys.
#include "pki/X509KeyCheck.h"

#include "doc/asn1/AlgorithmIdentifier.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/EccCurve.h"
#include "pk/EccPoint.h"
#include "pki/X509Oids.h"
#include "pki/_ovPublicKey.h"

namespace {

using DerBytes = std::span<const unsigned char>;

enum : size_t { kCurve25519KeyBytes = 32 };

SpkiStatus rsaNumber(ByteCursor &c)
{
    DerElement e;
    if (!c.derExpect(kDerInteger, e))
        return SpkiStatus::RsaKeyNotDer;
    switch (derIntegerForm(e.content)) {
    case DerIntegerForm::Positive: return SpkiStatus::Ok;
    case DerIntegerForm::NotMinimal: return SpkiStatus::RsaNumberNotMinimal;
    case DerIntegerForm::Empty: return SpkiStatus::RsaKeyNotDer;
    case DerIntegerForm::Zero:
    case DerIntegerForm::Negative: return SpkiStatus::RsaNumberNotPositive;
    }
    return SpkiStatus::RsaKeyNotDer;
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
SpkiStatus rsaKey(DerBytes key)
{
    ByteCursor top(key);
    ByteCursor seq;
    if (!top.derExpect(kDerSequence, seq) || !top.empty())
        return SpkiStatus::RsaKeyNotDer;
    for (int i = 0; i < 2; ++i) {
        const SpkiStatus s = rsaNumber(seq);
        if (s != SpkiStatus::Ok)
            return s;
    }
    return seq.empty() ? SpkiStatus::Ok : SpkiStatus::RsaKeyNotDer;
}

// ECParameters: a named curve. A curve the library does not know is not judged; explicit
// parameters are left to the key loader, which takes them only when they are a named curve's.
SpkiStatus ecKey(DerBytes spki, DerBytes params, DerBytes point, LogBase &log)
{
    ByteCursor pc(params);
    DerElement p;
    if (!pc.derRead(p) || !pc.empty())
        return SpkiStatus::EcParams;
    if (p.is(kDerSequence))
        return SpkiStatus::Ok;
    if (!p.is(kDerOid))
        return SpkiStatus::EcParams;
    orvane::StringBuffer oidText;
    _ovEccCurve curve;
    LogNull quiet(log);
    if (!x509oid::toText(p.content, oidText) || !loadCurveByOid(curve, oidText.getString(), quiet))
        return SpkiStatus::Ok;
    const size_t size = curve.byteSize;
    const bool compressed = !point.empty() && (point[0] == kEccPointCompressedEven || point[0] == kEccPointCompressedOdd) &&
                            point.size() == 1 + size;
    const bool uncompressed = !point.empty() && point[0] == kEccPointUncompressed && point.size() == 1 + 2 * size;
    if (!compressed && !uncompressed)
        return SpkiStatus::EcPointForm;
    if (compressed)
        return SpkiStatus::Ok;
    // The key loader refuses a point off its curve; the form and the curve were checked above, so
    // that is what a failure here means.
    _ovPublicKey key;
    DataBuffer der;
    der.borrowData(spki.data(), static_cast<uint32_t>(spki.size()));
    return key.loadAnyDer(der, quiet) ? SpkiStatus::Ok : SpkiStatus::EcPointOffCurve;
}

}  // namespace

SpkiStatus checkSubjectPublicKey(DerBytes spki, LogBase &log)
{
    ByteCursor top(spki);
    ByteCursor body, alg;
    DerElement oid, bits;
    if (!top.derExpect(kDerSequence, body) || !top.empty() || !body.derExpect(kDerSequence, alg) ||
        !alg.derExpect(kDerOid, oid) || !body.derExpect(kDerBitString, bits) || !body.empty() || bits.content.empty())
        return SpkiStatus::NotDer;
    const DerBytes params = alg.remaining() ? DerBytes(alg.data(), alg.remaining()) : DerBytes();
    const bool rsa = x509oid::equals(oid.content, x509oid::kRsaEncryption);
    const bool pss = x509oid::equals(oid.content, x509oid::kRsaPss);
    const bool ec = x509oid::equals(oid.content, x509oid::kEcPublicKey);
    const bool curve25519 =
        x509oid::equals(oid.content, x509oid::kEd25519) || x509oid::equals(oid.content, x509oid::kX25519);
    if (!rsa && !pss && !ec && !curve25519)
        return SpkiStatus::Ok;
    if (bits.content[0] != 0)
        return SpkiStatus::KeyNotOctets;
    const DerBytes key = bits.content.subspan(1);
    if (rsa || pss) {
        if (rsa && !params.empty()) {
            ByteCursor pc(params);
            DerElement null;
            if (!pc.derExpect(kDerNull, null) || !null.content.empty() || !pc.empty())
                return SpkiStatus::RsaParams;
        }
        if (pss && checkPssParamsDer(params) != PssParamsStatus::Ok)
            return SpkiStatus::PssParams;
        return rsaKey(key);
    }
    if (ec)
        return ecKey(spki, params, key, log);
    if (!params.empty())
        return SpkiStatus::EdParams;
    return key.size() == kCurve25519KeyBytes ? SpkiStatus::Ok : SpkiStatus::EdKeyLength;
}

const char *spkiStatusText(SpkiStatus s)
{
    switch (s) {
    case SpkiStatus::Ok: return "The public key is well formed.";
    case SpkiStatus::NotDer: return "No SubjectPublicKeyInfo found in ASN.1";
    case SpkiStatus::KeyNotOctets: return "The public key BIT STRING has unused bits.";
    case SpkiStatus::RsaParams: return "RSA key algorithm parameters must be NULL or absent.";
    case SpkiStatus::PssParams: return "The RSASSA-PSS key parameters are malformed.";
    case SpkiStatus::RsaKeyNotDer: return "The RSA public key is not a DER RSAPublicKey.";
    case SpkiStatus::RsaNumberNotPositive: return "The RSA modulus or exponent is not positive.";
    case SpkiStatus::RsaNumberNotMinimal: return "The RSA modulus or exponent is not minimally encoded.";
    case SpkiStatus::EcParams: return "EC key parameters must name a curve.";
    case SpkiStatus::EcPointForm: return "The EC public key is not a point encoding of its curve's size.";
    case SpkiStatus::EcPointOffCurve: return "ECC public key is not a point of its curve.";
    case SpkiStatus::EdParams: return "Ed25519 and X25519 keys take no algorithm parameters.";
    case SpkiStatus::EdKeyLength: return "An Ed25519 or X25519 key is 32 bytes.";
    }
    return "Invalid SubjectPublicKeyInfo.";
}
