// Certificate signature checks through the signature interface, and the root trust decision.
#include "pki/CertSignature.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/AlgorithmIdentifier.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/CertCache.h"
#include "pki/DistinguishedName.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"
#include "pki/_ovPublicKey.h"
#include "pki/windows/CertificateStore.h"
#include "pki/windows/MsCertificate.h"

namespace {

using namespace std::string_view_literals;

constexpr CertSignatureAlgorithm kAlgorithms[] = {
    {"\x2A\x86\x48\x86\xF7\x0D\x01\x01\x02"sv, CertSigFamily::RsaPkcs1, kHashMd2, true},
    {"\x2A\x86\x48\x86\xF7\x0D\x01\x01\x04"sv, CertSigFamily::RsaPkcs1, kHashMd5, true},
    {"\x2A\x86\x48\x86\xF7\x0D\x01\x01\x05"sv, CertSigFamily::RsaPkcs1, kHashSha1, false},
    {"\x2B\x0E\x03\x02\x1D"sv, CertSigFamily::RsaPkcs1, kHashSha1, false},  // 1.3.14.3.2.29
    {"\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0E"sv, CertSigFamily::RsaPkcs1, kHashSha224, false},
    {"\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B"sv, CertSigFamily::RsaPkcs1, kHashSha256, false},
    {"\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0C"sv, CertSigFamily::RsaPkcs1, kHashSha384, false},
    {"\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0D"sv, CertSigFamily::RsaPkcs1, kHashSha512, false},
    {"\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0A"sv, CertSigFamily::RsaPss, 0, false},
    {"\x2A\x86\x48\xCE\x3D\x04\x01"sv, CertSigFamily::Ecdsa, kHashSha1, false},
    {"\x2A\x86\x48\xCE\x3D\x04\x03\x01"sv, CertSigFamily::Ecdsa, kHashSha224, false},
    {"\x2A\x86\x48\xCE\x3D\x04\x03\x02"sv, CertSigFamily::Ecdsa, kHashSha256, false},
    {"\x2A\x86\x48\xCE\x3D\x04\x03\x03"sv, CertSigFamily::Ecdsa, kHashSha384, false},
    {"\x2A\x86\x48\xCE\x3D\x04\x03\x04"sv, CertSigFamily::Ecdsa, kHashSha512, false},
    {"\x2A\x86\x48\xCE\x38\x04\x03"sv, CertSigFamily::Dsa, kHashSha1, false},
    {"\x60\x86\x48\x01\x65\x03\x04\x03\x01"sv, CertSigFamily::Dsa, kHashSha224, false},
    {"\x60\x86\x48\x01\x65\x03\x04\x03\x02"sv, CertSigFamily::Dsa, kHashSha256, false},
    {"\x2B\x65\x70"sv, CertSigFamily::Ed25519, 0, false},
};

std::atomic<bool> g_trustSystemRoots{true};
std::atomic<bool> g_rejectSelfSigned{false};

bool sameBytes(std::span<const unsigned char> a, std::span<const unsigned char> b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

const char *familyName(CertSigFamily f)
{
    switch (f) {
    case CertSigFamily::RsaPkcs1: return "RSA PKCS#1 v1.5";
    case CertSigFamily::RsaPss: return "RSASSA-PSS";
    case CertSigFamily::Ecdsa: return "ECDSA";
    case CertSigFamily::Dsa: return "DSA";
    case CertSigFamily::Ed25519: return "Ed25519";
    }
    return "unknown";
}

bool familyFitsKey(CertSigFamily f, const _ovPublicKey &key)
{
    switch (f) {
    case CertSigFamily::RsaPkcs1:
    case CertSigFamily::RsaPss: return key.getKeyTypeCode() == kKeyTypeRsa;
    case CertSigFamily::Ecdsa: return key.getKeyTypeCode() == kKeyTypeEcc;
    case CertSigFamily::Dsa: return key.getKeyTypeCode() == kKeyTypeDsa;
    case CertSigFamily::Ed25519: return key.getKeyTypeCode() == kKeyTypeEd25519;
    }
    return false;
}

// The family's log lines for a verdict.
void logVerdict(CertSigFamily f, VerifyResult r, LogBase &log)
{
    switch (f) {
    case CertSigFamily::Dsa:
        if (r == VerifyResult::Error)
            log.logError("Failed to verify DSA signature.");
        else if (r == VerifyResult::Invalid)
            log.logError("DSA signature is invalid.");
        else if (log.m_verbose)
            log.logInfo("DSA signature verified.");
        return;
    case CertSigFamily::Ecdsa:
        if (r == VerifyResult::Error)
            log.logError("Failed to verify ECC signature.");
        else if (r == VerifyResult::Invalid)
            log.logError("x509 ECC signature is invalid.");
        else if (log.m_verbose)
            log.logInfo("ECC signature verified.");
        return;
    default:
        if (r == VerifyResult::Error)
            log.logError("Failed to unsign certificate signature.");
        else if (r == VerifyResult::Invalid)
            log.logError("Failed to verify certificate's signature.");
        if (log.m_verbose)
            log.logDataBool("signatureVerified", r == VerifyResult::Valid);
        return;
    }
}

// The key algorithms whose keys verify certificate signatures.
bool isKnownKeyAlgorithm(std::span<const unsigned char> oid)
{
    return x509oid::equals(oid, x509oid::kRsaEncryption) || x509oid::equals(oid, x509oid::kDsa) ||
           x509oid::equals(oid, x509oid::kEcPublicKey) || x509oid::equals(oid, x509oid::kEd25519);
}

bool isKnownKeyType(const _ovPublicKey &key)
{
    switch (key.getKeyTypeCode()) {
    case kKeyTypeRsa:
    case kKeyTypeDsa:
    case kKeyTypeEcc:
    case kKeyTypeEd25519: return true;
    default: return false;
    }
}

// Whether the current user's, else the local machine's, ROOT store holds this root.
bool isFoundInAnyTrustedCaRootsStore(const OrvaneX509 &cert, LogBase &log)
{
    LogContextExitor ctx(log, "isFoundInAnyTrustedCaRootsStore");
    for (bool localMachine : {false, true}) {
        std::unique_ptr<CertificateStore> store(openCertStore(localMachine, u"ROOT", true, log));
        if (store && cert.findInRootStore(*store, log))
            return true;
    }
    return false;
}

// Whether a self-issued certificate whose signature verified is a trusted root.
VerifyResult rootTrustDecision(OrvaneX509 &cert, const orvane::StringBuffer &subjectDn, LogBase &log)
{
    DataBuffer cachedDer;
    bool notFound = true;
    if (certCacheLookup(subjectDn.getString(), cachedDer, notFound) && !notFound) {
        if (log.m_verbose)
            log.logInfo("This is an explicitly trusted root certificate.");
        OrvaneX509 *root = OrvaneX509::createNew();
        if (!root || !root->loadX509Der(cachedDer, log)) {
            if (root)
                root->decRefCount();
            log.logError("Failed to load root certificate DER.");
            return VerifyResult::Error;
        }
        // The cache is indexed by DN text; the trust anchor is the name and the key as DER.
        const bool same = sameBytes(root->spkiDer(), cert.spkiDer()) && sameBytes(root->subjectDer(), cert.subjectDer());
        root->decRefCount();
        if (same) {
            log.logInfo("The public key was successfully validated against the public key of the explicitly trusted root "
                        "cert.");
            return VerifyResult::Valid;
        }
        log.logError("The public key of the root cert in the chain is not the same as the public key of the explicitly "
                     "trusted root cert.");
        return VerifyResult::Invalid;
    }
    // An empty trusted-root cache trusts nothing by itself: the ROOT stores decide, which also
    // list the system's trusted roots.
    if (g_trustSystemRoots.load() && isFoundInAnyTrustedCaRootsStore(cert, log)) {
        if (log.m_verbose) {
            log.logInfo("This cert was found in a trusted CA roots store on this Windows system.");
            log.logInfo("This is an implicitly trusted root certificate.");
        }
        return VerifyResult::Valid;
    }
    log.logError("This is not a trusted root certificate.");
    return VerifyResult::Invalid;
}

}  // namespace

const CertSignatureAlgorithm *findCertSignatureAlgorithm(std::span<const unsigned char> oid)
{
    for (const CertSignatureAlgorithm &a : kAlgorithms) {
        if (x509oid::equals(oid, a.oid))
            return &a;
    }
    return nullptr;
}

VerifyResult verifySignedData(std::span<const unsigned char> tbs, std::span<const unsigned char> sigAlgId,
                              std::span<const unsigned char> sig, const OrvaneX509 &signer, LogBase &log)
{
    if (tbs.empty() || sig.empty()) {
        log.logError(tbs.empty() ? "Failed to get certificate DER." : "Failed to get signature bytes.");
        return VerifyResult::Error;
    }
    // AlgorithmIdentifier ::= SEQUENCE { algorithm OID, parameters ANY OPTIONAL }
    ByteCursor top(sigAlgId);
    ByteCursor algBody;
    DerElement oidElem;
    if (!top.derExpect(kDerSequence, algBody) || !top.empty() || !algBody.derExpect(kDerOid, oidElem) ||
        oidElem.content.empty()) {
        log.logError("Failed to get signature algorithm OID.");
        return VerifyResult::Error;
    }
    const std::span<const unsigned char> sigAlgOid = oidElem.content;
    const std::span<const unsigned char> sigAlgParams = algBody.rest();
    orvane::StringBuffer oidText;
    x509oid::toText(sigAlgOid, oidText);
    if (log.m_verbose)
        log.logDataSb("CertSignatureAlgorithmOid", oidText);
    const CertSignatureAlgorithm *alg = findCertSignatureAlgorithm(sigAlgOid);
    if (!alg) {
        log.logError("Unsupported certificate signature algorithm.");
        log.logDataSb("CertSignatureAlgorithmOid", oidText);
        return VerifyResult::Error;
    }
    if (alg->weakHash) {
        log.logError("The certificate is signed with a broken hash algorithm.");
        logHashAlgorithm(alg->hashId, log);
        return VerifyResult::Invalid;
    }

    _ovPublicKey key;
    if (!signer.loadPublicKey(key, log)) {
        log.logError(isKnownKeyAlgorithm(signer.spkiAlgorithmOid()) ? "Invalid DER public key."
                                                                     : "Unrecognized public key type.");
        return VerifyResult::Error;
    }
    if (!isKnownKeyType(key)) {
        log.logError("Unrecognized public key type.");
        return VerifyResult::Error;
    }
    if (!familyFitsKey(alg->family, key)) {
        log.logError("The signature algorithm does not belong to the issuer's key type.");
        log.logData("signatureAlgorithm", familyName(alg->family));
        key.logKeyType(log);
        return VerifyResult::Invalid;
    }
    if (key.getKeyTypeCode() == kKeyTypeEcc)
        log.logDataInt("modulusBitLen", key.getKeySizeBits());
    // An EC point off its curve is refused here, before any signature arithmetic.
    const std::unique_ptr<PublicKey> verifier = key.toPublicKey(log);
    if (!verifier)
        return VerifyResult::Error;

    SigParams params;
    params.hashId = alg->hashId;
    params.format = SigFormat::Der;
    if (alg->family == CertSigFamily::RsaPss) {
        params.padding = SigPadding::Pss;
        PssParams pss;
        const PssParamsStatus st = readPssParamsDer(sigAlgParams, pss);
        if (st != PssParamsStatus::Ok) {
            log.logError(pssParamsUnsupported(st) ? pssParamsStatusText(st) : "Failed to parse RSASSA-PSS params.");
            return VerifyResult::Error;
        }
        params.hashId = pss.hashId;
        params.mgfHashId = pss.mgfHashId;
        params.saltLen = pss.saltLen;
    }
    VerifyResult r;
    if (alg->family == CertSigFamily::Ed25519) {
        r = verifier->verifyMessage(params, tbs, sig, log);
    } else {
        DataBuffer digest;
        if (hashBytesToBuffer(tbs.data(), static_cast<uint32_t>(tbs.size()), params.hashId, digest) != HashStatus::Ok) {
            log.logError("Failed to hash the certificate.");
            return VerifyResult::Error;
        }
        if (log.m_verbose) {
            orvane::StringBuffer hashOid;
            hashAlgorithmOidText(params.hashId, hashOid);
            log.logDataSb("HashAlgorithmOid", hashOid);
            logHashAlgorithm(params.hashId, log);
        }
        // DSA and ECDSA take the digest as it is; the id only names its length for RSA.
        SigParams digestParams = params;
        if (alg->family == CertSigFamily::Dsa || alg->family == CertSigFamily::Ecdsa)
            digestParams.hashId = 0;
        r = verifier->verifyDigest(digestParams, {digest.getData(), digest.getSize()}, sig, log);
    }
    logVerdict(alg->family, r, log);
    return r;
}

VerifyResult verifyX509CertSignature(OrvaneX509 &cert, OrvaneX509 *issuer, LogBase &log)
{
    LogContextExitor ctx(log, "verifyX509CertSignature");
    if (!cert.isLoaded()) {
        log.logError("Failed to ASN decode certificate DER.");
        return VerifyResult::Error;
    }
    orvane::StringBuffer subjectDn;
    renderDnText(cert.subjectDer(), true, subjectDn, log);
    if (log.m_verbose)
        log.logDataSb("certSubject", subjectDn);
    const bool selfIssued = cert.isSelfIssued(log);
    if (selfIssued) {
        if (log.m_verbose)
            log.logInfo("Verifying the signature of a self-signed/root certificate.");
        if (!issuer)
            issuer = &cert;
    } else if (!issuer) {
        log.logError("Cannot verify certificate without issuer's public key.");
        return VerifyResult::Error;
    }
    if (!issuer->isLoaded()) {
        log.logError("Failed to get issuer public key.");
        return VerifyResult::Error;
    }
    if (log.m_verbose) {
        orvane::StringBuffer issuerDn, serial;
        renderDnText(issuer->subjectDer(), true, issuerDn, log);
        issuer->getSerialNumber(serial);
        log.logDataSb("issuerDN", issuerDn);
        log.logDataSb("issuerSerialNumber", serial);
    }

    // RFC 5280 4.1.1.2: the signed and the unsigned copy of the algorithm must be the same, so a
    // signature cannot be taken for another algorithm than the one that was signed.
    if (!sameBytes(cert.signatureAlgorithm(), cert.tbsSignatureAlgorithm())) {
        log.logError("The certificate's signatureAlgorithm differs from its signed copy.");
        return VerifyResult::Invalid;
    }
    const VerifyResult r = verifySignedData(cert.tbsDer(), cert.signatureAlgorithm(), cert.signatureBits(), *issuer, log);
    if (r != VerifyResult::Valid || !selfIssued)
        return r;
    return rootTrustDecision(cert, subjectDn, log);
}

void setTrustSystemRootStores(bool on) { g_trustSystemRoots.store(on); }

bool trustSystemRootStores() { return g_trustSystemRoots.load(); }

void setRejectSelfSignedCerts(bool on) { g_rejectSelfSigned.store(on); }

bool rejectSelfSignedCerts() { return g_rejectSelfSigned.load(); }

bool OrvaneX509::findInRootStore(CertificateStore &store, LogBase &log) const
{
    // A root is trusted for its name and its key together: a stored certificate that only
    // shares the key identifier or the name with this one is no evidence.
    auto sameAnchor = [this](MsCertificate *found) {
        const bool same = found && found->context() && sameBytes(found->context()->x509().subjectDer(), subjectDer()) &&
                          sameBytes(found->context()->x509().spkiDer(), spkiDer());
        delete found;
        return same;
    };
    LogNull quiet(log);
    orvane::StringBuffer keyId;
    if (getSubjectKeyIdentifier(keyId, quiet) &&
        sameAnchor(store.findCertBySubjectKeyId(keyId.getString(), true, quiet))) {
        log.logDataSb("foundRootBySubjectKeyID", keyId);
        return true;
    }
    // The store compares names in its own text form.
    orvane::StringBuffer dn;
    if (certNameDnText(subjectDer(), dn, quiet) && sameAnchor(store.findCertBySubject("DN", dn.getString(), quiet))) {
        log.logDataSb("foundRootBySubjectDN", dn);
        return true;
    }
    return false;
}
