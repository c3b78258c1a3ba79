// Key attributes of _ovKeyBase: read from a PEM "Key Attributes" block, listed as text, and
// written back as the [0] element of a PrivateKeyInfo.
#include "pk/KeyBase.h"

#include "doc/asn1/Asn1.h"
#include "doc/xml/ClsXml.h"
#include <cstring>
#include "foundation/LogBase.h"

_ovKeyBase::~_ovKeyBase() = default;

void _ovKeyBase::clearKeyAttributes() { keyAttributes.clear(); }

void _ovKeyBase::copyKeyAttributes(const _ovKeyBase &other)
{
    if (&other != this)
        keyAttributes.setSb(other.keyAttributes);
}

namespace {

// A fresh XML object over the stored attribute text; null when it does not parse.
ClsXml *loadAttributes(const orvane::StringBuffer &text, LogBase &log)
{
    ClsXml *xml = ClsXml::createNew();
    if (!xml)
        return nullptr;
    orvane::StringBuffer copy;
    copy.setSb(text);
    if (!xml->loadXml(copy, true, log)) {
        xml->decRefCount();
        return nullptr;
    }
    return xml;
}

}  // namespace

bool _ovKeyBase::logKeyAttributes(orvane::StringBuffer &out, LogBase &log)
{
    if (keyAttributes.length() == 0)
        return true;
    ClsXml *xml = loadAttributes(keyAttributes, log);
    if (!xml)
        return false;
    const int count = xml->numChildren();
    if (count > 0)
        out.append("Key Attributes\r\n");
    for (int i = 0; i < count; i++) {
        ClsXml *child = xml->GetChild(i);
        if (!child)
            break;
        orvane::StringBuffer oid;
        const bool haveOid = child->getChildContent("oid", oid) && oid.length() != 0;
        if (haveOid && oid.equals("2.5.29.15")) {
            orvane::StringBuffer bits;
            if (child->getChildContentByPath("set|bits", bits, false)) {
                out.append("    X509v3 Key Usage: ");
                out.appendSb(bits);
                out.append("\r\n");
            }
        }
        child->decRefCount();
        if (!haveOid)
            break;
    }
    xml->decRefCount();
    return true;
}

bool _ovKeyBase::setKeyAttributes(const char *text, LogBase &log)
{
    LogContextExitor ctx(log, "setKeyAttributes");
    if (text == nullptr)
        return true;
    orvane::StringBuffer all(text);
    orvane::StringBuffer first;
    const uint32_t lineLen = first.setFromLine(text, true, true);
    (void)lineLen;
    if (!first.equals("key attributes"))
        return false;
    const char *rest = all.findChar('\n');
    const char *p = rest ? rest : all.getString() + all.length();
    while (*p == '\r' || *p == '\n')
        p++;
    if (*p == 0)
        return true;
    orvane::StringBuffer body(p);
    orvane::StringBuffer lower(p);
    lower.toLowerCase();
    const char *who = nullptr;
    for (const char *marker : {"subject=/", "issuer=/", "subject=", "issuer="}) {
        who = lower.findSubstring(marker);
        if (who)
            break;
    }
    if (!who)
        log.logError("No subject=/ or issure=/ found.");
    const char *dashes = lower.findSubstring("---");
    if (!dashes)
        return false;
    const uint32_t end = (uint32_t)((who && who < dashes ? who : dashes) - lower.getString());
    orvane::StringBuffer lines;
    lines.appendBytes(body.getString(), end);
    if (log.m_verbose)
        log.logDataSb("keyAttributeLines", lines);

    orvane::StringBuffer xmlItems;
    int numLines = 0;
    const char *cur = lines.getString();
    while (*cur) {
        const char *nl = std::strchr(cur, '\n');
        const uint32_t len = nl ? (uint32_t)(nl - cur) : (uint32_t)std::strlen(cur);
        orvane::StringBuffer line;
        line.appendBytes(cur, len);
        line.trimWhitespace();
        cur += len + (nl ? 1 : 0);
        const char *colon = line.findChar(':');
        if (!colon)
            continue;
        numLines++;
        if (log.m_verbose)
            log.logDataSb("keyAttrLine", line);
        orvane::StringBuffer name, value;
        name.appendBytes(line.getString(), (uint32_t)(colon - line.getString()));
        value.append(colon + 1);
        name.trimWhitespace();
        value.trimWhitespace();
        if (name.equals("X509v3 Key Usage")) {
            if (value.length() > 2)
                continue;
            uint32_t bitCount = (value.length() / 2) * 8;
            if (bitCount < 8)
                bitCount = 8;
            value.removeChar(' ');
            xmlItems.append("<sequence><oid>2.5.29.15</oid><set><bits n=\"");
            xmlItems.appendUint(bitCount);
            xmlItems.append("\">");
            xmlItems.appendSb(value);
            xmlItems.append("</bits></set></sequence>");
        } else {
            log.logError("Unrecognized PEM key attribute");
            log.logDataSb("keyAttrName", name);
        }
    }
    orvane::StringBuffer xml;
    xml.append("<contextSpecific tag=\"0\" constructed=\"1\">");
    xml.appendSb(xmlItems);
    xml.append("</contextSpecific>");
    if (log.m_verbose)
        log.logDataSb("keyAttributesXml", xml);
    if (numLines > 0)
        keyAttributes.setSb(xml);
    return true;
}

bool _ovKeyBase::appendKeyAttributesAsn(Asn1 &parent, LogBase &log)
{
    if (keyAttributes.length() == 0)
        return true;
    ClsXml *xml = loadAttributes(keyAttributes, log);
    if (!xml)
        return false;
    Asn1 *node = Asn1::xmlToAsn(*xml, log);
    xml->decRefCount();
    if (!node)
        return false;
    if (!parent.appendPart(node)) {
        node->decRefCount();
        return false;
    }
    return true;
}
