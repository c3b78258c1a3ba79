// Defaults of the connection settings and the proxy-setting predicates.
#include "http/client/_clsTcp.h"

std::atomic<uint32_t> g_defaultSoSndBuf{262144};
std::atomic<uint32_t> g_defaultSoRcvBuf{4194304};
std::atomic<bool> g_defaultPreferIpv6{false};

_clsTcp::_clsTcp()
    : m_preferIpv6(g_defaultPreferIpv6.load()), m_sndBufSystemDefault(g_defaultSoSndBuf.load() == 0),
      m_rcvBufSystemDefault(g_defaultSoRcvBuf.load() == 0)
{
}

bool _clsHttpProxyClient::isHttpProxySet() const
{
    return m_httpProxyHost.length() != 0 && m_httpProxyPort != 0;
}

bool _clsHttpProxyClient::isProxyAuthNtlmDigestNegotiate() const
{
    return m_httpProxyAuthMethod.equalsNoCase("ntlm") || m_httpProxyAuthMethod.equalsNoCase("digest") ||
           m_httpProxyAuthMethod.equalsNoCase("negotiate");
}
