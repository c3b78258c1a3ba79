// The caller's TCP settings handed to every socket creation and connect, and the HTTP
// object's connection settings built on them (SOCKS, HTTP proxy, TLS).
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

class LogBase;
class OrvaneSocket;
class SocketParams;

// Process-wide defaults of new settings and sockets; a buffer size of 0 leaves the system's.
extern std::atomic<uint32_t> g_defaultSoSndBuf;   // 262144
extern std::atomic<uint32_t> g_defaultSoRcvBuf;   // 4194304
extern std::atomic<bool> g_defaultPreferIpv6;     // off

class _clsTcp {
public:
    _clsTcp();
    virtual ~_clsTcp() = default;

    uint32_t m_connectTimeoutMs = 30000;   // 0 means 21,600,000
    bool m_preferIpv6;
    orvane::StringBuffer m_bindIpAddr;     // local bind address text; empty = any
    uint32_t m_bindPort = 0;               // 0 = none
    bool m_sndBufSystemDefault;            // true only when the process-wide default is 0
    bool m_rcvBufSystemDefault;
};

class _clsSocksClient {
public:
    virtual ~_clsSocksClient() = default;

    // Connects the socket to the SOCKS5 proxy and asks it for the target (net/proxy/SocksClient.cpp).
    bool socks5Connect(OrvaneSocket &sock, const orvane::StringBuffer &targetHost, uint32_t targetPort,
                       uint32_t waitMs, _clsTcp &tcp, orvane::StringBuffer &boundAddr, int &boundPort,
                       SocketParams &params, LogBase &log);

    uint32_t m_socksVersion = 0;   // 0 none, 4 or 5
    orvane::StringBuffer m_socksHostname;
    uint32_t m_socksPort = 1080;
    orvane::StringBuffer m_socksUsername;
    orvane::StringBuffer m_socksPassword;
};

class _clsHttpProxyClient {
public:
    virtual ~_clsHttpProxyClient() = default;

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

class _clsTls : public _clsTcp, public _clsSocksClient, public _clsHttpProxyClient {
public:
    ~_clsTls() override = default;

    uint32_t m_maxSendBandwidth = 0;   // bytes/s, 0 = unlimited
    uint32_t m_maxRecvBandwidth = 0;
    XString m_sniHostname;
    uint32_t m_tlsProtocol = 0;
};
