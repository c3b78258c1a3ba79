// libFuzzer target for certificate DER: any input loads or fails without a crash; a certificate
// that loads has every part inside its own DER, renders its names, and reads its key,
// identifiers, e-mail and OCSP queries without a crash. Seeds: fuzz/corpus/X509Der.
#include <cstdint>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/CertSignature.h"
#include "pki/OrvaneX509.h"
#include "pki/_ovPublicKey.h"
#include "services/OrvaneSysTime.h"

namespace {

void checkInside(DerBytes whole, DerBytes part)
{
    if (!part.empty() && (part.data() < whole.data() || part.data() + part.size() > whole.data() + whole.size()))
        fuzzFail("a certificate part lies outside the certificate DER");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    LogNull log;
    OrvaneX509 *cert = OrvaneX509::createNew();
    if (!cert)
        return 0;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    if (!cert->loadX509Der(der, log)) {
        if (cert->isLoaded() || !cert->certDer().empty())
            fuzzFail("a refused certificate left something behind");
        cert->decRefCount();
        return 0;
    }
    const DerBytes whole = cert->certDer();
    for (DerBytes part : {cert->tbsDer(), cert->issuerDer(), cert->subjectDer(), cert->spkiDer(), cert->publicKeyBits(),
                          cert->serialContent(), cert->signatureAlgorithm(), cert->signatureBits()})
        checkInside(whole, part);
    for (const X509Extension &e : cert->extensions()) {
        checkInside(whole, e.oid);
        checkInside(whole, e.value);
    }
    XString text;
    cert->dn_getDN(true, true, text, log);
    cert->dn_getDN(false, false, text, log);
    orvane::StringBuffer sb;
    cert->getSerialNumber(sb);
    cert->getSubjectKeyIdentifier(sb, log);
    cert->getAuthorityKeyIdentifier(sb, log);
    cert->getOcspUrl(sb, log);
    cert->getEmailAddress(text, log);
    cert->getSpkiFingerprint("sha256", "base64", text, log);
    OrvaneSysTime t;
    cert->getValidityTime(true, t, log);
    _ovPublicKey key;
    cert->loadPublicKey(key, log);
    cert->isIssuedBy(*cert, log);
    (void)verifyX509CertSignature(*cert, cert, log);
    cert->decRefCount();
    return 0;
}
