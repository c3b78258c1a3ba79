// Special hosts in request assembly. The two-factor API's Basic line follows the object's own
// Basic rule: it is written only when a login is set and "AuthMethod" is "basic" or empty.
#include "http/client/HttpHostAuth.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/auth/ServiceSignatures.h"
#include "http/client/HttpControl.h"
#include "http/message/MimeHeader.h"
#include "http/message/_ovHttpRequest.h"

using orvane::StringBuffer;

namespace {

constexpr const char *kSocialNetworkHostWord = "twitter";

}  // namespace

bool isSocialNetworkHost(const char *hostOrUrl)
{
    const StringBuffer h(hostOrUrl ? hostOrUrl : "");
    return h.containsSubstring(kSocialNetworkHostWord);
}

void removeHostSpecificFields(MimeHeader &fields, const char *host, const char *path)
{
    switch (hostAuthScheme(host, path)) {
    case HostAuthScheme::AmazonPay:
        for (const char *f :
             {"x-amz-pay-date", "x-amz-pay-host", "x-amz-pay-region", "Accept-Encoding", "Content-Encoding"})
            fields.removeField(f, true);
        break;
    case HostAuthScheme::DuoSecurity:
    case HostAuthScheme::DuoSecurityPing: fields.removeField("Date", true); break;
    case HostAuthScheme::None: break;
    }
}

bool addHostSpecificAuth(HttpControl &opts, _ovHttpRequest *req, const MimeHeader &fields, const DataBuffer &body,
                         const char *verb, const char *pathWithQuery, const char *host, const char *contentTypeLine,
                         StringBuffer &out, bool &failed, LogBase &log)
{
    failed = false;
    StringBuffer lowerHost(host ? host : "");
    lowerHost.toLowerCase();
    switch (hostAuthScheme(lowerHost.getString(), pathWithQuery)) {
    case HostAuthScheme::None: return false;
    case HostAuthScheme::DuoSecurityPing: return true;
    case HostAuthScheme::AmazonPay:
        failed = !addAmazonPayAuth(fields, body, verb, pathWithQuery, opts.m_authPrivateKey,
                                   opts.m_authPublicKeyId.getUtf8(), lowerHost.getString(), contentTypeLine, out, log);
        return true;
    case HostAuthScheme::DuoSecurity: break;
    }
    StringBuffer formQuery;
    if (req) {
        req->m_body.genUrlEncoded(formQuery, "utf-8");
        log.logDataSb("sbEncodedData", formQuery);
    }
    const bool basic = opts.m_authMethod.length() == 0 || opts.m_authMethod.equals("basic");
    StringBuffer secret;
    secret.setSecure(true);
    opts.getPassword(secret, log);
    const char *login = basic ? opts.m_login.getUtf8() : "";
    failed = !addDuoSecurityAuth(fields, body, verb, pathWithQuery, req ? formQuery.getString() : nullptr, login,
                                 secret.getString(), lowerHost.getString(), contentTypeLine, out, log);
    secret.secureClear();
    return true;
}
