// Defaults of the connection settings and the proxy-setting predicates.
#include "net/_clsTcp.h"

#include <cstdio>

#include "foundation/LogBase.h"
#include "net/ssh/SshTransport.h"
#include "pki/CertChain.h"

std::atomic<uint32_t> g_defaultSoSndBuf{262144};
std::atomic<uint32_t> g_defaultSoRcvBuf{4194304};
std::atomic<bool> g_defaultPreferIpv6{false};

_clsTcp::_clsTcp()
    : m_sendBufSize(g_defaultSoSndBuf.load()), m_recvBufSize(g_defaultSoRcvBuf.load()),
      m_preferIpv6(g_defaultPreferIpv6.load()), m_sndBufSystemDefault(g_defaultSoSndBuf.load() == 0),
      m_rcvBufSystemDefault(g_defaultSoRcvBuf.load() == 0)
{
}

bool _clsHttpProxyClient::isHttpProxySet() const { return m_httpProxyHost.length() != 0 && m_httpProxyPort != 0; }

bool _clsHttpProxyClient::isProxyAuthNtlmDigestNegotiate() const
{
    return m_httpProxyAuthMethod.equalsNoCase("ntlm") || m_httpProxyAuthMethod.equalsNoCase("digest") ||
           m_httpProxyAuthMethod.equalsNoCase("negotiate");
}

void _clsTcp::setRecvBufSize(uint32_t bytes)
{
    m_recvBufSize = bytes;
    m_rcvBufSystemDefault = bytes == 0;
}

void _clsTcp::setSendBufSize(uint32_t bytes)
{
    m_sendBufSize = bytes;
    m_sndBufSystemDefault = bytes == 0;
}

void _clsTcp::setSpareOption(unsigned char value) { m_spareOption = value; }

void _clsTcp::setMaxSendBandwidth(uint32_t bytesPerSec) { m_maxSendBandwidth = bytesPerSec; }

void _clsTcp::setMaxRecvBandwidth(uint32_t bytesPerSec) { m_maxRecvBandwidth = bytesPerSec; }

void _clsHttpProxyClient::copyProxySettings(const _clsHttpProxyClient &src)
{
    if (&src == this)
        return;
    m_httpProxyAuthMethod.setSb(src.m_httpProxyAuthMethod);
    m_httpProxyLogin.setSb(src.m_httpProxyLogin);
    m_httpProxyPassword.setSb(src.m_httpProxyPassword);
    m_httpProxyDomain.setSb(src.m_httpProxyDomain);
    m_httpProxyHost.setSb(src.m_httpProxyHost);
    m_httpProxyPort = src.m_httpProxyPort;
    m_useSystemProxy = src.m_useSystemProxy;
    m_httpProxyTls = src.m_httpProxyTls;
}

void _clsTls::copyTlsSettings(const _clsTls &src)
{
    if (&src == this)
        return;
    m_secureRenegotiation = src.m_secureRenegotiation;
    m_tlsProtocol = src.m_tlsProtocol;
    m_tlsPinSet.copyFromX(src.m_tlsPinSet);
    m_allowedCiphers.copyFromX(src.m_allowedCiphers);
    m_tlsSetting3.copyFromX(src.m_tlsSetting3);
    m_minAcceptableRsaSize = src.m_minAcceptableRsaSize;
    m_maxClientRenegotiations = src.m_maxClientRenegotiations;
    m_requireSslCertVerify = src.m_requireSslCertVerify;
    // By reference: the chain and the key behind it are shared, not copied.
    setClientCertChain(src.m_clientCertChain);
}

_clsTls::~_clsTls() { setClientCertChain(nullptr); }

void _clsTls::setClientCertChain(CertChainHolder *chain)
{
    if (chain == m_clientCertChain)
        return;
    if (chain)
        chain->incRefCount();
    if (m_clientCertChain)
        m_clientCertChain->decRefCount();
    m_clientCertChain = chain;
}

void _clsTls::setSshTunnel(SshTransport *tunnel) { m_sshTunnel.set(tunnel); }

SshTransport *_clsTls::sshTunnel() const { return static_cast<SshTransport *>(m_sshTunnel.get()); }

void _clsTls::tlsSettingsKey(orvane::StringBuffer &out)
{
    out.clear();
    // Each text with its length first, so no two different settings give the same key.
    auto text = [&](XString &x) {
        const orvane::StringBuffer &v = x.getUtf8Sb();
        out.appendUint(v.length());
        out.appendChar(':');
        out.appendSb(v);
    };
    for (uint32_t n : {m_tlsProtocol, m_minAcceptableRsaSize, (uint32_t)m_secureRenegotiation,
                       (uint32_t)m_requireSslCertVerify}) {
        out.appendUint(n);
        out.appendChar(',');
    }
    text(m_allowedCiphers);
    text(m_tlsPinSet);
    text(m_tlsSetting3);
    text(m_certReqName);
    text(m_certReqValue);
    // A connection made with one client chain must not carry a request made with another.
    char chain[32];
    std::snprintf(chain, sizeof chain, "chain:%p", static_cast<const void *>(m_clientCertChain));
    out.append(chain);
}

bool _clsTls::checkRsaKeySize(uint32_t bits, LogBase &log) const
{
    if (bits >= m_minAcceptableRsaSize)
        return true;
    log.logError("RSA key size is too small.");
    log.logDataUint32("minAcceptableRsaSize", m_minAcceptableRsaSize);
    log.logDataUint32("tooSmallKeySize", bits);
    return false;
}
