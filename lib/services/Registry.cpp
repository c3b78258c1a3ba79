// Registry readers over the platform registry; every failure logs the given texts.
#include "services/Registry.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace {

const char *const kInternetSettings = "/Software/Microsoft/Windows/CurrentVersion/Internet Settings";

bool isRootKey(RegKey k) { return k == kRegCurrentUser || k == kRegLocalMachine; }

void closeKey(RegKey k)
{
    if (k != 0 && !isRootKey(k))
        platformRegCloseKey(k);
}

bool readMachineValue(const char *valueName, orvane::StringBuffer &out, LogBase &log)
{
    RegKey key = openRegistryPath(kRegLocalMachine, kInternetSettings, true, &log, false);
    if (key == 0)
        return false;
    const bool ok = readRegistryValue(key, valueName, out, log);
    closeKey(key);
    return ok;
}

}  // namespace

int32_t regOpenKeyAnsiOrWide(RegKey key, const char *subKey, uint32_t options, uint32_t access, RegKey &out)
{
    int32_t rc = platformRegOpenKeyA(key, subKey, options, access, out);
    if (rc != kRegProcNotFound)
        return rc;
    XString wide;
    wide.setFromUtf8(subKey);
    return platformRegOpenKeyW(key, wide.getUtf16(), options, access, out);
}

RegKey openRegistryPath(RegKey root, const char *path, bool readOnly, LogBase *log, bool verbose)
{
    if (path == nullptr)
        return 0;
    // Key names between the separators, empty ones skipped.
    const char *names[64];
    uint32_t lengths[64];
    uint32_t count = 0;
    for (const char *p = path; *p;) {
        while (*p == '/')
            ++p;
        const char *start = p;
        while (*p && *p != '/')
            ++p;
        if (p > start) {
            if (count == 64)
                return 0;
            names[count] = start;
            lengths[count] = (uint32_t)(p - start);
            ++count;
        }
    }
    if (count == 0)
        return 0;
    RegKey current = root;
    for (uint32_t i = 0; i < count; ++i) {
        orvane::StringBuffer name;
        name.appendN(names[i], lengths[i]);
        const bool last = i + 1 == count;
        RegKey next = 0;
        const int32_t rc = regOpenKeyAnsiOrWide(current, name.getString(), 0,
                                                last && !readOnly ? kRegKeyReadWrite : kRegKeyRead, next);
        if (rc != kRegSuccess) {
            if (log && verbose) {
                log->logError("RegOpenKeyExA function failed.");
                orvane::StringBuffer text;
                text.appendWindowsErrorText((uint32_t)rc);
                log->logData("lastError", text.getString());
            }
            closeKey(current);
            return 0;
        }
        if (log && verbose)
            log->logData("openedKey", name.getString());
        closeKey(current);
        current = next;
    }
    return current;
}

bool appendRegistryValueText(uint32_t type, const unsigned char *data, uint32_t size, orvane::StringBuffer &out)
{
    if (data == nullptr || size == 0)
        return false;
    if (type == kRegDword && size == 4)
        return out.appendUint((uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 |
                              (uint32_t)data[3] << 24);
    if (type == kRegSz || type == kRegExpandSz) {
        uint32_t n = 0;
        while (n < size && data[n])
            ++n;
        return out.appendN(data, n);
    }
    return out.appendHexDump(data, size);
}

bool readRegistryValue(RegKey key, const char *valueName, orvane::StringBuffer &out, LogBase &log)
{
    uint32_t type = 0, size = 0;
    int32_t rc = platformRegQueryValueA(key, valueName, type, nullptr, size);
    const char *failure = "RegistryQueryError";
    DataBuffer data;
    if (rc == kRegSuccess && size != 0) {
        if (!data.ensureBuffer(size))
            return false;
        rc = platformRegQueryValueA(key, valueName, type, data.getData(), size);
        failure = "RegistryQueryError2";
    }
    if (rc != kRegSuccess) {
        orvane::StringBuffer text;
        text.appendWindowsErrorText((uint32_t)rc);
        log.logData(failure, text.getString());
        log.logData("ValueName", valueName ? valueName : "");
        return false;
    }
    if (size == 0)
        return false;
    return appendRegistryValueText(type, data.getData(), size, out);
}

bool readCurrentUserValue(const char *path, const char *valueName, orvane::StringBuffer &out, LogBase *log)
{
    RegKey key = openRegistryPath(kRegCurrentUser, path, true, log, false);
    if (key == 0) {
        if (log) {
            log->logError("Failed to open CURRENT USER key");
            log->logData("path", path ? path : "");
        }
        return false;
    }
    LogNull quiet;
    const bool ok = readRegistryValue(key, valueName, out, log ? *log : quiet);
    closeKey(key);
    if (!ok && log) {
        log->logError("Failed to get key value");
        log->logData("valueName", valueName ? valueName : "");
    }
    return ok;
}

void proxyForProtocol(const orvane::StringBuffer &proxyServer, const char *protocol, orvane::StringBuffer &out)
{
    out.clear();
    if (proxyServer.containsChar('='))
        proxyServer.getParamValue(protocol, out);
    else
        out.appendSb(proxyServer);
}

bool readIeProxyRegistry(const char *protocol, orvane::StringBuffer &proxy, bool &enabled, LogBase &log)
{
    proxy.clear();
    enabled = false;
    orvane::StringBuffer server, enable;
    if (readCurrentUserValue(kInternetSettings, "ProxyServer", server, &log)) {
        if (!readCurrentUserValue(kInternetSettings, "ProxyEnable", enable, &log)) {
            log.logError("Failed to read registry: "
                         "CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Internet Settings/ProxyEnable");
            return false;
        }
    } else {
        log.logError("Failed to read registry: "
                     "CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Internet Settings/ProxyServer");
        log.logInfo("Retry with LOCAL_MACHINE...");
        server.clear();
        if (!readMachineValue("ProxyServer", server, log)) {
            log.logError("Retry with LOCAL_MACHINE failed.");
            return false;
        }
        if (!readMachineValue("ProxyEnable", enable, log)) {
            log.logError("Failed to read registry: "
                         "LOCAL_MACHINE/Software/Microsoft/Windows/CurrentVersion/Internet Settings/ProxyEnable");
            return false;
        }
    }
    enabled = enable.equals("1");
    proxyForProtocol(server, protocol, proxy);
    return true;
}
