// The HTTP object's look at a TLS server's certificate without an HTTP request to it: the
// certificate itself, and its revocation status from its OCSP responder.
#include "crypto/random/RandomSource.h"
#include "doc/asn1/OcspReply.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "http/client/ClsHttp.h"
#include "http/client/HttpResult.h"
#include "http/client/OcspRequest.h"
#include "http/message/UrlObject.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "pki/Certificate.h"
#include "pki/ClsCert.h"
#include "pki/OcspVerify.h"
#include "pki/OrvaneX509.h"
#include "pki/SystemCerts.h"
#include "services/OrvaneSysTime.h"

namespace {

enum : uint32_t { kNonceBytes = 16, kCloseWaitMs = 300, kDefaultReadTimeoutMs = 60000 };
enum : int { kOcspFailed = -1, kOcspStatusLast = 6 };

const char *const kOcspStatusLines[] = {
    "OCSP_status 1:  Malformed request - Illegal confirmation request.",
    "OCSP_status 2:  Internal error - Internal error in issuer.",
    "OCSP_status 3:  Try later -  Try again later.",
    "OCSP_status 4:  Not used - This value is never returned.",
    "OCSP_status 5:  Sig required - Must sign the request.",
    "OCSP_status 6:  Unauthorized - Request unauthorized.",
};

}  // namespace

// A TLS connection to host:port, closed again; the server's first certificate or null.
Certificate *ClsHttp::fetchServerCert(XString &domain, int port, LogBase &log)
{
    m_log.logDataX("domain", domain);
    m_log.logDataInt("port", port);
    Socket2 *sock = Socket2::createNewSocket2();
    if (!sock)
        return nullptr;
    sock->incRefCount();
    SocketParams params(nullptr);
    const uint32_t waitMs =
        m_options.m_readTimeoutMs > 0 ? static_cast<uint32_t>(m_options.m_readTimeoutMs) : kDefaultReadTimeoutMs;
    orvane::StringBuffer host;
    host.append(domain.getUtf8());
    Certificate *cert = nullptr;
    if (sock->socket2Connect(host, static_cast<uint32_t>(port), true, *this, waitMs, params, log)) {
        ExtPtrArray certs;
        certs.m_ownsObjects = true;  // the holders go; the kept certificate has its own reference
        if (sock->getRemoteServerCerts(certs, &log)) {
            cert = CertificateHolder::getNthCert(certs, 0, log);
            if (cert)
                cert->incRefCount();
        }
        sock->sockCloseQuiet(true, false, kCloseWaitMs, nullptr);
    }
    sock->decRefCount();
    return cert;
}

ClsCert *ClsHttp::GetServerSslCert(XString &domain, int port, ProgressEvent *)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "GetServerSslCert");
    // The certificate is fetched to be looked at, so an untrusted one is fetched too.
    const unsigned char savedVerify = m_requireSslCertVerify;
    m_requireSslCertVerify = 0;
    Certificate *cert = fetchServerCert(domain, port, m_log);
    m_requireSslCertVerify = savedVerify;
    if (!cert) {
        m_log.logError("No SSL certificate.");
        logSuccessFailure(false);
        return nullptr;
    }
    ClsCert *out = ClsCert::createFromCert(cert, m_log);
    cert->decRefCount();
    if (out)
        out->setSystemCerts(getSystemCerts());
    logSuccessFailure(out != nullptr);
    return out;
}

int ClsHttp::OcspCheck(XString &domainArg, int port, ProgressEvent *sink)
{
    CritSecExitor cs(this);
    LogContextExitor method(*this, "OcspCheck");
    XString domain;
    domain.copyFromX(domainArg);
    const orvane::StringBuffer &arg = domainArg.getUtf8Sb();
    if (arg.beginsWithNoCase("https://") || arg.beginsWithNoCase("http://") || arg.beginsWithNoCase("wss://") ||
        arg.beginsWithNoCase("ws://")) {
        m_log.logError("The 1st arg SHOULD be a domain.  It should NOT be a URL.");
        m_log.logDataX("arg1", domainArg);
        UrlObject url;
        if (!urlObject_loadUrl(url, arg.getString(), m_log)) {
            m_log.logError("Sorry, unable to parse the malformed URL that was passed in arg1.");
            logSuccessFailure(false);
            return kOcspFailed;
        }
        domain.setFromUtf8(url.getHost().getString());
        m_log.logDataX("extractedDomain", domain);
    }
    const int result = ocspCheck(domain, port, sink, m_log);
    logSuccessFailure(result >= 0);
    return result;
}

int ClsHttp::ocspCheck(XString &domain, int port, ProgressEvent *sink, LogBase &log)
{
    Certificate *cert = fetchServerCert(domain, port, log);
    if (!cert) {
        log.logError("No SSL certificate.");
        return kOcspFailed;
    }
    int result = kOcspFailed;
    OrvaneX509 *x = cert->getX509();
    Certificate *issuer = nullptr;
    XString subject;
    cert->getSubjectDN(subject, log);
    log.logDataX("serverCertSubjectDN", subject);
    orvane::StringBuffer ocspUrl;
    DataBuffer nonce;
    orvane::StringBuffer description;
    if (!x || !cert->getOcspUrl(ocspUrl, log) || ocspUrl.length() == 0) {
        log.logError("Cert has no OCSP URL.");
    } else if (unsigned char random[kNonceBytes];
               !fillRandomBytes(kNonceBytes, random) || !nonce.append(random, kNonceBytes)) {
        log.logError("Failed to generate a nonce.");
    } else {
        if (cert->isSelfIssued(log)) {
            log.logInfo("The server's certificate is self-issued.");
            issuer = cert;
            issuer->incRefCount();
        } else if (SystemCerts *sys = getSystemCerts()) {
            issuer = sys->sysCertsFindIssuer(cert, log);
            if (issuer)
                issuer->incRefCount();
        }
        if (!issuer || !issuer->getX509()) {
            log.logError("Failed to get issuer cert.");
        } else if (ocspDescription(*x, *issuer->getX509(), nonce, description, log)) {
            log.logDataSb("sbJson", description);
            result = postOcspRequest(ocspUrl, description, *x, *issuer->getX509(), nonce, sink, log);
        }
    }
    if (issuer)
        issuer->decRefCount();
    cert->decRefCount();
    return result;
}

int ClsHttp::postOcspRequest(const orvane::StringBuffer &ocspUrl, const orvane::StringBuffer &description,
                             const OrvaneX509 &cert, const OrvaneX509 &issuer, const DataBuffer &nonce,
                             ProgressEvent *sink, LogBase &log)
{
    ClsJsonObject *json = ClsJsonObject::createNew();
    DataBuffer request;
    const bool built = json && json->loadJson(description.getString(), description.length(), log) &&
                       createOcspRequest(*json, request, log);
    if (json)
        json->decRefCount();
    if (!built) {
        log.logError("Failed to create OCSP request.");
        return kOcspFailed;
    }
    XString url;
    url.setFromUtf8(ocspUrl.getString());
    HttpResult result;
    DataBuffer body;
    const bool posted =
        binaryRequest("POST", url, nullptr, request, "application/ocsp-request", false, false, result, body, sink, log);
    if (!posted && result.m_header.getStatusCode() == 0) {
        log.logError("POST to OCSP URL failed.");
        return kOcspFailed;
    }
    ClsJsonObject *reply = ClsJsonObject::createNew();
    if (!reply)
        return kOcspFailed;
    const int status = parseOcspReply(body, *reply, nullptr, log, nullptr);
    log.logDataInt("ocspStatus", status);
    if (status >= 1 && status <= kOcspStatusLast)
        log.logInfo(kOcspStatusLines[status - 1]);
    else if (status > kOcspStatusLast)
        log.logError("The response does not contain a valid OCSP reply.");
    orvane::StringBuffer replyText;
    reply->setEmitCompact(false);
    reply->emitSb(replyText, log);
    log.logDataSb("sbReplyJson", replyText);
    int out = kOcspFailed;
    if (status < 0) {
        log.logError("Invalid OCSP reply");
    } else if (!reply->hasMember("response.cert[0].status", log)) {
        log.logError("Cert status not found in the OCSP reply.");
    } else {
        // The parsed status counts only when the responder is one the issuer vouches for, the
        // answer is about this certificate, echoes the nonce and is current.
        OrvaneSysTime now;
        now.getCurrentGmt();
        int certStatus = 0;
        const OcspVerdict v =
            verifyOcspResponse({body.getData(), body.getSize()}, cert, issuer, {nonce.getData(), nonce.getSize()},
                               now.toUnixTime64(), certStatus, log);
        if (v != OcspVerdict::Ok) {
            log.logError(ocspVerdictText(v));
        } else {
            out = certStatus;
            log.logDataInt("certStatus", out);
        }
    }
    reply->decRefCount();
    return out;
}
