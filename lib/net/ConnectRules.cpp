// Path choice and TLS retry rules of a connection set-up.
#include "net/ConnectRules.h"

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/_clsTcp.h"

namespace {

// Host-name fragments that always need a CONNECT tunnel. No host this system talks to needs
// one, so the list is empty; a fragment added here is matched in any case.
constexpr const char *kForcedTunnelHosts[] = {nullptr};

bool hostForcesTunnel(const char *host)
{
    if (host == nullptr)
        return false;
    orvane::StringBuffer sb(host);
    for (const char *fragment : kForcedTunnelHosts)
        if (fragment && sb.containsSubstringNoCase(fragment))
            return true;
    return false;
}

}  // namespace

ConnectPath chooseConnectPath(const _clsTls &settings, bool tls, const char *host, const LogBase &log)
{
    if (settings.m_socksVersion == 4)
        return ConnectPath::Socks4;
    if (settings.m_socksVersion == 5)
        return ConnectPath::Socks5;
    if (!settings.isHttpProxySet())
        return ConnectPath::Direct;
    const bool wantTunnel = tls || settings.m_allowNoConnect == 0 || settings.isProxyAuthNtlmDigestNegotiate() ||
                            log.m_options.containsSubstringNoCase("UseHttpProxyConnect") || hostForcesTunnel(host);
    if (settings.m_httpProxyTls == 0 && wantTunnel)
        return ConnectPath::HttpProxyTunnel;
    if (settings.m_allowNoConnect == 1)
        return ConnectPath::HttpProxyNoTunnel;
    return ConnectPath::Direct;
}

TlsMinorRange tlsProtocolRange(uint32_t code)
{
    switch (static_cast<TlsProtocolCode>(code)) {
    case TlsProtocolCode::Ssl30Exact: return {0, 0};
    case TlsProtocolCode::Tls10Exact: return {1, 1};
    case TlsProtocolCode::Tls11Exact: return {2, 2};
    case TlsProtocolCode::Tls12Exact: return {3, 3};
    case TlsProtocolCode::Tls13Exact: return {4, 4};
    case TlsProtocolCode::Tls10OrLower: return {0, 1};
    case TlsProtocolCode::Tls11OrLower: return {1, 2};
    case TlsProtocolCode::Tls12OrLower: return {1, 3};
    case TlsProtocolCode::Tls10OrHigher: return {1, 4};
    case TlsProtocolCode::Tls11OrHigher: return {2, 4};
    case TlsProtocolCode::Tls12OrHigher: return {3, 4};
    case TlsProtocolCode::Tls13OrHigher: return {4, 4};
    default: return {0, 4};
    }
}

bool chooseTlsRetryProtocol(uint32_t failCode, uint32_t callerProtocol, uint32_t &retryProtocol)
{
    retryProtocol = callerProtocol;
    uint32_t candidate;
    switch (static_cast<TlsConnectFail>(failCode)) {
    case TlsConnectFail::ClientCertSignFailed: candidate = static_cast<uint32_t>(TlsProtocolCode::Tls11Exact); break;
    case TlsConnectFail::HandshakeFailed: candidate = static_cast<uint32_t>(TlsProtocolCode::Tls12Exact); break;
    default: return false;
    }
    if (candidate == callerProtocol)
        return false;  // the same attempt again would fail the same way
    const TlsMinorRange allowed = tlsProtocolRange(callerProtocol);
    const TlsMinorRange wanted = tlsProtocolRange(candidate);
    if (wanted.lowest < allowed.lowest || wanted.highest > allowed.highest)
        return false;
    retryProtocol = candidate;
    return true;
}

bool mayRetryWithoutTls13(uint32_t failCode, uint32_t callerProtocol)
{
    const auto fail = static_cast<TlsConnectFail>(failCode);
    if (fail != TlsConnectFail::NoServerHello && fail != TlsConnectFail::Tls13ReadFailed)
        return false;
    return tlsProtocolRange(callerProtocol).lowest <= 3;
}
