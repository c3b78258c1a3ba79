// Received certificate list validation.
#include "tls/TlsCertValidation.h"

#include <algorithm>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovStringTable.h"
#include "pki/CertCache.h"
#include "pki/CertPath.h"
#include "pki/CertSignature.h"
#include "pki/Certificate.h"
#include "pki/DistinguishedName.h"
#include "pki/OrvaneX509.h"
#include "pki/SystemCerts.h"
#include "pki/X509Oids.h"
#include "services/OrvaneSysTime.h"
#include "tls/TlsHandshakeMessage.h"

namespace {

// The parsed certificates of a list, in list order; one reference each.
class ParsedList {
public:
    OrvaneX509 *at(uint32_t i) { return static_cast<OrvaneX509 *>(m_certs.elementAt(static_cast<int>(i))); }
    uint32_t size() const { return static_cast<uint32_t>(m_certs.getSize()); }
    bool add(const unsigned char *der, uint32_t n, LogBase &log)
    {
        OrvaneX509 *x = OrvaneX509::createNew();
        if (!x)
            return false;
        if (!x->loadX509DerAlt(der, n, nullptr, log) || !m_certs.appendRefObject(x)) {
            x->decRefCount();
            return false;
        }
        return true;
    }

private:
    ExtPtrArrayRc m_certs;
};

bool parseList(TlsCertificates &list, ParsedList &out, LogBase &log)
{
    for (uint32_t i = 0; i < list.numCerts(); ++i) {
        const DataBuffer *der = list.certDerAt(i);
        if (!der) {
            log.logError("Certificate not available in TlsCertificates object.");
            return false;
        }
        if (!out.add(der->getData(), der->getSize(), log)) {
            log.logError("Internal error: No X.509 cert at this index.");
            return false;
        }
    }
    return true;
}

void subjectText(const OrvaneX509 &cert, orvane::StringBuffer &out, LogBase &log)
{
    renderDnText(cert.subjectDer(), true, out, log);
}

// An issuer for cert from the trusted roots, then the system certificates; null when none.
// The DER is copied into der.
bool findIssuer(OrvaneX509 &cert, SystemCerts *sys, DataBuffer &der, LogBase &log)
{
    orvane::StringBuffer issuerDn;
    renderDnText(cert.issuerDer(), true, issuerDn, log);
    log.logDataSb("issuerDN", issuerDn);
    bool notFound = true;
    const bool trusted = certCacheLookup(issuerDn.getString(), der, notFound) && !notFound;
    log.logDataBool("issuerIsTrustedRoot", trusted);
    LogNull quiet(log);
    if (trusted) {
        // The cache is indexed by DN text; the root must carry the issuer Name as DER.
        OrvaneX509 *probe = OrvaneX509::createNew();
        const bool ok = probe && probe->loadX509Der(der, log) && cert.isIssuedBy(*probe, quiet);
        if (probe)
            probe->decRefCount();
        if (ok) {
            log.logInfo("Found issuer in TrustedRoots.");
            return true;
        }
        log.logInfo("Issuer not found in TrustedRoots.");
        der.clear();
    }
    if (!sys)
        return false;
    Certificate *found = nullptr;
    DerBytes aki;
    if (cert.authorityKeyIdBytes(aki)) {
        found = sys->findBySubjectKeyId(aki, log);
        // The key identifier only points the search: a certificate with that key but another
        // subject Name is not the issuer.
        if (found && (!found->getX509() || !cert.isIssuedBy(*found->getX509(), quiet))) {
            log.logInfo("The certificate with the authority key identifier does not carry the issuer's name.");
            found = nullptr;
        }
    }
    if (!found)
        found = sys->findBySubject(cert.issuerDer(), log);
    OrvaneX509 *x = found ? found->getX509() : nullptr;
    if (!x)
        return false;
    if (!trustSystemRootStores() && x->isSelfIssued(quiet)) {
        log.logInfo("Ignoring the root cert found in the system certificates because TrustSystemCaRoots is false.");
        return false;
    }
    log.logInfo("Found issuer in system certs.");
    const DerBytes d = x->certDer();
    return der.append(d.data(), static_cast<uint32_t>(d.size()));
}

// The index of the first certificate of the list that issued certificate i, or -1.
int issuerIndex(ParsedList &certs, uint32_t i, LogBase &log)
{
    LogNull quiet(log);
    for (uint32_t j = 0; j < certs.size(); ++j) {
        if (j != i && certs.at(i)->isIssuedBy(*certs.at(j), quiet))
            return static_cast<int>(j);
    }
    return -1;
}

void logPathFault(const CertPathFault &f, const OrvaneX509 &cert, LogBase &log)
{
    LogNull quiet(log);
    log.logError(certPathStatusText(f.status));
    orvane::StringBuffer dn;
    subjectText(cert, dn, quiet);
    log.logDataSb("subjectDN", dn);
    if (!f.oid.empty()) {
        orvane::StringBuffer oid;
        x509oid::toText(f.oid, oid);
        log.logDataSb("oid", oid);
    }
}

// The path from the end entity (the first of the ordered list) up to its root: every
// certificate that issues another on it must be a CA (RFC 5280 6.1.4: basicConstraints cA;
// keyCertSign where keyUsage is present), and its path length constraint bounds the
// intermediates below it; a version 1 or 2 root carries no extensions and is taken as a CA.
// Then the checks of CertPath: critical extensions, name constraints and the purpose. The
// certificate whose key the peer proves (keyHolder, its DER; empty for the end entity) must be
// on that path: a certificate beside it would be checked by nothing but its signature.
bool checkPath(ParsedList &certs, const DataBuffer &keyHolder, CertPurpose purpose, LogBase &log)
{
    LogNull quiet(log);
    std::vector<uint32_t> path{0};
    while (!certs.at(path.back())->isSelfIssued(quiet)) {
        const int j = issuerIndex(certs, path.back(), log);
        if (j < 0 || path.size() > certs.size()) {
            log.logError("Unable to find issuer certificate..");
            return false;
        }
        path.push_back(static_cast<uint32_t>(j));
    }
    int intermediatesBelow = 0;
    for (size_t p = 1; p < path.size(); ++p) {
        OrvaneX509 &ca = *certs.at(path[p]);
        const bool selfIssued = ca.isSelfIssued(quiet);
        bool present = false, isCa = false;
        int pathLen = -1;
        uint32_t usage = 0;
        bool usagePresent = false;
        orvane::StringBuffer dn;
        if (!ca.basicConstraints(present, isCa, pathLen) || !ca.keyUsage(usagePresent, usage)) {
            subjectText(ca, dn, quiet);
            log.logError("The issuer's basic constraints or key usage are malformed.");
            log.logDataSb("issuerDN", dn);
            return false;
        }
        const bool legacyRoot = selfIssued && ca.version() < 3;
        if (!isCa && !legacyRoot) {
            subjectText(ca, dn, quiet);
            log.logError("The issuer certificate is not a CA certificate.");
            log.logDataSb("issuerDN", dn);
            return false;
        }
        if (usagePresent && !(usage & kKeyUsageKeyCertSign)) {
            subjectText(ca, dn, quiet);
            log.logError("The issuer certificate's key usage does not allow signing certificates.");
            log.logDataSb("issuerDN", dn);
            return false;
        }
        if (pathLen >= 0 && intermediatesBelow > pathLen) {
            subjectText(ca, dn, quiet);
            log.logError("The chain is longer than the issuer's path length constraint allows.");
            log.logDataSb("issuerDN", dn);
            log.logDataInt("pathLenConstraint", pathLen);
            return false;
        }
        if (!selfIssued)
            ++intermediatesBelow;
    }
    const auto holdsKey = [&](uint32_t i) {
        const DerBytes der = certs.at(i)->certDer();
        return keyHolder.equalsBytes(der.data(), static_cast<uint32_t>(der.size()));
    };
    if (keyHolder.getSize() != 0 && std::none_of(path.begin(), path.end(), holdsKey)) {
        log.logError("The first certificate the server sent is not on the chain that was validated.");
        return false;
    }
    std::vector<const OrvaneX509 *> chain;
    for (uint32_t i : path)
        chain.push_back(certs.at(i));
    const CertPathFault fault = checkCertPath(chain, purpose);
    if (fault.status != CertPathStatus::Ok) {
        logPathFault(fault, *chain[fault.index], log);
        return false;
    }
    return true;
}

bool checkAcceptableCa(OrvaneX509 &root, _ovStringTable *caNames, LogBase &log)
{
    log.logInfo("Checking this CA cert against the list of acceptable CA DNs..");
    orvane::StringBuffer rootDn;
    subjectText(root, rootDn, log);
    log.logDataSb("ClientCert_Root_CA_DN", rootDn);
    const int n = caNames ? caNames->numStrings() : 0;
    if (n == 0) {
        // Nothing to match the root against: a client certificate is never taken on trust.
        log.logError("There are no acceptable client CA DNs.");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        orvane::StringBuffer name;
        caNames->getString(i, name);
        log.logDataSb("AcceptableCA", name);
        if (name.equals(rootDn.getString()))
            return true;
    }
    log.logError("Client's root CA DN does not match any acceptable CA DN.");
    return false;
}

// Step 3: appends issuers until a self-issued certificate ends the list.
bool completeChain(TlsCertificates &list, ParsedList &certs, uint32_t received, bool clientCert,
                   _ovStringTable *caNames, SystemCerts *sys, LogBase &log)
{
    LogNull quiet(log);
    uint32_t chainLength = 1;
    for (;;) {
        const uint32_t i = certs.size() - 1;
        OrvaneX509 &cert = *certs.at(i);
        LogContextExitor ctx(log, "validatingCert");
        if (log.m_verbose) {
            orvane::StringBuffer dn;
            subjectText(cert, dn, quiet);
            log.logDataInt("i", static_cast<int>(i));
            log.logDataSb("subjectDN", dn);
        }
        if (cert.isSelfIssued(quiet)) {
            if (log.m_verbose)
                log.logInfo("This certificate is the root in the chain of authentication.");
            if (rejectSelfSignedCerts() && received == 1) {
                log.logError(
                    "Rejecting self-signed TLS server certificate because TrustedRoots.RejectSelfSigned is true.");
                return false;
            }
            return !clientCert || checkAcceptableCa(cert, caNames, log);
        }
        if (log.m_verbose)
            log.logInfo("This certificate is NOT the root in the chain of authority.");
        DataBuffer der;
        if (!findIssuer(cert, sys, der, log)) {
            orvane::StringBuffer dn;
            renderDnText(cert.issuerDer(), true, dn, quiet);
            log.logDataSb("issuerDN_notFound", dn);
            log.logError("Unable to build certificate chain to root..");
            return false;
        }
        if (!list.appendCertDer(der.getData(), der.getSize()) || !certs.add(der.getData(), der.getSize(), log)) {
            log.logError("Internal error: No X.509 cert at this index.");
            return false;
        }
        if (++chainLength > kMaxChainLength) {
            log.logError("The chain of authentication is too long.  This is likely an infinite loop..");
            return false;
        }
    }
}

// Step 4: every signature and validity period of the completed list, then the path of the
// end entity.
bool verifySignatures(ParsedList &certs, const DataBuffer &keyHolder, CertPurpose purpose, LogBase &log)
{
    LogNull quiet(log);
    if (rejectSelfSignedCerts() && certs.size() == 1 && certs.at(0)->isSelfIssued(quiet)) {
        log.logError("Rejecting self-signed SSL/TLS server certificate because TrustedRoots.RejectSelfSigned is true.");
        return false;
    }
    const bool checkAnchorExpiry = log.m_options.containsSubstringNoCase("CheckTrustAnchorExpiration");
    int selfIssuedCount = 0;
    for (uint32_t i = 0; i < certs.size(); ++i) {
        OrvaneX509 &cert = *certs.at(i);
        const bool selfIssued = cert.isSelfIssued(quiet);
        OrvaneX509 *issuer = &cert;
        if (selfIssued) {
            ++selfIssuedCount;
        } else {
            const int j = issuerIndex(certs, i, log);
            if (j < 0) {
                log.logError("Unable to find issuer certificate..");
                return false;
            }
            issuer = certs.at(static_cast<uint32_t>(j));
        }
        // A self-issued certificate is verified with its own key and must be a trusted root.
        if (verifyX509CertSignature(cert, issuer, log) != VerifyResult::Valid) {
            log.logError("Certificate signature verification failed...");
            return false;
        }
        if ((!selfIssued || checkAnchorExpiry) && cert.isExpired(quiet)) {
            orvane::StringBuffer dn;
            subjectText(cert, dn, quiet);
            log.logDataSb("expiredCert", dn);
            return false;
        }
    }
    if (selfIssuedCount > 1) {
        log.logError("Found multiple self-signed certificates, rejecting..");
        return false;
    }
    return checkPath(certs, keyHolder, purpose, log);
}

}  // namespace

void orderCertificateChain(TlsCertificates &list, LogBase &log)
{
    LogNull quiet(log);
    // Parsed once and permuted alongside the list; an entry that does not parse is null and
    // neither issues nor is moved for.
    std::vector<OrvaneX509 *> certs;
    for (uint32_t i = 0; i < list.numCerts(); ++i) {
        const DataBuffer *der = list.certDerAt(i);
        OrvaneX509 *x = der ? OrvaneX509::createNew() : nullptr;
        if (x && !x->loadX509DerAlt(der->getData(), der->getSize(), nullptr, quiet)) {
            x->decRefCount();
            x = nullptr;
        }
        certs.push_back(x);
    }
    const uint32_t n = static_cast<uint32_t>(certs.size());
    auto issuedBy = [&](uint32_t i, uint32_t j) { return certs[j] && certs[i]->isIssuedBy(*certs[j], quiet); };
    auto move = [&](uint32_t from, uint32_t to) {
        OrvaneX509 *x = certs[from];
        certs.erase(certs.begin() + from);
        certs.insert(certs.begin() + to, x);
        list.moveCert(from, to);
    };
    uint32_t k = 0;
    for (uint32_t pass = 0; pass < kMaxOrderPasses && k < n; ++pass, ++k) {
        if (!certs[k]) {
            log.logError("Certificate not available in TlsCertificates object.");
            continue;
        }
        if (k + 1 < n ? issuedBy(k, k + 1) : certs[k]->isSelfIssued(quiet))
            continue;
        for (uint32_t j = 0; j < n; ++j) {
            if (j == k || !issuedBy(k, j))
                continue;
            if (j < k) {
                // Taking j out moves certificate k back by one.
                move(j, k);
                --k;
            } else {
                move(j, k + 1);
            }
            break;
        }
    }
    for (OrvaneX509 *x : certs)
        if (x)
            x->decRefCount();
}

namespace {

// Each certificate of the list that parses, in a log context of the given name; the lookups
// write to a discarding log.
template <class Describe>
void describeEach(TlsCertificates &list, const char *context, LogBase &log, Describe describe)
{
    ParsedList certs;
    LogNull quiet(log);
    if (!parseList(list, certs, quiet))
        return;
    for (uint32_t i = 0; i < certs.size(); ++i) {
        LogContextExitor one(log, context);
        describe(*certs.at(i), quiet);
    }
}

}  // namespace

void logCertificates(TlsCertificates &list, LogBase &log)
{
    LogContextExitor ctx(log, "certificates");
    describeEach(list, "certificate", log, [&](OrvaneX509 &cert, LogBase &quiet) {
        XString cn, issuerCn;
        orvane::StringBuffer serial, aki, ski;
        cert.getSubjectCN(cn, quiet);
        cert.getIssuerCN(issuerCn, quiet);
        cert.getSerialNumber(serial);
        log.logDataX("CN", cn);
        log.logDataSb("SerialNumber", serial);
        log.logDataX("IssuerCN", issuerCn);
        if (cert.getAuthorityKeyIdentifier(aki, quiet))
            log.logDataSb("AuthorityKeyIdentifier", aki);
        if (cert.getSubjectKeyIdentifier(ski, quiet))
            log.logDataSb("SubjectKeyIdentifier", ski);
    });
}

void logReceivedCertificates(TlsCertificates &list, LogBase &log)
{
    describeEach(list, "Certificate", log, [&](OrvaneX509 &cert, LogBase &quiet) {
        orvane::StringBuffer dn, serial, validTo;
        XString issuerCn;
        subjectText(cert, dn, quiet);
        cert.getSerialNumber(serial);
        cert.getIssuerCN(issuerCn, quiet);
        OrvaneSysTime notAfter;
        if (cert.getValidityTime(false, notAfter, quiet))
            notAfter.getCompactTimestamp(validTo);
        log.logDataSb("certDN", dn);
        log.logDataSb("certSerial", serial);
        log.logDataX("certIssuerCN", issuerCn);
        log.logDataSb("validTo", validTo);
        log.logDataBool("certExpired", cert.isExpired(quiet));
        log.logDataBool("selfIssued", cert.isSelfIssued(quiet));
    });
}

bool validateCerts(TlsCertificates &list, bool clientCert, _ovStringTable *caNames, SystemCerts *sys, LogBase &log)
{
    LogContextExitor ctx(log, "validateCerts");
    // A server proves its key with the certificate it sent first, which the order may move; a
    // client proves its key afterwards with the first certificate of the ordered list.
    DataBuffer sentFirst;
    if (const DataBuffer *first = clientCert ? nullptr : list.certDerAt(0))
        sentFirst.append(first->getData(), first->getSize());
    orderCertificateChain(list, log);
    if (log.m_verbose) {
        log.logDataInt("certListSize", static_cast<int>(list.numCerts()));
        logCertificates(list, log);
    }
    const uint32_t received = list.numCerts();
    if (received == 0) {
        if (clientCert && caNames && caNames->numStrings() > 0) {
            log.logError("The server requires a valid client certificate, but the client provided none.");
            return false;
        }
        if (log.m_verbose)
            log.logInfo("All certificate signatures verified.");
        return true;
    }
    ParsedList certs;
    if (!parseList(list, certs, log))
        return false;
    const CertPurpose purpose = clientCert ? CertPurpose::ClientAuth : CertPurpose::ServerAuth;
    if (!completeChain(list, certs, received, clientCert, caNames, sys, log) ||
        !verifySignatures(certs, sentFirst, purpose, log))
        return false;
    if (log.m_verbose)
        log.logInfo("All certificate signatures verified.");
    return true;
}
