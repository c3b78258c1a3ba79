// Registry readers: a key path opened key by key, a value read as text, and the system proxy
// from the Internet Settings of the current user or, failing that, of the machine.
#pragma once
#include <cstdint>

#include "services/platform/RegistryPlatform.h"

class LogBase;
namespace orvane {
class StringBuffer;
}

enum RegAccess : uint32_t {
    kRegKeyRead = 0x20019,
    kRegKeyReadWrite = 0x2001F,  // read, set value, create sub-key
};

enum RegValueType : uint32_t {
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegDword = 4,
};

// RegOpenKeyExA; when that reports "procedure not found", the wide form.
int32_t regOpenKeyAnsiOrWide(RegKey key, const char *subKey, uint32_t options, uint32_t access, RegKey &out);
// Opens root/path ('/' between key names); 0 when any key fails or the path names none.
RegKey openRegistryPath(RegKey root, const char *path, bool readOnly, LogBase *log, bool verbose);
bool readRegistryValue(RegKey key, const char *valueName, orvane::StringBuffer &out, LogBase &log);
bool readCurrentUserValue(const char *path, const char *valueName, orvane::StringBuffer &out, LogBase *log);
// The system proxy for the protocol ("http" or "https"); false (proxy empty) when the values
// cannot be read.
bool readIeProxyRegistry(const char *protocol, orvane::StringBuffer &proxy, bool &enabled, LogBase &log);

// Value bytes as readRegistryValue appends them: a 4-byte double word in unsigned decimal,
// (expandable) strings as text, anything else as an upper-case hex dump.
bool appendRegistryValueText(uint32_t type, const unsigned char *data, uint32_t size, orvane::StringBuffer &out);
// The proxy named by a ProxyServer value: the protocol's entry of a "name=host:port;..." list
// (empty when absent), else the whole value.
void proxyForProtocol(const orvane::StringBuffer &proxyServer, const char *protocol, orvane::StringBuffer &out);
