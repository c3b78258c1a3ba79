// Strict certificate loading: one small DER certificate per class of malformed input (padded
// OIDs, extensions outside v3, keys off their curve or with bad numbers and parameters, bad BIT
// STRINGs, extension values that are not their type, name values of the wrong type or text),
// each judged by the loader and by python's `cryptography` x509 loader; where the two differ the
// case names why. Then what the extension readers return for edge values, and the key loaders
// on the same bad keys against python's key loader.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ByteBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "pk/EccCurve.h"
#include "pk/EccKey.h"
#include "pk/RsaKey.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"
#include "pki/_ovPublicKey.h"
#include "support/PythonPeer.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes hexBytes(const std::string &h) { return testsupport::fromHex(h); }
std::string hexOf(const Bytes &b) { return testsupport::toHex(b.data(), b.size()); }

Bytes tlv(uint8_t id, const Bytes &content)
{
    DataBuffer out;
    ByteBuilder b(out);
    b.der(id, content.data(), content.size());
    return Bytes(out.getData(), out.getData() + out.getSize());
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
Bytes set(std::initializer_list<Bytes> parts) { return tlv(0x31, cat(parts)); }

Bytes oid(const char *dotted)
{
    DataBuffer c;
    EXPECT_TRUE(x509oid::fromText(dotted, c)) << dotted;
    return tlv(0x06, Bytes(c.getData(), c.getData() + c.getSize()));
}

Bytes str(uint8_t type, const std::string &s) { return tlv(type, Bytes(s.begin(), s.end())); }
Bytes bits(const Bytes &octets) { return tlv(0x03, cat({{0x00}, octets})); }
Bytes octets(const Bytes &content) { return tlv(0x04, content); }

// A Name of one RDN per attribute.
Bytes cnName(const Bytes &value) { return seq({set({seq({oid("2.5.4.3"), value})})}); }

std::string padHex(const char *hex, size_t bytes)
{
    std::string h(hex);
    return std::string(bytes * 2 - h.size(), '0') + h;
}

// The base point of a named curve as an uncompressed point: a valid public key.
Bytes basePoint(EccCurveId id)
{
    const EccCurveParams &c = eccCurveParams(id);
    return hexBytes("04" + padHex(c.gxHex, c.byteSize) + padHex(c.gyHex, c.byteSize));
}

Bytes ecSpki(const char *curveOid, const Bytes &point)
{
    return seq({seq({oid("1.2.840.10045.2.1"), oid(curveOid)}), bits(point)});
}

// The base point with one bit of one coordinate byte flipped: off the curve.
Bytes offCurve(EccCurveId id, size_t at, unsigned char flip)
{
    Bytes p = basePoint(id);
    p[at] ^= flip;
    return p;
}

const char *kModulusHex = "00B8C8E7A9A0414B7B21D3EF727F44BA299FD6C193757EE7E4DBBEACDA306A9113"
                          "CAC8A24282B9B764F391C4B84143BE13A54390BF885C19F96D6F342EA7497150"
                          "5BB72520D0BF784D3F7D45797C20F3B19E42EA109C276193B576E9F195E282BF"
                          "577A5B07773D8BB1938CB3CBA6812BA25F33C4E94D25CCEDB92D54A663E965FD";

Bytes rsaPublicKey(const Bytes &modulus, const Bytes &exponent)
{
    return seq({tlv(0x02, modulus), tlv(0x02, exponent)});
}
Bytes goodRsaKey() { return rsaPublicKey(hexBytes(kModulusHex), {0x01, 0x00, 0x01}); }
Bytes rsaSpki(const Bytes &algorithm, const Bytes &key) { return seq({algorithm, bits(key)}); }
Bytes rsaAlg(const Bytes &params) { return seq({oid("1.2.840.113549.1.1.1"), params}); }
Bytes pssAlg(const Bytes &params) { return seq({oid("1.2.840.113549.1.1.10"), params}); }
// RSASSA-PSS-params with SHA-256 for the hash and MGF1 and a 32-byte salt.
Bytes pssSha256()
{
    const Bytes sha256 = seq({oid("2.16.840.1.101.3.4.2.1")});
    return seq({tlv(0xA0, sha256), tlv(0xA1, seq({oid("1.2.840.113549.1.1.8"), sha256})), tlv(0xA2, tlv(0x02, {32}))});
}

Bytes ext(const char *extOid, bool critical, const Bytes &value)
{
    return critical ? seq({oid(extOid), tlv(0x01, {0xFF}), octets(value)}) : seq({oid(extOid), octets(value)});
}
Bytes basicConstraints(const Bytes &body) { return ext("2.5.29.19", true, tlv(0x30, body)); }
Bytes keyUsage(const Bytes &bitString) { return ext("2.5.29.15", true, bitString); }

// A certificate from its parts; signatures are not checked by either loader here.
struct Cert {
    int version = 3;  // 1 leaves the [0] version out, unless explicitV1
    bool explicitV1 = false;
    Bytes sigAlg = seq({oid("1.2.840.10045.4.3.2")});
    Bytes outerSigAlg;  // empty: the same as sigAlg
    Bytes issuer = cnName(str(0x0C, "Strict CA"));
    Bytes subject = cnName(str(0x0C, "Strict Leaf"));
    Bytes spki = ecSpki("1.2.840.10045.3.1.7", basePoint(EccCurveId::Secp256r1));
    Bytes uniqueIds;  // raw [1] / [2] elements
    std::vector<Bytes> extensions = {basicConstraints(tlv(0x01, {0xFF})), keyUsage(tlv(0x03, {0x01, 0x06}))};
    Bytes signature = tlv(0x03, {0x00, 0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01});

    Bytes der() const
    {
        Bytes tbs;
        if (version != 1 || explicitV1)
            tbs = tlv(0xA0, tlv(0x02, {static_cast<unsigned char>(version - 1)}));
        Bytes extList;
        for (const Bytes &e : extensions)
            extList = cat({extList, e});
        const Bytes validity = seq({str(0x17, "250101000000Z"), str(0x17, "350101000000Z")});
        tbs = cat({tbs, tlv(0x02, {0x01, 0x02}), sigAlg, issuer, validity, subject, spki, uniqueIds,
                   extensions.empty() ? Bytes() : tlv(0xA3, tlv(0x30, extList))});
        return seq({tlv(0x30, tbs), outerSigAlg.empty() ? sigAlg : outerSigAlg, signature});
    }
};

// What a loader makes of a certificate: refused at load, loaded with an extension value that
// does not decode, or loaded whole.
enum class Verdict { Ok, ExtBad, Refused };
const char *verdictName(Verdict v) { return v == Verdict::Ok ? "ok" : v == Verdict::ExtBad ? "extBad" : "refused"; }

struct X509Ref {
    OrvaneX509 *p = OrvaneX509::createNew();
    ~X509Ref() { p->decRefCount(); }
    bool load(const Bytes &der, LogBase &log)
    {
        DataBuffer db;
        db.append(der.data(), static_cast<uint32_t>(der.size()));
        return p->loadX509Der(db, log);
    }
};

Verdict ourVerdict(const Bytes &der, std::string &why)
{
    X509Ref x;
    _ovLogger log;
    if (!x.load(der, log)) {
        why = testsupport::logText(log);
        return Verdict::Refused;
    }
    for (const X509Extension &e : x.p->extensions()) {
        const X509ExtStatus s = x.p->extensionStatus(e);
        if (s != X509ExtStatus::Ok && s != X509ExtStatus::NotRead) {
            why = x509ExtStatusText(s);
            return Verdict::ExtBad;
        }
    }
    return Verdict::Ok;
}

// Loads each certificate and reads every field; an error while reading the extensions tells an
// extension value apart from the rest.
const char *kPeerCerts = R"PY(
import sys
from cryptography import x509
for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    name, h = line.split(" ")
    try:
        c = x509.load_der_x509_certificate(bytes.fromhex(h))
        c.version, c.serial_number, c.not_valid_before_utc, c.not_valid_after_utc
        c.subject.rfc4514_string(), c.issuer.rfc4514_string()
        c.public_key(), c.signature_algorithm_oid
        getattr(c, "signature_algorithm_parameters", None)
    except Exception as e:
        print(name, "refused", type(e).__name__)
        continue
    try:
        for e in c.extensions:
            e.value
    except Exception as e:
        print(name, "extBad", type(e).__name__)
        continue
    print(name, "ok", "-")
)PY";

std::map<std::string, std::string> peerVerdicts(const char *script, const std::vector<std::pair<std::string, Bytes>> &items)
{
    std::map<std::string, std::string> out;
    if (!pypeer::available())
        return out;
    std::string input;
    for (const auto &[name, der] : items)
        input += name + " " + hexOf(der) + "\n";
    bool ok = false;
    for (const std::string &line : pypeer::runLines(script, input, &ok)) {
        std::istringstream in(line);
        std::string name, verdict;
        in >> name >> verdict;
        out[name] = verdict;
    }
    return out;
}

struct Case {
    const char *name;
    std::function<void(Cert &)> edit;
    Verdict ours;
    const char *why;  // a text of our log or of the extension status
    const char *peerDiffers;  // null when python judges the same; else why we differ (a tolerance or a stricter rule)
};

const Case kCases[] = {
    {"base", [](Cert &) {}, Verdict::Ok, nullptr, nullptr},
    // A padded subidentifier (55 1D 80 13) spells 2.5.29.19 in a form DER forbids; read as any
    // other OID it would hide a critical basicConstraints.
    {"oidPadded",
     [](Cert &c) { c.extensions[0] = seq({tlv(0x06, {0x55, 0x1D, 0x80, 0x13}), tlv(0x01, {0xFF}), octets(seq({}))}); },
     Verdict::Refused, "Invalid certificate extension.", nullptr},
    {"oidPaddedName", [](Cert &c) { c.subject = seq({set({seq({tlv(0x06, {0x55, 0x04, 0x80, 0x03}), str(0x0C, "x")})})}); },
     Verdict::Refused, "A name attribute type is not a valid OID.", nullptr},
    {"v1WithExtensions", [](Cert &c) { c.version = 1; }, Verdict::Refused,
     "Extensions are only allowed in a version 3 certificate.",
     "stricter: RFC 5280 4.1.2.9 allows extensions only in version 3"},
    {"v2WithExtensions", [](Cert &c) { c.version = 2; }, Verdict::Refused,
     "Extensions are only allowed in a version 3 certificate.", nullptr},
    // Only the TBSCertificate's algorithm is signed; the outer copy must say the same.
    {"outerSigAlgDiffers", [](Cert &c) { c.outerSigAlg = seq({oid("1.2.840.10045.4.3.3")}); }, Verdict::Refused,
     "The certificate's signature algorithm differs from the one its TBSCertificate names.",
     "stricter: RFC 5280 4.1.1.2 requires the same algorithm as the TBSCertificate's"},
    {"v2UniqueIds",
     [](Cert &c) {
         c.version = 2;
         c.extensions.clear();
         c.uniqueIds = tlv(0x81, {0x00, 0x2A});
     },
     Verdict::Ok, nullptr, "python reads only versions 1 and 3; a version 2 certificate is valid X.509"},
    {"v1UniqueIds",
     [](Cert &c) {
         c.version = 1;
         c.extensions.clear();
         c.uniqueIds = tlv(0x82, {0x00, 0x2A});
     },
     Verdict::Refused, "A version 1 certificate has no unique identifiers.",
     "stricter: RFC 5280 4.1.2.8 allows unique identifiers only from version 2"},
    {"ecOffCurveP256", [](Cert &c) { c.spki = ecSpki("1.2.840.10045.3.1.7", offCurve(EccCurveId::Secp256r1, 64, 1)); },
     Verdict::Refused, "ECC public key is not a point of its curve.", nullptr},
    {"ecOffCurveP384", [](Cert &c) { c.spki = ecSpki("1.3.132.0.34", offCurve(EccCurveId::Secp384r1, 5, 0x10)); },
     Verdict::Refused, "ECC public key is not a point of its curve.", nullptr},
    {"ecOffCurveP521", [](Cert &c) { c.spki = ecSpki("1.3.132.0.35", offCurve(EccCurveId::Secp521r1, 132, 2)); },
     Verdict::Refused, "ECC public key is not a point of its curve.", nullptr},
    {"ecPointShort",
     [](Cert &c) {
         Bytes p = basePoint(EccCurveId::Secp256r1);
         p.pop_back();
         c.spki = ecSpki("1.2.840.10045.3.1.7", p);
     },
     Verdict::Refused, "The EC public key is not a point encoding of its curve's size.", nullptr},
    {"ecNoCurve", [](Cert &c) { c.spki = seq({seq({oid("1.2.840.10045.2.1")}), bits(basePoint(EccCurveId::Secp256r1))}); },
     Verdict::Refused, "EC key parameters must name a curve.", nullptr},
    {"rsaGood", [](Cert &c) { c.spki = rsaSpki(rsaAlg(tlv(0x05, {})), goodRsaKey()); }, Verdict::Ok, nullptr, nullptr},
    {"rsaNoParams", [](Cert &c) { c.spki = rsaSpki(seq({oid("1.2.840.113549.1.1.1")}), goodRsaKey()); }, Verdict::Ok,
     nullptr, nullptr},
    {"rsaParamsInteger", [](Cert &c) { c.spki = rsaSpki(rsaAlg(tlv(0x02, {0})), goodRsaKey()); }, Verdict::Refused,
     "RSA key algorithm parameters must be NULL or absent.", nullptr},
    {"rsaExponentNegative",
     [](Cert &c) { c.spki = rsaSpki(rsaAlg(tlv(0x05, {})), rsaPublicKey(hexBytes(kModulusHex), {0xFD})); },
     Verdict::Refused, "The RSA modulus or exponent is not positive.", nullptr},
    {"rsaModulusPadded",
     [](Cert &c) {
         c.spki = rsaSpki(rsaAlg(tlv(0x05, {})), rsaPublicKey(cat({{0x00}, hexBytes(kModulusHex)}), {0x01, 0x00, 0x01}));
     },
     Verdict::Refused, "The RSA modulus or exponent is not minimally encoded.", nullptr},
    {"pssKeyGood", [](Cert &c) { c.spki = rsaSpki(pssAlg(pssSha256()), goodRsaKey()); }, Verdict::Ok, nullptr, nullptr},
    {"pssKeyParamsBad", [](Cert &c) { c.spki = rsaSpki(pssAlg(seq({tlv(0xA0, tlv(0x02, {1}))})), goodRsaKey()); },
     Verdict::Refused, "The RSASSA-PSS key parameters are malformed.", nullptr},
    {"pssSignatureParamsBad",
     [](Cert &c) { c.sigAlg = pssAlg(seq({tlv(0xA2, tlv(0x02, {0x80}))})); }, Verdict::Refused,
     "The RSASSA-PSS salt length is not a non-negative INTEGER.", nullptr},
    {"pssSignatureNoParams", [](Cert &c) { c.sigAlg = seq({oid("1.2.840.113549.1.1.10")}); }, Verdict::Refused,
     "An RSASSA-PSS signature algorithm needs its parameters.", nullptr},
    {"signatureUnusedBits8", [](Cert &c) { c.signature = tlv(0x03, {0x08, 0x00}); }, Verdict::Refused,
     "Invalid certificate signature algorithm or value.", nullptr},
    {"keyUnusedBitsOnEmpty", [](Cert &c) { c.spki = seq({seq({oid("1.3.101.112")}), tlv(0x03, {0x03})}); },
     Verdict::Refused, "No SubjectPublicKeyInfo found in ASN.1", nullptr},
    {"keyUsagePaddingSet", [](Cert &c) { c.extensions[1] = keyUsage(tlv(0x03, {0x07, 0x81})); }, Verdict::ExtBad,
     "The extension BIT STRING has a bad unused-bits count or set padding bits.", nullptr},
    {"keyUsageUnusedOnEmpty", [](Cert &c) { c.extensions[1] = keyUsage(tlv(0x03, {0x07})); }, Verdict::ExtBad,
     "The extension BIT STRING has a bad unused-bits count or set padding bits.", nullptr},
    {"keyUsageNotBits", [](Cert &c) { c.extensions[1] = keyUsage(octets({0x06})); }, Verdict::ExtBad,
     "The extension value does not decode as its type.", nullptr},
    {"caBoolean01", [](Cert &c) { c.extensions[0] = basicConstraints(tlv(0x01, {0x01})); }, Verdict::ExtBad,
     "A BOOLEAN in the extension is not DER TRUE.", nullptr},
    {"caExplicitFalse", [](Cert &c) { c.extensions[0] = basicConstraints(tlv(0x01, {0x00})); }, Verdict::ExtBad,
     "The extension encodes a DEFAULT value (cA FALSE).", nullptr},
    {"pathLenWithoutCa", [](Cert &c) { c.extensions[0] = basicConstraints(tlv(0x02, {0x01})); }, Verdict::ExtBad,
     "pathLenConstraint is set in a certificate that is not a CA.", nullptr},
    {"pathLenNegative", [](Cert &c) { c.extensions[0] = basicConstraints(cat({tlv(0x01, {0xFF}), tlv(0x02, {0xFF})})); },
     Verdict::ExtBad, "An INTEGER in the extension is negative or not minimally encoded.", nullptr},
    {"pathLen2pow31",
     [](Cert &c) { c.extensions[0] = basicConstraints(cat({tlv(0x01, {0xFF}), tlv(0x02, {0x00, 0x80, 0, 0, 0})})); },
     Verdict::Ok, nullptr, nullptr},
    {"basicConstraintsNotSequence", [](Cert &c) { c.extensions[0] = ext("2.5.29.19", true, tlv(0x01, {0xFF})); },
     Verdict::ExtBad, "The extension value does not decode as its type.", nullptr},
    {"skiNotOctets", [](Cert &c) { c.extensions.push_back(ext("2.5.29.14", false, tlv(0x02, {1}))); }, Verdict::ExtBad,
     "The extension value does not decode as its type.", nullptr},
    {"akiNotSequence", [](Cert &c) { c.extensions.push_back(ext("2.5.29.35", false, octets({1, 2}))); },
     Verdict::ExtBad, "The extension value does not decode as its type.", nullptr},
    {"akiIssuerWithoutSerial",
     [](Cert &c) {
         c.extensions.push_back(ext("2.5.29.35", false, seq({tlv(0x80, {1, 2}), tlv(0xA1, tlv(0x82, {'a'}))})));
     },
     Verdict::ExtBad, "authorityCertIssuer and authorityCertSerialNumber must be both present or both absent.", nullptr},
    {"sanNotSequence", [](Cert &c) { c.extensions.push_back(ext("2.5.29.17", false, tlv(0x82, {'a'}))); },
     Verdict::ExtBad, "The extension value does not decode as its type.", nullptr},
    {"sanTrailingBytes",
     [](Cert &c) { c.extensions.push_back(ext("2.5.29.17", false, cat({seq({tlv(0x82, {'a'})}), {0x00}}))); },
     Verdict::ExtBad, "The extension value does not decode as its type.", nullptr},
    {"sanEmpty", [](Cert &c) { c.extensions.push_back(ext("2.5.29.17", false, seq({}))); }, Verdict::ExtBad,
     "The extension holds an empty list where at least one entry is required.",
     "stricter: GeneralNames is SIZE (1..MAX)"},
    {"cnInteger", [](Cert &c) { c.subject = cnName(tlv(0x02, {0x01})); }, Verdict::Refused,
     "A name attribute value has a type its attribute does not allow.", nullptr},
    {"cnNull", [](Cert &c) { c.subject = cnName(tlv(0x05, {})); }, Verdict::Refused,
     "A name attribute value has a type its attribute does not allow.", nullptr},
    {"cnSequence", [](Cert &c) { c.subject = cnName(seq({})); }, Verdict::Refused,
     "A name attribute value has a type its attribute does not allow.", nullptr},
    {"cnBitString", [](Cert &c) { c.subject = cnName(tlv(0x03, {0x00, 0x41})); }, Verdict::Refused,
     "A name attribute value has a type its attribute does not allow.", nullptr},
    {"cnBadUtf8", [](Cert &c) { c.subject = cnName(tlv(0x0C, {'a', 0xC0, 0x80})); }, Verdict::Refused,
     "A UTF8String in the name is not valid UTF-8.", nullptr},
    {"cnUtf8Surrogate", [](Cert &c) { c.issuer = cnName(tlv(0x0C, {0xED, 0xA0, 0x80})); }, Verdict::Refused,
     "A UTF8String in the name is not valid UTF-8.", nullptr},
    {"cnBmpOdd", [](Cert &c) { c.subject = cnName(tlv(0x1E, {0x00, 0x41, 0x00})); }, Verdict::Refused,
     "A BMPString in the name is not valid UTF-16.", nullptr},
    {"cnUniversalBad", [](Cert &c) { c.subject = cnName(tlv(0x1C, {0x00, 0x11, 0x00, 0x00})); }, Verdict::Refused,
     "A UniversalString in the name is not valid UTF-32.", nullptr},
    {"cnPrintableControl", [](Cert &c) { c.subject = cnName(tlv(0x13, {'a', 0x01})); }, Verdict::Refused,
     "A string in the name holds characters its type does not allow.", nullptr},
    {"cnPrintableWildcard", [](Cert &c) { c.subject = cnName(str(0x13, "*.example.com")); }, Verdict::Ok, nullptr,
     "tolerance: a PrintableString holding '*', '@', '&' or '_'"},
    {"cnT61Latin1", [](Cert &c) { c.subject = cnName(tlv(0x14, {'M', 0xFC, 'n'})); }, Verdict::Ok, nullptr,
     "tolerance: a T61String with bytes above 0x7F"},
    // DER orders a SET OF by the encodings: the O (55 04 0A) attribute sorts after the CN (55 04 03)
    // when both values have the same length. Out of order is refused, not normalised: names are
    // compared by their DER, so a reordered copy would be another name.
    {"rdnSetOrdered",
     [](Cert &c) {
         c.subject = seq({set({seq({oid("2.5.4.3"), str(0x0C, "a")}), seq({oid("2.5.4.10"), str(0x0C, "b")})})});
     },
     Verdict::Ok, nullptr, nullptr},
    {"rdnSetUnordered",
     [](Cert &c) {
         c.subject = seq({set({seq({oid("2.5.4.10"), str(0x0C, "b")}), seq({oid("2.5.4.3"), str(0x0C, "a")})})});
     },
     Verdict::Refused, "A multi-valued RDN is not in DER set order.", nullptr},
    {"explicitV1Version",
     [](Cert &c) {
         c.version = 1;
         c.explicitV1 = true;
         c.extensions.clear();
     },
     Verdict::Ok, nullptr, "tolerance: an explicitly encoded v1 version"},
    {"explicitCriticalFalse",
     [](Cert &c) { c.extensions.push_back(seq({oid("2.5.29.14"), tlv(0x01, {0x00}), octets(octets({1, 2}))})); },
     Verdict::Ok, nullptr, "tolerance: an explicitly encoded critical FALSE"},
};

}  // namespace

TEST(X509Strict, EachMalformedClassAgainstThePeer)
{
    std::vector<std::pair<std::string, Bytes>> items;
    for (const Case &c : kCases) {
        Cert cert;
        c.edit(cert);
        items.emplace_back(c.name, cert.der());
    }
    const auto peer = peerVerdicts(kPeerCerts, items);
    if (peer.empty())
        std::printf("python cryptography not usable: the loader's verdicts alone are checked\n");
    for (size_t i = 0; i < items.size(); ++i) {
        const Case &c = kCases[i];
        SCOPED_TRACE(std::string(c.name) + " " + hexOf(items[i].second));
        std::string why;
        const Verdict v = ourVerdict(items[i].second, why);
        EXPECT_EQ(verdictName(v), std::string(verdictName(c.ours)));
        if (c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
        if (peer.empty())
            continue;
        const auto it = peer.find(c.name);
        ASSERT_NE(it, peer.end());
        if (c.peerDiffers)
            EXPECT_NE(it->second, verdictName(v)) << "python now agrees; drop: " << c.peerDiffers;
        else
            EXPECT_EQ(it->second, verdictName(v));
    }
}

// The readers' answers on edge values: pathLenConstraint past 2^31 is no practical limit, and
// keyUsage counts only the bits inside the string.
TEST(X509Strict, ExtensionReadersReadOnlyWhatTheBytesSay)
{
    struct BcCase {
        Bytes body;
        bool isCa;
        int pathLen;
    };
    const BcCase bc[] = {
        {{}, false, -1},
        {tlv(0x01, {0xFF}), true, -1},
        {cat({tlv(0x01, {0xFF}), tlv(0x02, {0x00})}), true, 0},
        {cat({tlv(0x01, {0xFF}), tlv(0x02, {0x7F, 0xFF, 0xFF, 0xFF})}), true, INT32_MAX},
        {cat({tlv(0x01, {0xFF}), tlv(0x02, {0x00, 0x80, 0x00, 0x00, 0x00})}), true, INT32_MAX},
        {cat({tlv(0x01, {0xFF}), tlv(0x02, {0x01, 0, 0, 0, 0, 0, 0, 0, 0})}), true, INT32_MAX},
    };
    for (const BcCase &c : bc) {
        SCOPED_TRACE(hexOf(c.body));
        Cert cert;
        cert.extensions = {basicConstraints(c.body)};
        X509Ref x;
        _ovLogger log;
        ASSERT_TRUE(x.load(cert.der(), log)) << testsupport::logText(log);
        bool present = false, isCa = !c.isCa;
        int pathLen = 5;
        EXPECT_TRUE(x.p->basicConstraints(present, isCa, pathLen));
        EXPECT_TRUE(present);
        EXPECT_EQ(isCa, c.isCa);
        EXPECT_EQ(pathLen, c.pathLen);
    }

    struct KuCase {
        Bytes bitString;
        bool wellFormed;
        uint32_t bits;
    };
    const KuCase ku[] = {
        {{0x07, 0x80}, true, kKeyUsageDigitalSignature},
        {{0x01, 0x06}, true, kKeyUsageKeyCertSign | (1u << 6)},
        {{0x07, 0x00, 0x80}, true, kKeyUsageDecipherOnly},
        // A whole byte with trailing zero bits (a tolerated non-minimal named-bit list).
        {{0x00, 0x86}, true, kKeyUsageDigitalSignature | kKeyUsageKeyCertSign | (1u << 6)},
        // Padding bits set: refused, and no bit is read from the padding.
        {{0x07, 0x81}, false, 0},
        {{0x01, 0x01}, false, 0},
        {{0x08, 0xFF}, false, 0},
    };
    for (const KuCase &c : ku) {
        SCOPED_TRACE(hexOf(c.bitString));
        Cert cert;
        cert.extensions = {keyUsage(tlv(0x03, c.bitString))};
        X509Ref x;
        _ovLogger log;
        ASSERT_TRUE(x.load(cert.der(), log)) << testsupport::logText(log);
        bool present = false;
        uint32_t bits = 0xFFFF;
        EXPECT_EQ(x.p->keyUsage(present, bits), c.wellFormed);
        EXPECT_TRUE(present);
        EXPECT_EQ(bits, c.bits);
    }
}

// The key loaders on the bad keys of the certificate cases, as SubjectPublicKeyInfo and (RSA) as
// PKCS#1, against python's public-key loader.
TEST(X509Strict, KeyLoadersRefuseWhatThePeerRefuses)
{
    const Bytes offP256 = offCurve(EccCurveId::Secp256r1, 64, 1), offP384 = offCurve(EccCurveId::Secp384r1, 96, 1),
                offP521 = offCurve(EccCurveId::Secp521r1, 3, 1);
    struct KeyCase {
        const char *name;
        Bytes der;
        bool loads;
    };
    const KeyCase keys[] = {
        {"rsaSpki", rsaSpki(rsaAlg(tlv(0x05, {})), goodRsaKey()), true},
        {"rsaPkcs1", goodRsaKey(), true},
        {"rsaPkcs1ExponentNegative", rsaPublicKey(hexBytes(kModulusHex), {0xFD}), false},
        {"rsaSpkiExponentNegative", rsaSpki(rsaAlg(tlv(0x05, {})), rsaPublicKey(hexBytes(kModulusHex), {0xFD})), false},
        {"rsaSpkiModulusNegative", rsaSpki(rsaAlg(tlv(0x05, {})), rsaPublicKey(hexBytes(kModulusHex + 2), {3})), false},
        {"rsaPkcs1ExponentPadded", rsaPublicKey(hexBytes(kModulusHex), {0x00, 0x01, 0x00, 0x01}), false},
        {"rsaSpkiParamsOid", rsaSpki(rsaAlg(oid("1.2.3.4")), goodRsaKey()), false},
        {"pssSpki", rsaSpki(pssAlg(pssSha256()), goodRsaKey()), true},
        {"pssSpkiSaltNegative", rsaSpki(pssAlg(seq({tlv(0xA2, tlv(0x02, {0x80}))})), goodRsaKey()), false},
        {"ecP256", ecSpki("1.2.840.10045.3.1.7", basePoint(EccCurveId::Secp256r1)), true},
        {"ecOffP256", ecSpki("1.2.840.10045.3.1.7", offP256), false},
        {"ecOffP384", ecSpki("1.3.132.0.34", offP384), false},
        {"ecOffP521", ecSpki("1.3.132.0.35", offP521), false},
    };
    const char *script = R"PY(
import sys
from cryptography.hazmat.primitives import serialization
for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    name, h = line.split(" ")
    try:
        serialization.load_der_public_key(bytes.fromhex(h))
        print(name, "ok")
    except Exception as e:
        print(name, "refused")
)PY";
    std::vector<std::pair<std::string, Bytes>> items;
    for (const KeyCase &k : keys)
        items.emplace_back(k.name, k.der);
    const auto peer = peerVerdicts(script, items);
    for (const KeyCase &k : keys) {
        SCOPED_TRACE(std::string(k.name) + " " + hexOf(k.der));
        _ovPublicKey key;
        _ovLogger log;
        DataBuffer db;
        db.append(k.der.data(), static_cast<uint32_t>(k.der.size()));
        const bool loaded = key.loadAnyDer(db, log);
        EXPECT_EQ(loaded, k.loads) << testsupport::logText(log);
        // A refused key leaves nothing behind, so no signature check can run on it.
        if (!loaded) {
            EXPECT_TRUE(key.isEmpty());
        }
        if (std::string(k.name).rfind("rsaPkcs1", 0) == 0) {  // the RSA loader on its own
            rsa_key rsa;
            EXPECT_EQ(rsa.loadRsaDer(db, log), k.loads);
        }
        if (!peer.empty()) {
            EXPECT_EQ(peer.at(k.name), k.loads ? "ok" : "refused");
        }
    }

    // The raw point form of the same keys.
    for (const Bytes *p : {&offP256, &offP384, &offP521}) {
        _ovEccKey raw;
        _ovLogger log;
        EXPECT_FALSE(raw._loadEccPublicRaw(p->data(), static_cast<uint32_t>(p->size()), log));
        EXPECT_NE(testsupport::logText(log).find("ECC public key is not a point of its curve."), std::string::npos);
    }
    _ovEccKey good;
    _ovLogger log;
    const Bytes g = basePoint(EccCurveId::Secp384r1);
    EXPECT_TRUE(good._loadEccPublicRaw(g.data(), static_cast<uint32_t>(g.size()), log)) << testsupport::logText(log);
}
