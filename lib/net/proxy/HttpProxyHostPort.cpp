// Where the HTTP proxy is: the connection settings, else the system proxy when asked for. A
// system proxy once read is kept in the settings, so it is read at most once.
#include "foundation/LogBase.h"
#include "net/_clsTcp.h"
#include "net/platform/SystemProxyPlatform.h"

void _clsHttpProxyClient::getHttpProxyHostPort(bool tls, orvane::StringBuffer &host, uint32_t &port, LogBase &log)
{
    host.clear();
    port = 0;
    if (m_httpProxyHost.length() == 0 && m_useSystemProxy) {
        orvane::StringBuffer proxy;
        bool enabled = false;
        bool read;
        {
            LogContextExitor ctx(log, "GetIEProxySetting");
            read = readSystemProxy(tls ? "https" : "http", proxy, enabled, log);
        }
        if (read && proxy.length() != 0 && log.m_verbose) {
            log.logDataSb("IE_Proxy", proxy);
            log.logDataBool("IE_ProxyEnabled", enabled);
        }
        if (read && enabled && proxy.length() != 0) {
            orvane::StringBuffer hostPart, portPart;
            if (proxy.splitAtFirstChar(':', hostPart, portPart)) {
                m_httpProxyHost.setSb(hostPart);
                const int p = portPart.intValue();
                m_httpProxyPort = p > 0 ? static_cast<uint32_t>(p) : 80;
            } else {
                m_httpProxyHost.setSb(proxy);
                m_httpProxyPort = 80;
            }
        }
    }
    host.setSb(m_httpProxyHost);
    port = m_httpProxyPort;
}
