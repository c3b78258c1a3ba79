// Address text parsers against the host's inet_pton: what it accepts we accept with the same
// bytes; what only we accept has a decimal part with a leading zero (our one tolerance); and
// every accepted IPv6 address formats to text that parses back to the same bytes.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/StringBuffer.h"
#include "net/OrvaneSocket.h"

namespace {

bool hasLeadingZeroDecimal(const std::string &s)
{
    if (s.find('.') == std::string::npos)
        return false;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const bool partStart = i == 0 || s[i - 1] == '.' || s[i - 1] == ':';
        if (partStart && s[i] == '0' && s[i + 1] >= '0' && s[i + 1] <= '9')
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find('\0') != std::string::npos)
        return 0;

    unsigned char ours6[16], host6[16];
    const bool ok6 = parseIpv6Address(text.c_str(), ours6);
    const bool host6ok = inet_pton(AF_INET6, text.c_str(), host6) == 1;
    if (host6ok && (!ok6 || std::memcmp(ours6, host6, 16) != 0))
        abort();
    if (ok6 && !host6ok && !hasLeadingZeroDecimal(text))
        abort();
    if (ok6) {
        orvane::StringBuffer sb;
        formatIpv6Address(ours6, sb);
        unsigned char back[16];
        if (!parseIpv6Address(sb.getString(), back) || std::memcmp(back, ours6, 16) != 0)
            abort();
    }

    unsigned char ours4[4], host4[4];
    const bool ok4 = parseIpv4Address(text.c_str(), ours4);
    const bool host4ok = inet_pton(AF_INET, text.c_str(), host4) == 1;
    if (host4ok && (!ok4 || std::memcmp(ours4, host4, 4) != 0))
        abort();
    if (ok4 && !host4ok && !hasLeadingZeroDecimal(text))
        abort();
    return 0;
}
