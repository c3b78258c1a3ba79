// SOCKS4, SOCKS5 and HTTP CONNECT reply readers over a scripted peer: the socket interface is
// replaced by one whose peer answers with the fuzz input. First byte: which client and login;
// the rest: everything the proxy sends. Properties: no crash, the login never reaches the log,
// a reported bound port fits 16 bits.
#include <cstdint>
#include <cstring>
#include <string>

#include "../tests/net/proxy/ScriptedSocketApi.h"
#include "FuzzCheck.h"
#include "foundation/_ovLogger.h"
#include "net/OrvaneSocket.h"
#include "net/_clsTcp.h"
#include "net/platform/SocketPlatform.h"
#include "net/proxy/HttpProxyClient.h"
#include "net/proxy/SocksClient.h"

namespace {

const char kUser[] = "fuzzuser";
const char kPassword[] = "Pw-9f3e1c";
const char kBasic[] = "ZnV6enVzZXI6UHctOWYzZTFj";  // base64 of user:password

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 6;
    ScriptedSocketApi api(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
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
    case 3: httpProxyConnect(false, sock, target, 443, waitMs, settings, params, log); break;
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
