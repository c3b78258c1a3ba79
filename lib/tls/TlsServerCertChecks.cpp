// The client's checks of the server certificate: the SPKI pin set inside the handshake, and
// after it the chain verification with the host name, and the configured requirement.
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "pki/Certificate.h"
#include "pki/OrvaneX509.h"
#include "tls/SChannelOrvane.h"
#include "tls/TlsCertValidation.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsHostname.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"

namespace {

// One parsed certificate, released on scope exit.
class X509Ref {
public:
    X509Ref() : m_x(OrvaneX509::createNew()) {}
    ~X509Ref()
    {
        if (m_x)
            m_x->decRefCount();
    }
    X509Ref(const X509Ref &) = delete;
    X509Ref &operator=(const X509Ref &) = delete;
    bool load(const DataBuffer &der, LogBase &log)
    {
        return m_x && m_x->loadX509DerAlt(der.getData(), der.getSize(), nullptr, log);
    }
    OrvaneX509 &operator*() const { return *m_x; }
    OrvaneX509 *get() const { return m_x; }

private:
    OrvaneX509 *m_x;
};

enum class ReqKind { San, SubjectDn, IssuerDn, SubjectCn, IssuerCn, Other };

ReqKind requirementKind(XString &name)
{
    static const struct {
        const char *word;
        ReqKind kind;
    } kWords[] = {{"SAN", ReqKind::San},
                  {"SubjectDN", ReqKind::SubjectDn},
                  {"IssuerDN", ReqKind::IssuerDn},
                  {"SubjectCN", ReqKind::SubjectCn},
                  {"IssuerCN", ReqKind::IssuerCn}};
    for (const auto &w : kWords) {
        if (name.getUtf8Sb().equalsNoCase(w.word))
            return w.kind;
    }
    return ReqKind::Other;
}

// The value as a case-insensitive wildcard pattern, or "*.domain" against the domain itself.
bool requirementMatches(const char *text, XString &value)
{
    XString t;
    t.appendUtf8(text);
    if (t.matchesWildcardUtf8(value.getUtf8(), true))
        return true;
    const char *v = value.getUtf8();
    return std::strncmp(v, "*.", 2) == 0 && std::strcmp(text, v + 2) == 0;
}

}  // namespace

bool TlsProtocol::checkTlsPinSet(TlsEndpoint &endpoint, _clsTls &settings, SocketParams &params, LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_serverCerts)
        return false;
    if (settings.m_tlsPinSet.isEmpty()) {
        if (tlsDebug(log))
            log.logInfo("The TlsPinSet is empty.");
        return true;
    }
    if (tlsDebug(log))
        log.logDataX("tlsPinSet", settings.m_tlsPinSet);
    const DataBuffer *der = m_serverCerts->certDerAt(0);
    if (!der) {
        log.logError("Certificate not available in TlsCertificates object.");
        log.logError("No server certificate.");
        sendFatalAlert(params, tls::kAlertHandshakeFailure, endpoint, log);
        params.m_connectFailReason = tls::kFailUnexpectedMessage;
        return false;
    }
    X509Ref cert;
    if (!cert.load(*der, log) || !(*cert).matchesPinSet(settings.m_tlsPinSet, log)) {
        log.logError("Server certificate does not match any SPKI fingerprints in the TlsPinSet");
        sendFatalAlert(params, tls::kAlertHandshakeFailure, endpoint, log);
        params.m_connectFailReason = tls::kFailPinSet;
        return false;
    }
    return true;
}

bool SChannelOrvane::validateServerCerts(_clsTls &settings, LogBase &log)
{
    LogContextExitor ctx(log, "validateServerCerts");
    TlsCertificates *certs = m_tls.serverCerts();
    if (!certs) {
        if (log.m_verbose)
            log.logInfo("There are no server certificates to validate.");
        return false;
    }
    return validateCerts(*certs, false, nullptr, settings.getSystemCerts(), log);
}

bool SChannelOrvane::checkServerCert(const orvane::StringBuffer &host, _clsTls &settings, SocketParams &params,
                                     LogBase &log)
{
    LogContextExitor ctx(log, "checkServerCert");
    if (!settings.m_requireSslCertVerify) {
        if (log.m_verbose) {
            log.logInfo("Not verifying server certificate...");
            log.logInfo("Set the RequireSslCertVerify property to enable verification.");
        }
        return true;
    }
    if (m_serverCertDer.getSize() == 0) {
        log.logError("No server certificate is available.");
        params.m_connectFailReason = tls::kFailNoServerCert;
        m_endpoint.terminateEndpoint(kTeardownWaitMs, nullptr, log, false);
        return false;
    }
    if (log.m_verbose)
        log.logInfo("Verifying server certificate...");
    m_serverCertVerified = false;
    X509Ref leaf;
    // A chain that verifies proves nothing unless it names the host that was asked for.
    if (!validateServerCerts(settings, log) || !leaf.load(m_serverCertDer, log) ||
        !certMatchesHostname(*leaf, host.getString(), log)) {
        log.logError("SSL server certificate verification failed.");
        params.m_connectFailReason = tls::kFailCertVerify;
        return false;
    }
    if (log.m_verbose)
        log.logInfo("Server certificate is verified.");
    m_serverCertVerified = true;
    return true;
}

bool SChannelOrvane::checkServerCertRequirement(_clsTls &settings, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "checkServerCertRequirement");
    X509Ref cert;
    if (m_serverCertDer.getSize() == 0 || !cert.load(m_serverCertDer, log)) {
        log.logError("No server cert.");
        params.m_connectFailReason = tls::kFailNoServerCert;
        return false;
    }
    XString &name = settings.m_certReqName;
    XString &value = settings.m_certReqValue;
    if (name.isEmpty() || value.isEmpty())
        return true;
    log.logDataX("reqName", name);
    log.logDataX("reqValue", value);
    const ReqKind kind = requirementKind(name);
    if (kind == ReqKind::Other)
        return true;

    static const char *const kGetFailed[] = {"Failed to get SAN (Subject Alternative Name)", "Failed to get subject DN",
                                             "Failed to get issuer DN", "Failed to get subject CN",
                                             "Failed to get issuer CN"};
    static const char *const kTextName[] = {"SAN", "subjectDN", "issuerDN", "subjectCN", "issuerCN"};
    const int k = static_cast<int>(kind);
    XString text;
    bool got = false;
    switch (kind) {
    case ReqKind::San: got = (*cert).getRfc822Name(text, log); break;
    case ReqKind::SubjectDn: got = (*cert).dn_getDN(true, true, text, log); break;
    case ReqKind::IssuerDn: got = (*cert).dn_getDN(false, true, text, log); break;
    case ReqKind::SubjectCn: got = (*cert).getSubjectCN(text, log); break;
    case ReqKind::IssuerCn: got = (*cert).getIssuerCN(text, log); break;
    case ReqKind::Other: break;
    }
    if (!got) {
        log.logError(kGetFailed[k]);
        params.m_connectFailReason = tls::kFailCertRequirement;
        return false;
    }
    bool matched = false;
    if (kind == ReqKind::San) {
        orvane::StringBuffer all;
        all.append(text.getUtf8());
        const char *p = all.getString();
        while (!matched && *p) {
            const char *comma = std::strchr(p, ',');
            const std::string entry(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
            if (requirementMatches(entry.c_str(), value)) {
                matched = true;
                log.logData("sanMatched", entry.c_str());
            }
            p = comma ? comma + 1 : p + std::strlen(p);
        }
    } else {
        matched = requirementMatches(text.getUtf8(), value);
    }
    if (matched) {
        log.logInfo("SSL server cert matches the requirement.");
        return true;
    }
    log.logError("SSL server requirement does not match.");
    params.m_connectFailReason = tls::kFailCertRequirement;
    log.logDataX(kTextName[k], text);
    return false;
}

bool SChannelOrvane::getRemoteServerCerts(ExtPtrArray &certs, LogBase *log)
{
    LogNull quiet;
    LogBase &l = log ? *log : quiet;
    const uint32_t n = m_tls.numServerCerts();
    if (n == 0) {
        l.logError("No server certificates.");
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const DataBuffer *der = m_tls.serverCertDerAt(i, l);
        CertificateHolder *h = der ? CertificateHolder::createFromDer(der->getData(), der->getSize(), l) : nullptr;
        if (!h || !certs.appendObject(h)) {
            delete h;
            return false;
        }
    }
    return true;
}
