// The decisions of a connection set-up kept apart from the sockets: which path reaches the
// target (SOCKS, an HTTP proxy with or without a CONNECT tunnel, or direct), and which TLS
// retry a failed connect may make without leaving the versions the caller allows.
#pragma once
#include <cstdint>

class LogBase;
class _clsTls;

enum class ConnectPath : uint32_t { Direct = 0, Socks4 = 1, Socks5 = 2, HttpProxyTunnel = 3, HttpProxyNoTunnel = 4 };

// The SOCKS version picks SOCKS; otherwise a tunnel when the proxy is set, no proxy TLS is asked
// and TLS, the method, the option "UseHttpProxyConnect" or the host demand one.
ConnectPath chooseConnectPath(const _clsTls &settings, bool tls, const char *host, const LogBase &log);

// TLS protocol codes of the settings (the engine's version limits).
enum class TlsProtocolCode : uint32_t {
    Default = 0,
    Ssl30Exact = 30,
    Tls10Exact = 31,
    Tls11Exact = 32,
    Tls12Exact = 33,
    Tls13Exact = 34,
    Tls10OrLower = 100,
    Tls11OrLower = 111,
    Tls12OrLower = 112,
    Tls10OrHigher = 331,
    Tls11OrHigher = 332,
    Tls12OrHigher = 333,
    Tls13OrHigher = 334,
};

// Connect-fail codes the TLS client leaves in the socket parameters.
enum class TlsConnectFail : uint32_t {
    HandshakeFailed = 100,
    NoServerHello = 103,
    Tls13ReadFailed = 127,
    ClientCertSignFailed = 128,
};

// Lowest and highest minor version (3.x) a protocol code allows.
struct TlsMinorRange {
    uint32_t lowest;
    uint32_t highest;
};
TlsMinorRange tlsProtocolRange(uint32_t protocolCode);

// The protocol code for the one retry after a failed connect: 128 tries TLS 1.1 exact, 100 tries
// TLS 1.2 exact. False when the code calls for no retry or the retry version lies outside the
// caller's range. The caller's settings are not changed here.
bool chooseTlsRetryProtocol(uint32_t failCode, uint32_t callerProtocol, uint32_t &retryProtocol);

// Whether a handshake that failed with this code may be tried once more without TLS 1.3:
// codes 103 and 127, and only when the caller allows TLS 1.2 or lower.
bool mayRetryWithoutTls13(uint32_t failCode, uint32_t callerProtocol);
