// Text forms of IPv4 and IPv6 addresses (parse and format), the dotted-address test and the
// cloud-service host test. The parsers read outside text through one bounded cursor.
#include <cstring>

#include "foundation/StringBuffer.h"
#include "foundation/AsciiChar.h"
#include "net/OrvaneSocket.h"

namespace {

// Reads a NUL-terminated text of known length; every read is checked against the end.
class TextCursor {
public:
    TextCursor(const char *text, size_t n) : m_text(text), m_n(n) {}
    bool atEnd() const { return m_pos >= m_n; }
    char peek() const { return m_pos < m_n ? m_text[m_pos] : 0; }
    char peekAt(size_t ahead) const { return m_pos + ahead < m_n ? m_text[m_pos + ahead] : 0; }
    void skip(size_t k) { m_pos = m_pos + k > m_n ? m_n : m_pos + k; }
    size_t pos() const { return m_pos; }
    const char *rest() const { return m_text + m_pos; }

private:
    const char *m_text;
    size_t m_n;
    size_t m_pos = 0;
};

}  // namespace

bool parseIpv4Address(const char *text, unsigned char *addr4)
{
    if (!text || !addr4)
        return false;
    TextCursor cur(text, std::strlen(text));
    unsigned char out[4];
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (cur.peek() != '.')
                return false;
            cur.skip(1);
        }
        uint32_t v = 0;
        int digits = 0;
        while (cur.peek() >= '0' && cur.peek() <= '9') {
            v = v * 10 + static_cast<uint32_t>(cur.peek() - '0');
            if (v > 255)
                return false;
            ++digits;
            cur.skip(1);
        }
        if (digits == 0)
            return false;
        out[part] = static_cast<unsigned char>(v);
    }
    if (!cur.atEnd())
        return false;
    std::memcpy(addr4, out, 4);
    return true;
}

bool parseIpv6Address(const char *text, unsigned char *addr16)
{
    if (!text || !addr16)
        return false;
    const size_t n = std::strlen(text);
    if (n < 2 || n > 45)  // "::" .. the longest form with an IPv4 tail
        return false;
    TextCursor cur(text, n);
    uint16_t groups[8] = {};
    int count = 0;
    int gap = -1;  // index where "::" stands
    if (cur.peek() == ':') {
        if (cur.peekAt(1) != ':')
            return false;
        gap = 0;
        cur.skip(2);
    }
    while (!cur.atEnd()) {
        const size_t start = cur.pos();
        const char *startText = cur.rest();
        uint32_t v = 0;
        int digits = 0;
        while (hexDigitValue((unsigned char)cur.peek()) >= 0) {
            if (++digits > 4)
                return false;
            v = v * 16 + static_cast<uint32_t>(hexDigitValue((unsigned char)cur.peek()));
            cur.skip(1);
        }
        if (digits == 0)
            return false;
        if (cur.peek() == '.') {
            // Dotted IPv4 tail: the rest of the text, worth two groups.
            if (count > 6)
                return false;
            unsigned char v4[4];
            if (!parseIpv4Address(startText, v4))
                return false;
            groups[count++] = static_cast<uint16_t>(v4[0] << 8 | v4[1]);
            groups[count++] = static_cast<uint16_t>(v4[2] << 8 | v4[3]);
            cur.skip(n - start);
            break;
        }
        if (count == 8)
            return false;
        groups[count++] = static_cast<uint16_t>(v);
        if (cur.atEnd())
            break;
        if (cur.peek() != ':')
            return false;
        cur.skip(1);
        if (cur.peek() == ':') {
            if (gap >= 0)
                return false;
            gap = count;
            cur.skip(1);
        } else if (cur.atEnd()) {
            return false;  // a single trailing ':'
        }
    }
    if (gap < 0 ? count != 8 : count > 7)
        return false;
    uint16_t full[8] = {};
    if (gap < 0) {
        std::memcpy(full, groups, sizeof full);
    } else {
        for (int i = 0; i < gap; ++i)
            full[i] = groups[i];
        const int tail = count - gap;
        for (int i = 0; i < tail; ++i)
            full[8 - tail + i] = groups[gap + i];
    }
    for (int i = 0; i < 8; ++i) {
        addr16[2 * i] = static_cast<unsigned char>(full[i] >> 8);
        addr16[2 * i + 1] = static_cast<unsigned char>(full[i] & 0xff);
    }
    return true;
}

void formatIpv4Address(const unsigned char *addr4, orvane::StringBuffer &out)
{
    for (int i = 0; i < 4; ++i) {
        if (i)
            out.appendChar('.');
        out.appendUint(addr4[i]);
    }
}

void formatIpv6Address(const unsigned char *a, orvane::StringBuffer &out)
{
    bool first80Zero = true;
    for (int i = 0; i < 10; ++i)
        first80Zero = first80Zero && a[i] == 0;
    if (first80Zero && a[10] == 0xff && a[11] == 0xff) {
        out.append("::ffff:");
        formatIpv4Address(a + 12, out);
        return;
    }
    const uint32_t last32 = static_cast<uint32_t>(a[12]) << 24 | a[13] << 16 | a[14] << 8 | a[15];
    if (first80Zero && a[10] == 0 && a[11] == 0 && last32 > 1) {
        out.append("::");
        formatIpv4Address(a + 12, out);
        return;
    }
    uint16_t g[8];
    for (int i = 0; i < 8; ++i)
        g[i] = static_cast<uint16_t>(a[2 * i] << 8 | a[2 * i + 1]);
    // Longest run of zero groups (a single one too); the first on equal lengths.
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (g[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[j] == 0)
            ++j;
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out.append("::");
            i += bestLen - 1;
            continue;
        }
        if (i > 0 && i != bestStart + bestLen)
            out.appendChar(':');
        out.appendHexValue(g[i], true, 0);
    }
}

bool isDottedIpv4Address(const char *text) { return text && *text && platformInetAddr(text) != 0xffffffffu; }

bool isCloudServiceHost(const char *host)
{
    static const char *const kDomains[] = {
        "amazonaws.com",          "googleapis.com",  "windows.net",   "azure.com",
        "digitaloceanspaces.com", "backblazeb2.com", "wasabisys.com",
    };
    if (!host)
        return false;
    orvane::StringBuffer sb(host);
    for (const char *d : kDomains)
        if (sb.containsSubstringNoCase(d))
            return true;
    return false;
}
