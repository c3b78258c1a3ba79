// Where the HTTP proxy is: the connection settings, else the system proxy when asked for.
#include "foundation/LogBase.h"
#include "http/client/_clsTcp.h"
#include "services/Registry.h"

void _clsHttpProxyClient::getHttpProxyHostPort(bool tls, orvane::StringBuffer &host, uint32_t &port, LogBase &log)
{
    host.clear();
    port = 0;
    if (m_httpProxyHost.length() == 0 && m_useSystemProxy) {
        LogContextExitor ctx(log, "GetIEProxySetting");
        orvane::StringBuffer proxy;
        bool enabled = false;
        if (readIeProxyRegistry(tls ? "https" : "http", proxy, enabled, log)) {
            log.logDataSb("IE_Proxy", proxy);
            log.logDataBool("IE_ProxyEnabled", enabled);
            if (enabled && proxy.length() != 0) {
                orvane::StringBuffer hostPart, portPart;
                proxy.splitAtFirstChar(':', hostPart, portPart);
                m_httpProxyHost.setSb(hostPart);
                const int p = portPart.length() ? portPart.intValue() : 0;
                m_httpProxyPort = p > 0 ? static_cast<uint32_t>(p) : 80;
            }
        }
    }
    host.setSb(m_httpProxyHost);
    port = m_httpProxyPort;
}
