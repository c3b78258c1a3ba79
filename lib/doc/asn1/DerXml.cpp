// DER in XML form: the writer (AsnItem trees to the small element vocabulary) and the reader
// (XML elements to Asn1 nodes, then DER). Both bound the nesting depth.
#include "doc/asn1/DerXml.h"

#include <cstring>

#include "doc/asn1/Asn1.h"
#include "doc/asn1/AsnItem.h"
#include "doc/asn1/Oid.h"
#include "doc/xml/ClsXml.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/UnicodeTransform.h"

namespace {

constexpr uint32_t kExternalThreshold = 256;
constexpr uint32_t kOctetsLine = 512;
constexpr uint32_t kTaggedLine = 80;
constexpr int kCodePageUtf8 = 65001;
constexpr int kCodePageT61 = 20261;
constexpr const char *kNegativeAttr = " negative=\"1\"";

void appendEscaped(orvane::StringBuffer &out, const unsigned char *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        switch (p[i]) {
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '&': out.append("&amp;"); break;
        default: out.appendChar(static_cast<char>(p[i]));
        }
    }
}

// Standard base64 in lines of `line` characters joined by CR LF, no break at the end.
bool appendBase64Lines(orvane::StringBuffer &out, const unsigned char *p, uint32_t n, uint32_t line)
{
    orvane::StringBuffer b64;
    if (!ContentCoding::encodeBase64(p, n, b64))
        return false;
    const char *s = b64.getString();
    for (uint32_t i = 0; i < b64.length(); i += line) {
        if (i)
            out.append("\r\n");
        out.appendN(s + i, std::min(line, b64.length() - i));
    }
    return true;
}

void appendHexUpper(orvane::StringBuffer &out, const unsigned char *p, uint32_t n)
{
    static const char *d = "0123456789ABCDEF";
    for (uint32_t i = 0; i < n; i++)
        out.appendTwoChars(d[p[i] >> 4], d[p[i] & 15]);
}

// "<name attrs>text</name>", or "<name attrs />" without text.
void element(orvane::StringBuffer &out, const char *name, const char *attrs, const orvane::StringBuffer &text)
{
    out.appendChar('<');
    out.append(name);
    out.append(attrs);
    if (text.length() == 0) {
        out.append(" />");
        return;
    }
    out.appendChar('>');
    out.appendSb(text);
    out.append("</");
    out.append(name);
    out.appendChar('>');
}

// Whether text written as element content reads back as the same bytes: the reader trims blanks
// at both ends, stops at a NUL and keeps no control characters; bytes of 0x80 and above pass only
// where the element is read as UTF-8.
bool readsBackAsText(const unsigned char *p, uint32_t n, bool allow8bit)
{
    if (n && (p[0] == ' ' || p[n - 1] == ' '))
        return false;
    for (uint32_t i = 0; i < n; i++)
        if (p[i] < 0x20 || p[i] == 0x7F || (p[i] >= 0x80 && !allow8bit))
            return false;
    return true;
}

// Moves or copies bytes to a new external buffer; returns its index, -1 on failure.
int toExternal(ExtPtrArray &externals, DataBuffer &bytes, bool move)
{
    DataBuffer *db = DataBuffer::createNewObject();
    if (!db)
        return -1;
    if (move)
        db->takeBuffer(bytes);
    else
        db->appendBuffer(bytes);
    if (!externals.appendObject(db)) {
        delete db;
        return -1;
    }
    return externals.getSize() - 1;
}

}  // namespace

bool AsnItem::toXml(orvane::StringBuffer &out, ExtPtrArray *externals, bool move)
{
    return toXmlAt(out, externals, move, 0);
}

bool AsnItem::toXmlAt(orvane::StringBuffer &out, ExtPtrArray *externals, bool move, int depth)
{
    if (depth > kAsnMaxDepth)
        return false;
    orvane::StringBuffer text;
    if (m_class == 0 && m_constructed && (m_tag == kAsnTagSequence || m_tag == kAsnTagSet)) {
        const char *name = m_tag == kAsnTagSequence ? "sequence" : "set";
        for (int i = 0; i < numSubItems(); i++)
            if (!getSubItem(i)->toXmlAt(text, externals, move, depth + 1))
                return false;
        element(out, name, "", text);
        return true;
    }
    // Content that an element of its own would not give back unchanged (a negative INTEGER, text
    // the XML reader would cut or convert) is written in the tagged form, which keeps the bytes.
    DataBuffer raw;
    bool tagged = false;
    if (m_class == 0 && !m_constructed) {
        switch (m_tag) {
        case kAsnTagBoolean: {
            const int b = m_bytes.getSize() ? m_bytes.byteAt(0) : (m_bool ? 0xFF : 0x00);
            if (b != 0x00 && b != 0xFF) {
                tagged = true;
                raw.appendBuffer(m_bytes);
                break;
            }
            out.append(m_bool ? "<bool>1</bool>" : "<bool>0</bool>");
            return true;
        }
        case kAsnTagInteger:
            if (m_bytes.getSize())
                appendHexUpper(text, m_bytes.getData(), m_bytes.getSize());
            else
                text.append("00");
            // The reader takes hex as a magnitude; a negative number says it is two's complement.
            element(out, "int", m_bytes.getSize() && (m_bytes.byteAt(0) & 0x80) ? kNegativeAttr : "", text);
            return true;
        case kAsnTagBitString: {
            uint32_t bits = m_bytes.getSize();
            for (uint32_t i = 0; i < (bits + 7) / 8; i++) {
                unsigned char b = 0;
                for (uint32_t j = 0; j < 8 && i * 8 + j < bits; j++)
                    if (m_bytes.byteAt(i * 8 + j))
                        b |= static_cast<unsigned char>(0x80 >> j);
                appendHexUpper(text, &b, 1);
            }
            orvane::StringBuffer attrs;
            attrs.append(" n=\"");
            attrs.appendUint(bits);
            attrs.append("\"");
            element(out, "bits", attrs.getString(), text);
            return true;
        }
        case kAsnTagOctetString:
            if (externals && m_bytes.getSize() > kExternalThreshold) {
                int index = toExternal(*externals, m_bytes, move);
                if (index < 0)
                    return false;
                text.appendInt(index);
                element(out, "octets", m_fromConstructed ? " src=\"ext\" fromConstructed=\"1\"" : " src=\"ext\"", text);
                return true;
            }
            appendBase64Lines(text, m_bytes.getData(), m_bytes.getSize(), kOctetsLine);
            element(out, "octets", "", text);
            return true;
        case kAsnTagNull: out.append("<null />"); return true;
        case kAsnTagOid:
        case kAsnTagRelativeOid:
            // An OID longer than its text form can be read back as goes in the tagged form.
            if (m_tag == kAsnTagOid && m_bytes.getSize() > kMaxOidTextContent) {
                tagged = true;
                raw.appendBuffer(m_bytes);
                break;
            }
            getOidStr(text);
            element(out, m_tag == kAsnTagOid ? "oid" : "relativeOid", "", text);
            return true;
        case kAsnTagUtf8String: {
            // Decoded items carry their bytes; items built in memory only their units.
            if (m_bytes.getSize())
                raw.appendBuffer(m_bytes);
            else
                utf16UnitsToUtf8(m_units.data(), m_units.size(), raw);
            if (!readsBackAsText(raw.getData(), raw.getSize(), true)) {
                tagged = true;
                break;
            }
            appendEscaped(text, raw.getData(), raw.getSize());
            element(out, "utf8", "", text);
            return true;
        }
        case kAsnTagPrintableString:
        case kAsnTagIa5String:
            if (!readsBackAsText(m_bytes.getData(), m_bytes.getSize(), false)) {
                tagged = true;
                raw.appendBuffer(m_bytes);
                break;
            }
            appendEscaped(text, m_bytes.getData(), m_bytes.getSize());
            element(out, m_tag == kAsnTagIa5String ? "ia5" : "printable", "", text);
            return true;
        case kAsnTagT61String: {
            DataBuffer utf8, back;
            EncodingConvert conv;
            LogNull log;
            conv.convertFromAnsi(kCodePageUtf8, m_bytes.getData(), m_bytes.getSize(), utf8, log);
            conv.EncConvert(kCodePageUtf8, kCodePageT61, utf8.getData(), utf8.getSize(), back, log);
            if (!back.equals(m_bytes) || !readsBackAsText(utf8.getData(), utf8.getSize(), true)) {
                tagged = true;
                raw.appendBuffer(m_bytes);
                break;
            }
            appendEscaped(text, utf8.getData(), utf8.getSize());
            element(out, "t61", "", text);
            return true;
        }
        case kAsnTagUtcTime:
            // Four characters or fewer read back as the current time.
            if (m_bytes.getSize() <= 4 || !readsBackAsText(m_bytes.getData(), m_bytes.getSize(), false)) {
                tagged = true;
                raw.appendBuffer(m_bytes);
                break;
            }
            appendEscaped(text, m_bytes.getData(), m_bytes.getSize());
            element(out, "utctime", "", text);
            return true;
        default: break;
        }
    }
    const DataBuffer &content = tagged ? raw : m_bytes;
    // Tagged form: every other class and universal tag.
    static const char *classNames[] = {"universal", "application", "contextSpecific", "private"};
    orvane::StringBuffer attrs;
    attrs.append(" tag=\"");
    attrs.appendInt(m_tag);
    attrs.append(m_constructed ? "\" constructed=\"1\"" : "\" constructed=\"0\"");
    if (m_constructed) {
        for (int i = 0; i < numSubItems(); i++)
            if (!getSubItem(i)->toXmlAt(text, externals, move, depth + 1))
                return false;
    } else if (externals && content.getSize() > kExternalThreshold) {
        int index = toExternal(*externals, tagged ? raw : m_bytes, move);
        if (index < 0)
            return false;
        attrs.append(" src=\"ext\"");
        text.appendInt(index);
    } else {
        appendBase64Lines(text, content.getData(), content.getSize(), kTaggedLine);
    }
    element(out, classNames[m_class & 3], attrs.getString(), text);
    return true;
}

bool der_to_xml(const DataBuffer &der, bool failOnBadHeader, bool stopAfterFirst, orvane::StringBuffer &out,
                ExtPtrArray *externals, LogBase &log)
{
    LogContextExitor ctx(log, "der_to_xml");
    out.clear();
    out.ensureRoom(2 * der.getSize() + 16);
    if (der.getSize() == 0) {
        log.logError("Failed to decode DER -- number of bytes in DER is zero.");
        return false;
    }
    bool abort = false, malformed = false;
    uint32_t consumed = 0;
    ExtPtrArray *items = decodeAsnList(der.getData(), der.getSize(), failOnBadHeader, 1, stopAfterFirst, abort,
                                       consumed, log, &malformed);
    if (!items)
        return false;
    // A list that stopped at a refused element would make XML that silently lacks the rest.
    if (malformed) {
        log.logError("DER is not valid ASN.1; it is not converted in part.");
        delete items;
        return false;
    }
    bool ok = true;
    int n = items->getSize();
    if (n == 0) {
        log.logError("DER contains no ASN.1 nodes.");
        ok = false;
    } else if (n == 1) {
        ok = static_cast<AsnItem *>(items->elementAt(0))->toXml(out, externals, true);
    } else {
        out.append("<sequence>");
        for (int i = 0; ok && i < n; i++)
            ok = static_cast<AsnItem *>(items->elementAt(i))->toXml(out, externals, true);
        out.append("</sequence>");
    }
    if (!ok && n)
        log.logError(kAsnTooDeepMessage);
    delete items;
    return ok;
}

// ---- Reader ----

namespace {

// Text element content with the 7-bit rules of the string types.
void restrictedText(ClsXml &xml, uint32_t tag, DataBuffer &out)
{
    orvane::StringBuffer text;
    xml.appendContentTo(text);
    DataBuffer raw;
    raw.append(text.getString(), text.length());
    if (!raw.is7bit(raw.getSize())) {
        EncodingConvert conv;
        LogNull log;
        DataBuffer ansi;
        conv.convertToAnsi(kCodePageUtf8, raw.getData(), raw.getSize(), ansi, log);
        raw.clear();
        raw.appendBuffer(ansi);
        if (tag != kAsnTagNumericString)
            raw.dropNonAscii();
    }
    if (tag == kAsnTagNumericString) {
        for (uint32_t i = 0; i < raw.getSize(); i++) {
            unsigned char c = raw.byteAt(i);
            if ((c >= '0' && c <= '9') || c == ' ')
                out.appendByte(c);
        }
        return;
    }
    out.appendBuffer(raw);
}

}  // namespace

struct XmlToAsn {
    LogBase &log;
    bool tooDeep = false;

    Asn1 *convert(ClsXml &xml, int depth);
    bool children(ClsXml &xml, Asn1 &node, int depth);
};

bool XmlToAsn::children(ClsXml &xml, Asn1 &node, int depth)
{
    int n = xml.numChildren();
    for (int i = 0; i < n; i++) {
        ClsXml *child = xml.GetChild(i);
        if (!child)
            continue;
        Asn1 *c = convert(*child, depth + 1);
        child->decRefCount();
        if (tooDeep) {
            if (c)
                c->decRefCount();
            return false;
        }
        if (c && !node.appendPart(c))
            c->decRefCount();
    }
    return true;
}

Asn1 *XmlToAsn::convert(ClsXml &xml, int depth)
{
    if (depth > kAsnMaxDepth) {
        if (!tooDeep)
            log.logError(kAsnTooDeepMessage);
        tooDeep = true;
        return nullptr;
    }
    return Asn1::xmlToAsnAt(xml, depth, *this);
}

Asn1 *Asn1::xmlToAsn(ClsXml &xml, LogBase &log)
{
    XmlToAsn conv{log};
    Asn1 *a = conv.convert(xml, 0);
    if (conv.tooDeep && a) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1 *Asn1::xmlToAsnAt(ClsXml &xml, int depth, XmlToAsn &conv)
{
    const char *content = xml.getContentPtr();
    if (!content)
        content = "";
    auto primitive = [](uint32_t tag, const DataBuffer &bytes) {
        Asn1 *a = newAsn();
        if (a) {
            a->m_tag = tag;
            if (!a->setContent(bytes.getData(), bytes.getSize())) {
                a->decRefCount();
                return static_cast<Asn1 *>(nullptr);
            }
        }
        return a;
    };
    auto withChildren = [&](Asn1 *a) -> Asn1 * {
        if (a && !conv.children(xml, *a, depth)) {
            a->decRefCount();
            return nullptr;
        }
        return a;
    };
    DataBuffer bytes;
    bytes.m_secure = 1;

    if (xml.tagEquals("sequence"))
        return withChildren(newSequence());
    if (xml.tagEquals("set"))
        return withChildren(newSet());
    if (xml.tagEquals("null"))
        return newNull();
    if (xml.tagEquals("bool")) {
        bytes.appendByte(xml.getContentInt() != 0 ? 0xFF : 0x00);
        return primitive(kAsnTagBoolean, bytes);
    }
    if (xml.tagEquals("int")) {
        orvane::StringBuffer::hexDecodeToDb(content, static_cast<uint32_t>(std::strlen(content)), bytes);
        if (!bytes.getSize())
            return nullptr;
        // Written for a negative number: the bytes are its two's complement, taken as they are.
        if (xml.hasAttrWithValue("negative", "1"))
            return primitive(kAsnTagInteger, bytes);
        return newUnsignedInteger(bytes.getData(), bytes.getSize());
    }
    if (xml.tagEquals("bits")) {
        orvane::StringBuffer n;
        if (!xml.getAttrValue("n", n)) {
            conv.log.logError(
                "XML is missing the 'n' attribute that specifies the number of bits in an ASN.1 bitstring.");
            return nullptr;
        }
        DataBuffer packed;
        orvane::StringBuffer::hexDecodeToDb(content, static_cast<uint32_t>(std::strlen(content)), packed);
        if (packed.getSize() == 0)
            return primitive(kAsnTagBitString, bytes);
        int64_t unused = 8 * static_cast<int64_t>(packed.getSize()) - xml.getAttrValueInt("n");
        // An n that does not fit the bytes has no BIT STRING: refused.
        if (unused < 0 || unused > 7) {
            conv.log.logError("The 'n' attribute of a bits element does not fit its bytes.");
            return nullptr;
        }
        bytes.appendByte(static_cast<unsigned char>(unused));
        bytes.appendBuffer(packed);
        return primitive(kAsnTagBitString, bytes);
    }
    if (xml.tagEquals("octets")) {
        bytes.appendEncoded(content, "base64");
        return primitive(kAsnTagOctetString, bytes);
    }
    if (xml.tagEquals("oid"))
        return newOid(content);
    if (xml.tagEquals("relativeOid")) {
        // Every arc is one subidentifier.
        if (!oidTextToContent(content, true, bytes))
            return nullptr;
        return primitive(kAsnTagRelativeOid, bytes);
    }
    if (xml.tagEquals("utf8")) {
        orvane::StringBuffer text;
        xml.appendContentTo(text);
        bytes.append(text.getString(), text.length());
        return primitive(kAsnTagUtf8String, bytes);
    }
    struct {
        const char *name;
        uint32_t tag;
    } restricted[] = {{"printable", kAsnTagPrintableString},
                      {"ia5", kAsnTagIa5String},
                      {"visible", kAsnTagVisibleString},
                      {"numeric", kAsnTagNumericString}};
    for (auto &r : restricted)
        if (xml.tagEquals(r.name)) {
            restrictedText(xml, r.tag, bytes);
            return primitive(r.tag, bytes);
        }
    if (xml.tagEquals("t61")) {
        orvane::StringBuffer text;
        xml.appendContentTo(text);
        EncodingConvert enc;
        LogNull quiet;
        enc.EncConvert(kCodePageUtf8, kCodePageT61, reinterpret_cast<const unsigned char *>(text.getString()),
                       text.length(), bytes, quiet);
        return primitive(kAsnTagT61String, bytes);
    }
    if (xml.tagEquals("utctime")) {
        orvane::StringBuffer text;
        xml.appendContentTo(text);
        if (text.length() <= 4)
            return newUtcTimeNow();
        bytes.append(text.getString(), text.length());
        return primitive(kAsnTagUtcTime, bytes);
    }
    // Tagged forms. The application and private classes and a constructed "universal" are
    // read as the writer writes them, so every written document reads back.
    struct {
        const char *name;
        Asn1Class cls;
    } tagged[] = {{"contextSpecific", Asn1Class::ContextSpecific},
                  {"universal", Asn1Class::Universal},
                  {"application", Asn1Class::Application},
                  {"private", Asn1Class::Private}};
    for (auto &t : tagged) {
        if (!xml.tagEquals(t.name))
            continue;
        uint32_t tag = static_cast<uint32_t>(xml.getAttrValueInt("tag"));
        if (xml.hasAttrWithValue("constructed", "1")) {
            Asn1 *a = newSequence();
            if (a) {
                a->m_class = static_cast<uint8_t>(t.cls);
                a->m_tag = tag;
            }
            return withChildren(a);
        }
        bytes.appendEncoded(content, "base64");
        Asn1 *a = primitive(tag, bytes);
        if (a)
            a->m_class = static_cast<uint8_t>(t.cls);
        return a;
    }
    return nullptr;
}

bool xml_to_der(ClsXml &xml, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "xml_to_der");
    out.clear();
    if (xml.documentCutShort()) {
        log.logError("The XML ends before its root element is closed.");
        log.logError("Failed to convert XML to DER.");
        return false;
    }
    Asn1 *a = Asn1::xmlToAsn(xml, log);
    if (!a) {
        log.logError("Failed to convert XML to DER.");
        return false;
    }
    bool ok = a->encodeToDer(out, false, log);
    a->decRefCount();
    return ok;
}

void logDerAsXml(const DataBuffer &der, LogBase &log)
{
    orvane::StringBuffer text;
    if (!der_to_xml(der, true, false, text, nullptr, log))
        return;
    ClsXml *xml = ClsXml::createNew();
    if (!xml)
        return;
    xml->setEmitXmlDecl(false);
    if (xml->loadXml(text, true, log)) {
        orvane::StringBuffer pretty;
        xml->getXmlSb(false, pretty);
        log.logData("der_xml", pretty.getString());
    }
    xml->decRefCount();
}
