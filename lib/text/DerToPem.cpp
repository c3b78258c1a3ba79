// PEM writer shared by the key and certificate exporters.
#include "text/DerToPem.h"

#include "foundation/StringBuffer.h"
#include "text/ContentCoding.h"

bool derToPem(const char *label, const unsigned char *der, uint32_t n, orvane::StringBuffer &out)
{
    if (out.length() != 0 && !out.endsWith("\r\n") && !out.append("\r\n"))
        return false;
    orvane::StringBuffer b64;
    b64.setSecure(true);
    if (!ContentCoding::encodeBase64(der, n, b64))
        return false;
    if (!out.append3("-----BEGIN ", label, "-----\r\n"))
        return false;
    constexpr uint32_t kLine = 64;
    for (uint32_t pos = 0; pos < b64.length(); pos += kLine) {
        const uint32_t take = b64.length() - pos < kLine ? b64.length() - pos : kLine;
        if (!out.appendBytes(b64.getString() + pos, take) || !out.append("\r\n"))
            return false;
    }
    return out.append3("-----END ", label, "-----\r\n");
}
