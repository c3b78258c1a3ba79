// AlgorithmIdentifier and the OID display-name table.
#include "doc/asn1/AlgorithmIdentifier.h"

#include <cstring>

#include "doc/asn1/Asn1.h"
#include "doc/asn1/Oid.h"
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
