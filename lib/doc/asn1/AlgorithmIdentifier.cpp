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
enum : size_t { kMaxSaltBytes = 3 };  // no key holds a salt of 2^24 bytes or more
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

// AlgorithmIdentifier of a hash: SEQUENCE { OID, NULL or nothing }; oid takes the OID's content.
bool hashAlgorithmDer(const DerElement &e, std::span<const unsigned char> &oid)
{
    ByteCursor alg = e.contents();
    DerElement id, null;
    bool hasNull = false;
    if (!e.is(kDerSequence) || !alg.derExpect(kDerOid, id) ||
        checkOidContent(id.content.data(), id.content.size()) != OidContentStatus::Ok ||
        !alg.derOptional(kDerNull, null, hasNull) || (hasNull && !null.content.empty()) || !alg.empty())
        return false;
    oid = id.content;
    return true;
}

// The registry id of a hash the library has; 0 for any other.
int usableHashId(std::span<const unsigned char> oid)
{
    const int id = hashAlgorithmIdFromOidDer(oid);
    return hashDigestStatus(id) == HashStatus::Ok ? id : 0;
}

// One walk for both questions: the structure always, the algorithms only when use is given.
PssParamsStatus readPss(std::span<const unsigned char> params, PssParams *use)
{
    if (use)
        *use = PssParams();
    if (params.empty())
        return PssParamsStatus::Ok;
    ByteCursor top(params);
    ByteCursor seq;
    if (!top.derExpect(kDerSequence, seq) || !top.empty())
        return PssParamsStatus::NotDer;
    DerElement e;
    bool present = false;
    std::span<const unsigned char> oid;
    if (!explicitField(seq, kDerPssHash, present, e))
        return PssParamsStatus::NotDer;
    if (present) {
        if (!hashAlgorithmDer(e, oid))
            return PssParamsStatus::BadHash;
        if (use && !(use->hashId = usableHashId(oid)))
            return PssParamsStatus::UnsupportedHash;
    }
    if (!explicitField(seq, kDerPssMaskGen, present, e))
        return PssParamsStatus::NotDer;
    if (present) {
        ByteCursor mgf = e.contents();
        DerElement mgfOid, hash;
        if (!e.is(kDerSequence) || !mgf.derExpect(kDerOid, mgfOid) ||
            checkOidContent(mgfOid.content.data(), mgfOid.content.size()) != OidContentStatus::Ok ||
            !mgf.derRead(hash) || !hashAlgorithmDer(hash, oid) || !mgf.empty())
            return PssParamsStatus::BadMaskGen;
        if (use && !std::equal(mgfOid.content.begin(), mgfOid.content.end(), std::begin(kOidMgf1), std::end(kOidMgf1)))
            return PssParamsStatus::UnsupportedMaskGen;
        if (use && !(use->mgfHashId = usableHashId(oid)))
            return PssParamsStatus::UnsupportedMgfHash;
    }
    if (!explicitField(seq, kDerPssSalt, present, e))
        return PssParamsStatus::NotDer;
    if (present) {
        const DerIntegerForm form = derIntegerForm(e.content);
        if (!e.is(kDerInteger) || (form != DerIntegerForm::Positive && form != DerIntegerForm::Zero))
            return PssParamsStatus::BadSaltLength;
        if (use) {
            if (e.content.size() > kMaxSaltBytes)
                return PssParamsStatus::UnsupportedSaltLength;
            use->saltLen = 0;
            for (unsigned char b : e.content)
                use->saltLen = use->saltLen << 8 | b;
        }
    }
    if (!explicitField(seq, kDerPssTrailer, present, e))
        return PssParamsStatus::NotDer;
    if (present && (!e.is(kDerInteger) || e.content.size() != 1 || e.content[0] != kPssTrailerBc))
        return PssParamsStatus::BadTrailer;
    return seq.empty() ? PssParamsStatus::Ok : PssParamsStatus::NotDer;
}

}  // namespace

PssParamsStatus checkPssParamsDer(std::span<const unsigned char> params) { return readPss(params, nullptr); }

PssParamsStatus readPssParamsDer(std::span<const unsigned char> params, PssParams &out) { return readPss(params, &out); }

bool pssParamsUnsupported(PssParamsStatus s)
{
    return s == PssParamsStatus::UnsupportedHash || s == PssParamsStatus::UnsupportedMaskGen ||
           s == PssParamsStatus::UnsupportedMgfHash || s == PssParamsStatus::UnsupportedSaltLength;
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
    case PssParamsStatus::UnsupportedHash: return "Unsupported RSASSA-PSS hash algorithm.";
    case PssParamsStatus::UnsupportedMaskGen: return "Unsupported RSASSA-PSS mask generation function.";
    case PssParamsStatus::UnsupportedMgfHash: return "Unsupported RSASSA-PSS mask generation hash.";
    case PssParamsStatus::UnsupportedSaltLength: return "Unsupported RSASSA-PSS salt length.";
    }
    return "Invalid RSASSA-PSS parameters.";
}
