// Bag attributes and their PEM text block. The block is parsed line by line: a line without
// ':' is not an attribute, names are compared without regard to case, values are trimmed.
#include "pki/SafeBagAttributes.h"

#include <string>
#include <string_view>

#include "doc/xml/ClsXml.h"
#include "foundation/AsciiChar.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "text/ContentCoding.h"

namespace {

constexpr const char *kOidLocalKeySet = "1.3.6.1.4.1.311.17.2";
constexpr const char *kOidCspName = "1.3.6.1.4.1.311.17.1";
constexpr const char *kNoValues = "<No Values>";

std::string_view trim(std::string_view s)
{
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ws(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string withoutSpaces(std::string_view s)
{
    std::string out;
    for (char c : s)
        if (c != ' ')
            out += c;
    return out;
}

size_t findNoCase(std::string_view hay, std::string_view needle) { return asciiFindNoCase(hay, needle); }

struct XmlRef {
    ClsXml *p;
    ~XmlRef()
    {
        if (p)
            p->decRefCount();
    }
};

}  // namespace

bool SafeBagAttributes::copyFrom(const SafeBagAttributes &other)
{
    clear();
    bool ok = m_friendlyName.appendSb(other.m_friendlyName) && m_localKeyId.appendBuffer(other.m_localKeyId) &&
              m_cspName.appendSb(other.m_cspName);
    m_otherAttributes = other.m_otherAttributes;
    return ok;
}

bool SafeBagAttributes::hasAny() const
{
    return m_friendlyName.length() || m_localKeyId.getSize() || m_cspName.length() || !m_otherAttributes.empty();
}

void SafeBagAttributes::clear()
{
    m_friendlyName.clear();
    m_localKeyId.clear();
    m_cspName.clear();
    m_otherAttributes.clear();
}

bool SafeBagAttributes::addAttributeSnippet(const char *oid, const char *value, LogBase &log)
{
    const std::string_view v = trim(value ? value : "");
    std::string snippet = "<sequence><oid>" + std::string(oid ? oid : "") + "</oid>";
    if (v.empty() || asciiEqualsNoCase(v, kNoValues)) {
        snippet += "<set /></sequence>";
    } else {
        const std::string hex = withoutSpaces(v);
        DataBuffer bytes;
        orvane::StringBuffer b64;
        orvane::StringBuffer::hexDecodeToDb(hex.data(), (uint32_t)hex.size(), bytes);
        ContentCoding::encodeBase64(bytes.getData(), bytes.getSize(), b64);
        snippet += "<set><octets>" + std::string(b64.getString()) + "</octets></set></sequence>";
    }
    if (log.m_verbose)
        log.logData("bagAttrXmlSnippet", snippet.c_str());
    m_otherAttributes.push_back(std::move(snippet));
    return true;
}

bool setBagAttributes(SafeBagAttributes &attrs, const char *text, LogBase &log)
{
    LogContextExitor ctx(log, "setBagAttributes");
    if (!text)
        return true;
    std::string_view all(text);
    const size_t firstEnd = all.find('\n');
    std::string heading(trim(all.substr(0, firstEnd)));
    // PKCS#12 printers write this one line for a bag without attributes.
    if (asciiEqualsNoCase(heading, "bag attributes: <no attributes>"))
        return true;
    if (!asciiEqualsNoCase(heading, "bag attributes"))
        return false;
    if (firstEnd == std::string_view::npos)
        return true;
    std::string_view rest = all.substr(firstEnd);
    while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n'))
        rest.remove_prefix(1);
    if (rest.empty())
        return true;

    size_t end = findNoCase(rest, "Key Attributes");
    for (const char *marker : {"subject=/", "issuer=/", "subject=", "issuer="}) {
        if (end != std::string_view::npos)
            break;
        end = findNoCase(rest, marker);
    }
    const size_t dashes = rest.find("---");
    if (dashes == std::string_view::npos)
        return false;
    if (end == std::string_view::npos || end > dashes)
        end = dashes;
    const std::string_view block = rest.substr(0, end);
    if (log.m_verbose)
        log.logData("bagAttributeLines", std::string(block).c_str());

    size_t pos = 0;
    while (pos <= block.size()) {
        size_t nl = block.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = block.size();
        const std::string_view line = trim(block.substr(pos, nl - pos));
        pos = nl + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        if (log.m_verbose)
            log.logData("bagAttrLine", std::string(line).c_str());
        const std::string name(trim(line.substr(0, colon)));
        const std::string value(trim(line.substr(colon + 1)));
        if (asciiEqualsNoCase(name, "localKeyID")) {
            const std::string hex = withoutSpaces(value);
            attrs.m_localKeyId.clear();
            orvane::StringBuffer::hexDecodeToDb(hex.data(), (uint32_t)hex.size(), attrs.m_localKeyId);
        } else if (asciiEqualsNoCase(name, "friendlyName")) {
            attrs.m_friendlyName.setString(value.c_str());
        } else if (asciiEqualsNoCase(name, "Microsoft CSP Name")) {
            attrs.m_cspName.setString(value.c_str());
        } else if (asciiEqualsNoCase(name, "Microsoft Local Key set")) {
            attrs.addAttributeSnippet(kOidLocalKeySet, value.c_str(), log);
        } else if (name.find('.') != std::string::npos) {
            attrs.addAttributeSnippet(name.c_str(), value.c_str(), log);
        } else {
            log.logError("Unrecognized bag attribute.");
            log.logData("bagAttrName", name.c_str());
        }
    }
    return true;
}

bool exportPemBagAttributes(const SafeBagAttributes &attrs, orvane::StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "exportPemBagAttributes");
    const DataBuffer &keyId = attrs.localKeyId();
    if (!keyId.getSize() && !attrs.friendlyName().length() && attrs.otherAttributes().empty())
        return true;
    out.append("Bag Attributes\r\n");
    if (keyId.getSize()) {
        out.append("    localKeyID:");
        out.appendHexBytes(keyId.getData(), keyId.getSize(), true);
        out.append("\r\n");
    }
    if (attrs.friendlyName().length()) {
        out.append("    friendlyName: ");
        out.append(std::string(trim(attrs.friendlyName().getString())).c_str());
        out.append("\r\n");
    }
    for (const std::string &snippet : attrs.otherAttributes()) {
        XmlRef xml{ClsXml::createNew()};
        if (!xml.p)
            return false;
        orvane::StringBuffer sb;
        sb.append(snippet.c_str());
        if (!xml.p->loadXml(sb, true, log))
            return false;
        XmlRef oid{xml.p->GetChild(0)};
        XmlRef set{xml.p->GetChild(1)};
        if (!xml.p->tagEquals("sequence") || !oid.p || !set.p || !oid.p->tagEquals("oid") || !set.p->tagEquals("set")) {
            log.logError("Invalid bag attribute XML.");
            log.logData("bagAttrXml", snippet.c_str());
            continue;
        }
        orvane::StringBuffer oidText;
        oid.p->getContentSb(oidText);
        if (!oidText.length())
            continue;
        out.append("    ");
        out.append(oidText.equals(kOidLocalKeySet) ? "Microsoft Local Key set"
                   : oidText.equals(kOidCspName)   ? "Microsoft CSP Name"
                                                   : oidText.getString());
        out.appendChar(':');
        DataBuffer value;
        XmlRef first{set.p->GetChild(0)};
        if (first.p) {
            orvane::StringBuffer b64;
            first.p->getContentSb(b64);
            ContentCoding::decodeBase64ToDb(b64.getString(), b64.length(), value);
        }
        if (!value.getSize()) {
            out.append(" ");
            out.append(kNoValues);
        } else if (oidText.equals(kOidCspName)) {
            std::u16string units;
            for (uint32_t i = 0; i + 1 < value.getSize(); i += 2)
                units += static_cast<char16_t>((value.byteAt(i) << 8) | value.byteAt(i + 1));
            XString x;
            x.setFromUtf16N(units.data(), (uint32_t)units.size());
            out.appendChar(' ');
            out.append(x.getUtf8());
        } else {
            out.appendHexBytes(value.getData(), value.getSize(), true);
        }
        out.append("\r\n");
    }
    return true;
}
