// AlgorithmIdentifier and the OID display-name table.
#include "doc/asn1/AlgorithmIdentifier.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/Oid.h"
#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"

void AlgorithmIdentifier::setHashOid(int hashAlg) { hashAlgToOid(hashAlg, m_oid); }

Asn1 *AlgorithmIdentifier::toAsn(LogBase &, bool withNull)
{
    if (m_oid.length() == 0)
        m_oid.append("1.3.14.3.2.26");
    Asn1 *seq = Asn1::newSequence();
    if (!seq)
        return nullptr;
    Asn1 *oid = Asn1::newOid(m_oid.getString());
    if (!oid || !seq->appendPart(oid) || (withNull && !seq->appendPart(Asn1::newNull()))) {
        if (oid && seq->numChildren() == 0)
            oid->decRefCount();
        seq->decRefCount();
        return nullptr;
    }
    return seq;
}

void oidDisplayName(const char *dotted, orvane::StringBuffer &out)
{
    if (!dotted)
        return;
    static const struct {
        const char *oid;
        const char *name;
    } names[] = {
        {"1.2.840.113549.1.7.1", "PKCS7 Data"},           {"1.2.840.113549.1.7.2", "PKCS7 SignedData"},
        {"1.2.840.113549.1.7.3", "PKCS7 EnvelopedData"},  {"1.2.840.113549.1.7.4", "PKCS7 SignedAndEnvelopedData"},
        {"1.2.840.113549.1.7.5", "PKCS7 DigestedData"},   {"1.2.840.113549.1.7.6", "PKCS7 EncryptedData"},
        {"1.2.840.113549.1.12.10.1.1", "PKCS12 KeyBag"},  {"1.2.840.113549.1.12.10.1.2", "PKCS12 Pkcs8ShroudedKeyBag"},
        {"1.2.840.113549.1.12.10.1.3", "PKCS12 CertBag"}, {"1.2.840.113549.1.12.10.1.4", "PKCS12 SecretBag"},
        {"1.2.840.113549.1.12.10.1.5", "PKCS12 CrlBag"},  {"1.2.840.113549.1.12.10.1.6", "PKCS12 SafeContentsBag"},
    };
    for (auto &n : names)
        if (std::strcmp(dotted, n.oid) == 0) {
            out.append(n.name);
            return;
        }
    if (std::strncmp(dotted, "1.2.840.113549.1.9", 18) == 0)
        out.append("PKCS9 Signature Attribute");
}

namespace {

enum : uint8_t {
    kDerPssHash = derContext(0, true),
    kDerPssMaskGen = derContext(1, true),
    kDerPssSalt = derContext(2, true),
    kDerPssTrailer = derContext(3, true),
};
enum : uint8_t { kPssTrailerBc = 1 };
enum : int { kPssDefaultSalt = 20, kMaxSmallIntBytes = 3 };
constexpr unsigned char kOidMgf1[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};  // 1.2.840.113549.1.1.8

// One explicit [n] wrapper holding exactly one element, which goes to inner.
bool explicitField(ByteCursor &seq, uint8_t id, bool &present, DerElement &inner)
{
    DerElement wrap;
    if (!seq.derOptional(id, wrap, present))
        return false;
    if (!present)
        return true;
    ByteCursor c = wrap.contents();
    return c.derRead(inner) && c.empty();
}

// AlgorithmIdentifier of a hash: SEQUENCE { OID, NULL or nothing }.
bool hashAlgorithmDer(const DerElement &e)
{
    ByteCursor alg = e.contents();
    DerElement oid, null;
    bool hasNull = false;
    return e.is(kDerSequence) && alg.derExpect(kDerOid, oid) &&
           checkOidContent(oid.content.data(), oid.content.size()) == OidContentStatus::Ok &&
           alg.derOptional(kDerNull, null, hasNull) && (!hasNull || null.content.empty()) && alg.empty();
}

// HashAlgorithm ::= AlgorithmIdentifier { OID, NULL or nothing }: the registry id, 0 when unknown.
int readHashAlgorithm(ByteCursor &c)
{
    ByteCursor alg;
    DerElement oid, null;
    bool hasNull = false;
    if (!c.derExpect(kDerSequence, alg) || !alg.derExpect(kDerOid, oid) || !alg.derOptional(kDerNull, null, hasNull) ||
        !alg.empty() || (hasNull && !null.content.empty()) || !c.empty())
        return 0;
    const int id = hashAlgorithmIdFromOidDer(oid.content);
    return hashDigestStatus(id) == HashStatus::Ok ? id : 0;
}

// A small non-negative DER INTEGER.
bool readSmallInt(ByteCursor &c, int &out)
{
    DerElement e;
    if (!c.derExpect(kDerInteger, e) || !c.empty() || e.content.empty() || e.content.size() > kMaxSmallIntBytes ||
        (e.content[0] & 0x80) || (e.content.size() > 1 && e.content[0] == 0 && !(e.content[1] & 0x80)))
        return false;
    out = 0;
    for (unsigned char b : e.content)
        out = out << 8 | b;
    return true;
}

}  // namespace

PssParamsStatus checkPssParamsDer(std::span<const unsigned char> params)
{
    if (params.empty())
        return PssParamsStatus::Ok;
    ByteCursor top(params);
    ByteCursor seq;
    if (!top.derExpect(kDerSequence, seq) || !top.empty())
        return PssParamsStatus::NotDer;
    DerElement e;
    bool present = false;
    if (!explicitField(seq, kDerPssHash, present, e))
        return PssParamsStatus::NotDer;
    if (present && !hashAlgorithmDer(e))
        return PssParamsStatus::BadHash;
    if (!explicitField(seq, kDerPssMaskGen, present, e))
        return PssParamsStatus::NotDer;
    if (present) {
        ByteCursor mgf = e.contents();
        DerElement oid, hash;
        if (!e.is(kDerSequence) || !mgf.derExpect(kDerOid, oid) ||
            checkOidContent(oid.content.data(), oid.content.size()) != OidContentStatus::Ok || !mgf.derRead(hash) ||
            !hashAlgorithmDer(hash) || !mgf.empty())
            return PssParamsStatus::BadMaskGen;
    }
    if (!explicitField(seq, kDerPssSalt, present, e))
        return PssParamsStatus::NotDer;
    if (present && (!e.is(kDerInteger) || (derIntegerForm(e.content) != DerIntegerForm::Positive &&
                                           derIntegerForm(e.content) != DerIntegerForm::Zero)))
        return PssParamsStatus::BadSaltLength;
    if (!explicitField(seq, kDerPssTrailer, present, e))
        return PssParamsStatus::NotDer;
    if (present && (!e.is(kDerInteger) || e.content.size() != 1 || e.content[0] != kPssTrailerBc))
        return PssParamsStatus::BadTrailer;
    return seq.empty() ? PssParamsStatus::Ok : PssParamsStatus::NotDer;
}

const char *pssParamsStatusText(PssParamsStatus s)
{
    switch (s) {
    case PssParamsStatus::Ok: return "The RSASSA-PSS parameters are well formed.";
    case PssParamsStatus::NotDer: return "The RSASSA-PSS parameters are not a DER sequence of their fields.";
    case PssParamsStatus::BadHash: return "The RSASSA-PSS hash algorithm is malformed.";
    case PssParamsStatus::BadMaskGen: return "The RSASSA-PSS mask generation algorithm is malformed.";
    case PssParamsStatus::BadSaltLength: return "The RSASSA-PSS salt length is not a non-negative INTEGER.";
    case PssParamsStatus::BadTrailer: return "The RSASSA-PSS trailer field is not 1.";
    }
    return "Invalid RSASSA-PSS parameters.";
}

bool parsePssParams(std::span<const unsigned char> params, int &hashId, int &mgfHashId, int &saltLen, LogBase &log)
{
    hashId = mgfHashId = kHashSha1;
    saltLen = kPssDefaultSalt;
    if (params.empty())
        return true;
    ByteCursor top(params);
    ByteCursor seq;
    DerElement e;
    bool present = false;
    if (!top.derExpect(kDerSequence, seq) || !top.empty()) {
        log.logError("Failed to parse RSASSA-PSS params.");
        return false;
    }
    if (!seq.derOptional(kDerPssHash, e, present)) {
        log.logError("Failed to parse RSASSA-PSS params.");
        return false;
    }
    if (present) {
        ByteCursor c = e.contents();
        hashId = readHashAlgorithm(c);
        if (!hashId) {
            log.logError("Unsupported RSASSA-PSS hash algorithm.");
            return false;
        }
    }
    if (!seq.derOptional(kDerPssMaskGen, e, present)) {
        log.logError("Failed to parse RSASSA-PSS params.");
        return false;
    }
    if (present) {
        ByteCursor c = e.contents();
        ByteCursor mgf;
        DerElement mgfOid;
        if (!c.derExpect(kDerSequence, mgf) || !c.empty() || !mgf.derExpect(kDerOid, mgfOid) ||
            !std::equal(mgfOid.content.begin(), mgfOid.content.end(), std::begin(kOidMgf1), std::end(kOidMgf1))) {
            log.logError("Unsupported RSASSA-PSS mask generation function.");
            return false;
        }
        mgfHashId = readHashAlgorithm(mgf);
        if (!mgfHashId) {
            log.logError("Unsupported RSASSA-PSS mask generation hash.");
            return false;
        }
    }
    if (!seq.derOptional(kDerPssSalt, e, present)) {
        log.logError("Failed to parse RSASSA-PSS params.");
        return false;
    }
    if (present) {
        ByteCursor c = e.contents();
        if (!readSmallInt(c, saltLen)) {
            log.logError("Failed to parse RSASSA-PSS params.");
            return false;
        }
    }
    int trailer = kPssTrailerBc;
    if (!seq.derOptional(kDerPssTrailer, e, present)) {
        log.logError("Failed to parse RSASSA-PSS params.");
        return false;
    }
    if (present) {
        ByteCursor c = e.contents();
        if (!readSmallInt(c, trailer) || trailer != kPssTrailerBc) {
            log.logError("Unsupported RSASSA-PSS trailer field.");
            return false;
        }
    }
    if (!seq.empty()) {
        log.logError("Failed to parse RSASSA-PSS params.");
        return false;
    }
    return true;
}
