// SOCKS4, SOCKS5 and HTTP CONNECT reply readers over a scripted peer: the socket interface is
// replaced by one whose peer answers with the fuzz input. First byte: which client and login;
// the rest: everything the proxy sends. Properties: no crash, the login never reaches the log,
// a reported bound port fits 16 bits.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "foundation/_ovLogger.h"
#include "http/client/_clsTcp.h"
#include "net/OrvaneSocket.h"
#include "net/platform/SocketPlatform.h"
#include "net/proxy/HttpProxyClient.h"
#include "net/proxy/SocksClient.h"

namespace {

constexpr PlatformSocket kFakeSocket = 77;
const char kUser[] = "fuzzuser";
const char kPassword[] = "Pw-9f3e1c";
const char kBasic[] = "ZnV6enVzZXI6UHctOWYzZTFj";  // base64 of user:password

// Every connection succeeds at once; reads take the next scripted bytes, then report a close.
class ScriptedApi : public SocketApi {
public:
    ScriptedApi(const uint8_t *data, size_t n) : m_data(data), m_n(n) { m_prev = setSocketApi(this); }
    ~ScriptedApi() override { setSocketApi(m_prev); }

    uint32_t lastError() override { return m_err; }
    void setLastError(uint32_t code) override { m_err = code; }
    PlatformSocket socket(AddrFamily, int, int) override { return kFakeSocket; }
    bool close(PlatformSocket) override { return true; }
    bool setNonBlocking(PlatformSocket, bool) override { return true; }
    bool connect(PlatformSocket, const PlatformSockAddr &) override { return true; }
    bool bind(PlatformSocket, const PlatformSockAddr &) override { return true; }
    int send(PlatformSocket, const void *, uint32_t n) override { return static_cast<int>(n); }
    int recv(PlatformSocket, void *buf, uint32_t n, bool peek) override
    {
        const size_t k = n < m_n - m_pos ? n : m_n - m_pos;
        if (k)
            std::memcpy(buf, m_data + m_pos, k);
        if (!peek)
            m_pos += k;
        return static_cast<int>(k);
    }
    bool shutdown(PlatformSocket, ShutdownHow) override { return true; }
    bool getIntOption(PlatformSocket, SockOpt, int &value) override
    {
        value = 0;
        return true;
    }
    bool setIntOption(PlatformSocket, SockOpt, int) override { return true; }
    bool setKeepAliveValues(PlatformSocket, bool, uint32_t, uint32_t) override { return true; }
    bool setLinger(PlatformSocket, bool, uint16_t) override { return true; }
    bool getSockName(PlatformSocket, PlatformSockAddr &out) override
    {
        out = PlatformSockAddr{};
        return true;
    }
    int poll(PlatformPollEntry *entries, uint32_t count, uint32_t) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            entries[i].readable = entries[i].wantRead;
            entries[i].writable = entries[i].wantWrite;
            entries[i].excepted = false;
        }
        return static_cast<int>(count);
    }
    uint32_t getAddrInfo(const char *, const char *, const PlatformAddrHints &, PlatformAddrInfo **out) override
    {
        *out = nullptr;
        return sockErrNum(SockErr::HostNotFound);
    }
    bool hostByName(const char *, uint32_t &) override { return false; }

private:
    const uint8_t *m_data;
    size_t m_n;
    size_t m_pos = 0;
    uint32_t m_err = 0;
    SocketApi *m_prev;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 6;
    ScriptedApi api(data + 1, size - 1);
    OrvaneSocket sock;
    SocketParams params(nullptr);
    _clsTls settings;
    _ovLogger log;
    orvane::StringBuffer target("example.test");
    const uint32_t waitMs = 1000;
    const bool login = mode == 2 || mode == 4 || mode == 5;
    if (login) {
        settings.m_socksUsername.setString(kUser);
        settings.m_socksPassword.setString(kPassword);
        settings.m_httpProxyLogin.setString(kUser);
        settings.m_httpProxyPassword.setString(kPassword);
    }
    settings.m_socksHostname.setString("127.0.0.1");
    settings.m_httpProxyHost.setString("127.0.0.1");
    settings.m_httpProxyPort = 3128;
    switch (mode) {
    case 0: {
        orvane::StringBuffer ip;
        orvane::StringBuffer quad("10.1.2.3");
        socks4Connect(sock, quad, 443, waitMs, settings, ip, params, log);
        break;
    }
    case 1:
    case 2: {
        orvane::StringBuffer bound;
        int port = -1;
        if (settings.socks5Connect(sock, target, 443, waitMs, settings, bound, port, params, log) &&
            (port < 0 || port > 65535))
            fuzzFail("bound port out of range");
        break;
    }
    case 3:
        httpProxyConnect(false, sock, target, 443, waitMs, settings, params, log);
        break;
    case 4:
        settings.m_httpProxyAuthMethod.setString("Basic");
        httpProxyConnect(true, sock, target, 443, waitMs, settings, params, log);
        break;
    case 5:
        settings.m_httpProxyAuthMethod.setString("NTLM");
        httpProxyConnect(true, sock, target, 443, waitMs, settings, params, log);
        break;
    }
    sock.closeSocket();
    // The proxy's own answers are logged: the check holds when they do not carry the login.
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (login && input.find(kPassword) == std::string::npos && input.find(kBasic) == std::string::npos) {
        orvane::StringBuffer text;
        log.getLogText(text);
        if (text.containsSubstring(kPassword) || text.containsSubstring(kBasic))
            fuzzFail("login reached the log");
    }
    return 0;
}
