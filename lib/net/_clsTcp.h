// The caller's TCP settings handed to every socket creation and connect, and the HTTP
// object's connection settings built on them (SOCKS, HTTP proxy, TLS).
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/SystemCerts.h"

class CertChainHolder;

class LogBase;
class OrvaneSocket;
class SocketParams;
class SshTransport;

// Process-wide defaults of new settings and sockets; a buffer size of 0 leaves the system's.
extern std::atomic<uint32_t> g_defaultSoSndBuf;  // 262144
extern std::atomic<uint32_t> g_defaultSoRcvBuf;  // 4194304
extern std::atomic<bool> g_defaultPreferIpv6;  // off

class _clsTcp {
public:
    _clsTcp();
    virtual ~_clsTcp() = default;

    // A size of 0 leaves the system's buffer size.
    virtual void setRecvBufSize(uint32_t bytes);
    virtual void setSendBufSize(uint32_t bytes);
    // Kept for callers that set it; nothing reads it.
    virtual void setSpareOption(unsigned char value);
    // Bytes per second, 0 unlimited.
    virtual void setMaxSendBandwidth(uint32_t bytesPerSec);
    virtual void setMaxRecvBandwidth(uint32_t bytesPerSec);

    uint32_t getConnectTimeoutSeconds() const { return m_connectTimeoutMs / 1000; }

    uint32_t m_sendBufSize;
    uint32_t m_recvBufSize;
    unsigned char m_spareOption = 0;
    uint32_t m_connectTimeoutMs = 30000;  // 0 means 21,600,000
    bool m_preferIpv6;
    orvane::StringBuffer m_bindIpAddr;  // local bind address text; empty = any
    uint32_t m_bindPort = 0;  // 0 = none
    bool m_sndBufSystemDefault;  // true only when the process-wide default is 0
    bool m_rcvBufSystemDefault;
    uint32_t m_maxSendBandwidth = 0;  // bytes/s, 0 = unlimited
    uint32_t m_maxRecvBandwidth = 0;
    int32_t m_lastSocketResult = 0;  // copied from the operation's socket parameters
};

class _clsSocksClient {
public:
    virtual ~_clsSocksClient() = default;

    bool getSocksHostname(orvane::StringBuffer &out) const { return out.setSb(m_socksHostname); }
    bool getSocksUsername(orvane::StringBuffer &out) const { return out.setSb(m_socksUsername); }
    bool getSocksPassword(orvane::StringBuffer &out) const { return out.setSb(m_socksPassword); }
    uint32_t getSocksPort() const { return m_socksPort; }
    uint32_t getSocksVersion() const { return m_socksVersion; }

    // Connects the socket to the SOCKS5 proxy and asks it for the target (net/proxy/SocksClient.cpp).
    bool socks5Connect(OrvaneSocket &sock, const orvane::StringBuffer &targetHost, uint32_t targetPort, uint32_t waitMs,
                       _clsTcp &tcp, orvane::StringBuffer &boundAddr, int &boundPort, SocketParams &params,
                       LogBase &log);

    uint32_t m_socksVersion = 0;  // 0 none, 4 or 5
    orvane::StringBuffer m_socksHostname;
    uint32_t m_socksPort = 1080;
    orvane::StringBuffer m_socksUsername;
    orvane::StringBuffer m_socksPassword;
};

class _clsHttpProxyClient {
public:
    _clsHttpProxyClient() { m_httpProxyPassword.setSecure(true); }
    virtual ~_clsHttpProxyClient() { m_httpProxyPassword.secureClear(); }

    bool getProxyAuthMethod(XString &out) const { return out.setFromSbUtf8(m_httpProxyAuthMethod); }
    bool getProxyLogin(XString &out) const { return out.setFromSbUtf8(m_httpProxyLogin); }
    bool getProxyPassword(XString &out) const { return out.setFromSbUtf8(m_httpProxyPassword); }
    bool getProxyDomain(XString &out) const { return out.setFromSbUtf8(m_httpProxyDomain); }
    uint32_t getProxyPort() const { return m_httpProxyPort; }
    void setProxyAuthMethod(const char *method) { m_httpProxyAuthMethod.setString(method); }
    // The five texts, the port, the system-proxy switch and the no-tunnel flag (not the
    // plain-through-proxy flag).
    void copyProxySettings(const _clsHttpProxyClient &src);

    // Host nonempty and port nonzero.
    bool isHttpProxySet() const;
    // The method is "ntlm", "digest" or "negotiate" in any case.
    bool isProxyAuthNtlmDigestNegotiate() const;
    // The proxy host and port: the settings' when the host is set, else (with the system-proxy
    // switch on) the system proxy for "https" (tls) or "http", then stored in the settings.
    void getHttpProxyHostPort(bool tls, orvane::StringBuffer &host, uint32_t &port, LogBase &log);

    orvane::StringBuffer m_httpProxyHost;
    uint32_t m_httpProxyPort = 80;
    orvane::StringBuffer m_httpProxyAuthMethod;
    orvane::StringBuffer m_httpProxyLogin;
    orvane::StringBuffer m_httpProxyPassword;
    orvane::StringBuffer m_httpProxyDomain;
    unsigned char m_httpProxyTls = 0;
    unsigned char m_useSystemProxy = 0;
    unsigned char m_allowNoConnect = 1;
};

// The SystemCertsHolder part is the repository the server certificate's chain is completed from.
class _clsTls : public _clsTcp, public _clsSocksClient, public _clsHttpProxyClient, public SystemCertsHolder {
public:
    _clsTls() = default;
    ~_clsTls() override;
    _clsTls(const _clsTls &) = delete;
    _clsTls &operator=(const _clsTls &) = delete;

    // Dropping connections and TLS sessions: nothing to drop here; the HTTP object has a pool.
    virtual void dropConnectionsAndTlsSessions(LogBase &log) { (void)log; }

    // Copies the TLS choices of another settings object (nothing when it is this one).
    void copyTlsSettings(const _clsTls &src);
    // At least the smallest acceptable RSA size; otherwise logs why not.
    bool checkRsaKeySize(uint32_t bits, LogBase &log) const;
    // Every choice that changes what a TLS handshake offers or accepts, as one text: a pooled
    // connection made under other choices must not carry a request made under these.
    void tlsSettingsKey(orvane::StringBuffer &out);
    // The client certificate chain sent when a server asks for one; null unless configured.
    // No reference is added: the settings object keeps its own while it holds the chain.
    CertChainHolder *getClientCertChain() const { return m_clientCertChain; }
    // Holds the chain (one reference taken); null clears.
    void setClientCertChain(CertChainHolder *chain);

    // The SSH tunnel that every new connection runs through as a direct-tcpip channel (null:
    // none). The settings hold a reference of their own; the caller keeps its reference.
    void setSshTunnel(SshTransport *tunnel);
    SshTransport *sshTunnel() const;

    XString m_sniHostname;  // TLS target host set by the socket layer
    XString m_tlsPinSet;
    XString m_allowedCiphers;
    XString m_tlsSetting3;
    // The server certificate requirement: a name ("SAN", "SubjectDN", "IssuerDN", "SubjectCN",
    // "IssuerCN") and a wildcard value; empty means none.
    XString m_certReqName;
    XString m_certReqValue;
    uint32_t m_tlsProtocol = 0;
    uint32_t m_minAcceptableRsaSize = 1024;
    enum : uint32_t { kDefaultMaxClientRenegotiations = 3 };
    // A server answers this many renegotiations a client starts on one connection (each costs a
    // private-key operation); past it, and always when 0, a no_renegotiation warning.
    uint32_t m_maxClientRenegotiations = kDefaultMaxClientRenegotiations;
    unsigned char m_secureRenegotiation = 0;
    unsigned char m_requireSslCertVerify = 0;
    unsigned char m_tlsFlag3 = 0;
    unsigned char m_lastTlsResult = 0;  // copied from the operation's socket parameters
    orvane::StringBuffer m_negotiatedVersion;
    orvane::StringBuffer m_negotiatedCipher;
    orvane::StringBuffer m_tlsResultText1;
    orvane::StringBuffer m_tlsResultText2;

private:
    CertChainHolder *m_clientCertChain = nullptr;  // one reference
    CountedRef<RefCountedObject> m_sshTunnel;  // an SshTransport
};
