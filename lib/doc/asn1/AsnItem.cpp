// AsnItem: the item model, its BER list decoder (through a ByteCursor, depth bounded) and the
// DER writer that sorts SET OF elements.
#include "doc/asn1/AsnItem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "doc/asn1/AlgorithmIdentifier.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/Oid.h"
#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/mp_int.h"
#include "text/UnicodeTransform.h"

AsnItem::~AsnItem() { clear(); }

AsnItem *AsnItem::newAsnItem() { return new (std::nothrow) AsnItem(); }

void AsnItem::clear()
{
    delete m_children;
    m_children = nullptr;
    m_bytes.secureClear();
    m_arcs.clear();
    m_units.clear();
    m_bool = false;
    m_constructed = m_class = m_fromConstructed = 0;
    m_tag = 0;
    m_count = 0;
}

void AsnItem::initSequence()
{
    clear();
    m_constructed = 1;
    m_tag = kAsnTagSequence;
    m_children = ExtPtrArray::createNew();
    if (m_children)
        m_children->m_ownsObjects = true;
}

bool AsnItem::appendChild(AsnItem *child)
{
    if (!child)
        return false;
    if (!m_constructed || !m_children || !m_children->appendObject(child)) {
        delete child;
        return false;
    }
    return true;
}

bool AsnItem::appendItem(AsnItem *child)
{
    if (!m_constructed || !m_children)
        return false;
    return m_children->appendObject(child);
}

bool AsnItem::appendNull()
{
    if (!m_constructed || !m_children)
        return false;
    AsnItem *n = newAsnItem();
    if (!n)
        return false;
    n->m_tag = kAsnTagNull;
    return appendChild(n);
}

bool AsnItem::appendOctets(const unsigned char *bytes, uint32_t n)
{
    if (!m_constructed || !m_children)
        return false;
    AsnItem *o = newAsnItem();
    if (!o)
        return false;
    o->setOctets(bytes, n);
    return appendChild(o);
}

bool AsnItem::appendOid(const Oid &oid)
{
    if (!m_constructed || !m_children || oid.numArcs() == 0)
        return false;
    AsnItem *o = newAsnItem();
    if (!o)
        return false;
    o->m_tag = kAsnTagOid;
    o->m_arcs.assign(oid.arcs(), oid.arcs() + oid.numArcs());
    o->m_count = static_cast<uint32_t>(oid.numArcs());
    return appendChild(o);
}

static bool appendMpInt(AsnItem &seq, const mp_int &v, bool padSign, LogBase &log)
{
    if (!seq.isConstructed())
        return false;
    bool ok = true;
    if (v.isNegative()) {
        log.logInfo("AsnItem: Appending negative number.");
        ok = false;
    }
    DataBuffer bytes;
    bytes.m_secure = 1;
    v.toUnsignedBytes(bytes);
    if (padSign && bytes.getSize() && (bytes.byteAt(0) & 0x80))
        bytes.prepend("\0", 1);
    AsnItem *i = AsnItem::newAsnItem();
    if (!i)
        return false;
    i->setIntegerBytes(bytes.getData(), bytes.getSize());
    return seq.appendItem(i) ? ok : (delete i, false);
}

bool AsnItem::appendUnsignedIntRaw(const mp_int &v, LogBase &log)
{
    if (!m_constructed || !m_children)
        return false;
    return appendMpInt(*this, v, false, log);
}

bool AsnItem::appendUnsignedInt(const mp_int &v, LogBase &log)
{
    if (!m_constructed || !m_children)
        return false;
    return appendMpInt(*this, v, true, log);
}

void AsnItem::setIntegerBytes(const unsigned char *bytes, uint32_t n)
{
    clear();
    m_tag = kAsnTagInteger;
    if (n && bytes && m_bytes.append(bytes, n))
        m_count = n;
}

void AsnItem::setOctets(const unsigned char *bytes, uint32_t n)
{
    if (!bytes && n > 0)
        return;
    clear();
    m_tag = kAsnTagOctetString;
    if (n && m_bytes.append(bytes, n))
        m_count = n;
}

AsnItem *AsnItem::getSubItem(int i) const
{
    return (m_constructed && m_children) ? static_cast<AsnItem *>(m_children->elementAt(i)) : nullptr;
}

int AsnItem::numSubItems() const { return m_children ? m_children->getSize() : 0; }

bool AsnItem::getMpInt(mp_int &out) const
{
    if (m_count == 0 || m_bytes.getSize() == 0) {
        out.zero();
        return true;
    }
    out.loadUnsignedBytes(m_bytes.getData(), m_bytes.getSize());
    return true;
}

void AsnItem::getOidStr(orvane::StringBuffer &out) const
{
    if (m_tag != kAsnTagOid && m_tag != kAsnTagRelativeOid) {
        out.append("NOT AN OID");
        return;
    }
    if (m_bytes.getSize() && oidContentToText(m_bytes.getData(), m_bytes.getSize(), m_tag == kAsnTagRelativeOid, out))
        return;
    for (size_t i = 0; i < m_arcs.size(); i++) {
        if (i)
            out.appendChar('.');
        out.appendUint(m_arcs[i]);
    }
}

// ---- Decoder ----

bool readBerTagLength(ByteCursor &cur, uint8_t first, BerTagLength &out, const char *longLengthMessage, LogBase &log)
{
    out = BerTagLength();
    out.tag = first & 0x1F;
    if (out.tag == 31) {
        if (cur.empty()) {
            log.logError("premature end of BER encoding (A)");
            return false;
        }
        out.tag = 0;
        for (int i = 0;; i++) {
            uint8_t t;
            if (!cur.u8(t)) {
                log.logError("premature end of BER encoding (B)");
                return false;
            }
            out.tag = (out.tag << 7) | (t & 0x7F);
            if (!(t & 0x80))
                break;
            if (i == 3) {
                log.logError("cannot parse BER tag > 4 octets");
                return false;
            }
        }
    }
    uint8_t L;
    if (!cur.u8(L)) {
        log.logError("premature end of BER encoding (C)");
        return false;
    }
    if (L == 0x80) {
        out.indefinite = true;
    } else if (L < 0x80) {
        out.length = L;
    } else {
        uint32_t k = L & 0x7F;
        if (k > 4) {
            log.logError(longLengthMessage);
            log.logError("This error typically occurs when trying to decode data that is not ASN.1");
            log.logError("A common cause is when decrypting ASN.1 data with an invalid password,");
            log.logError("which results in garbage data. An attempt is made to decode the garbage bytes");
            log.logError("as ASN.1, and this error occurs...");
            return false;
        }
        for (uint32_t i = 0; i < k; i++) {
            uint8_t lb;
            if (!cur.u8(lb)) {
                log.logError("premature end of BER encoding (D)");
                return false;
            }
            out.length = (out.length << 8) | lb;
        }
        out.longForm = true;
    }
    return true;
}

bool parseAsnHeader(const unsigned char *bytes, uint32_t n, AsnHeader &h, uint32_t &counter, LogBase &log)
{
    LogContextExitor ctx(log, "parseAsnHeader", log.m_asnDetail);
    h = AsnHeader();
    if (!bytes || n == 0) {
        log.logError("nothing to parse.");
        return false;
    }
    ByteCursor cur(bytes, n);
    uint8_t b = 0;
    (void)cur.u8(b);
    counter++;
    if (b == 0) {
        uint8_t second;
        if (!cur.u8(second)) {
            log.logError("premature end of ASN encoding (A)");
            return false;
        }
        counter++;
        if (second != 0) {
            log.logError("Error in BER encoding: tag is zero but length is not.");
            return false;
        }
        h.endOfContents = true;
        h.headerLen = 2;
        if (log.m_asnDetail)
            log.logInfo("end-of-contents marker.");
        return true;
    }
    h.tagClass = b >> 6;
    h.constructed = (b & 0x20) != 0;
    BerTagLength tl;
    const size_t before = cur.remaining();
    const bool ok =
        readBerTagLength(cur, b, tl, "ASN.1 length should not be more than 4 bytes in definite long-form.", log);
    counter += static_cast<uint32_t>(before - cur.remaining());
    if (!ok)
        return false;
    h.tag = tl.tag;
    h.dataLen = tl.length;
    h.indefinite = tl.indefinite;
    h.headerLen = static_cast<uint32_t>(n - cur.remaining());
    if (cur.empty() && h.dataLen != 0) {
        log.logError("premature end of BER encoding (E)");
        return false;
    }
    if (log.m_asnDetail) {
        log.logHex("id", bytes, 1);
        log.logDataInt("class", h.tagClass);
        log.logInfo(h.constructed ? "constructed" : "primitive");
        log.logDataUint32("tag", h.tag);
        log.logDataUint32("dataLen", h.dataLen);
    }
    return true;
}

// UTF-8 to UTF-16 units. Characters beyond the 16-bit range become surrogate pairs so the
// text survives a write back.
static bool utf8ToUnits(const unsigned char *p, uint32_t n, std::vector<char16_t> &out, LogBase &log)
{
    if (!p && n) {
        log.logError("input utf-8 string is null");
        return false;
    }
    ByteCursor cur(p, n);
    while (!cur.empty()) {
        uint8_t lead = 0;
        (void)cur.u8(lead);
        int ones = 0;
        while (ones < 8 && (lead & (0x80 >> ones)))
            ones++;
        if (ones > 4) {
            log.logError("invalid count");
            return false;
        }
        int follow = ones >= 2 ? ones - 1 : ones;  // a lone 10xxxxxx lead takes one byte
        if (cur.remaining() < static_cast<size_t>(follow)) {
            log.logError("invalid count");
            return false;
        }
        uint32_t v = lead & (0xFF >> (ones + 1));
        for (int i = 0; i < follow; i++) {
            uint8_t c = 0;
            (void)cur.u8(c);
            if ((c & 0xC0) != 0x80) {
                log.logError("invalid input byte value");
                return false;
            }
            v = (v << 6) | (c & 0x3F);
        }
        if (v >= 0x10000 && v <= 0x10FFFF) {
            v -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(v & 0xFFFF));
        }
    }
    return true;
}

struct AsnListDecoder {
    LogBase &log;
    // Set when any part of the input was refused or left undecoded, so that a caller that needs
    // the whole input (DER to XML) can tell a partial list from a complete one.
    bool malformed = false;
    // Whether the last list decoded ended at an end-of-contents marker.
    bool endedByEoc = false;

    ExtPtrArray *decode(const unsigned char *bytes, uint32_t n, bool failOnBadHeader, int depth, bool stopAfterFirst,
                        bool &abort, uint32_t &consumed);
    // Fills a primitive universal item; false when the content is refused (message logged).
    bool primitiveUniversal(AsnItem &item, uint32_t tag, const unsigned char *p, uint32_t len);
    bool fillPrimitive(AsnItem &item, uint32_t tag, const unsigned char *p, uint32_t len);
};

// The ASN.1 debug lines of one primitive universal item.
static void debugPrimitive(LogBase &log, uint32_t tag, const unsigned char *p, uint32_t len, const AsnItem &item)
{
    static const struct {
        uint32_t tag;
        const char *name;
    } names[] = {{kAsnTagBoolean, "Boolean"},         {kAsnTagInteger, "Integer"},
                 {kAsnTagBitString, "Bit String"},    {kAsnTagNull, "Null"},
                 {kAsnTagUtf8String, "UTF-8 String"}, {kAsnTagPrintableString, "Printable String"},
                 {kAsnTagT61String, "T61 String"},    {kAsnTagIa5String, "IA5 String"},
                 {kAsnTagUtcTime, "UTC String"}};
    if (tag == kAsnTagOid || tag == kAsnTagRelativeOid) {
        orvane::StringBuffer text, name;
        item.getOidStr(text);
        oidDisplayName(text.getString(), name);
        if (name.length()) {
            text.append(" (");
            text.appendSb(name);
            text.append(")");
        }
        log.logData(tag == kAsnTagOid ? "Oid" : "RelativeOid", text.getString());
        return;
    }
    if (tag == kAsnTagOctetString) {
        log.logDataUint32("OctetString", len);
        log.logQpBracketed("qp_string", p, std::min<uint32_t>(len, 80));
        return;
    }
    const char *name = nullptr;
    for (auto &n : names)
        if (n.tag == tag)
            name = n.name;
    if (!name) {
        log.logInfo("Primitive Universal");
        log.logDataUint32("tag", tag);
        log.logDataUint32("numBytes", len);
        return;
    }
    log.logInfo(name);
    if (tag == kAsnTagInteger)
        log.logHex("intBytes", p, len);
    log.logQpBracketed("qp_string", p, tag == kAsnTagUtf8String ? std::min<uint32_t>(len, 80) : len);
}

bool AsnListDecoder::primitiveUniversal(AsnItem &item, uint32_t tag, const unsigned char *p, uint32_t len)
{
    bool ok = fillPrimitive(item, tag, p, len);
    if (ok && log.m_asnDetail)
        debugPrimitive(log, tag, p, len, item);
    return ok;
}

bool AsnListDecoder::fillPrimitive(AsnItem &item, uint32_t tag, const unsigned char *p, uint32_t len)
{
    item.m_tag = static_cast<int32_t>(tag);
    switch (tag) {
    case kAsnTagBoolean:
        if (len != 1) {
            log.logError("Invalid ASN.1 - cannot decode boolean.");
            return false;
        }
        item.m_bool = p[0] == 0xFF;
        return item.m_bytes.append(p, 1);  // the byte as read, for a lossless XML form
    case kAsnTagInteger:
        if (len == 0) {
            log.logError("Invalid ASN.1 - cannot decode integer.");
            return false;
        }
        break;
    case kAsnTagBitString: {
        // An unused-bits count above 7 is no BIT STRING (masking it would read other bits).
        const DerBitStringForm form = derBitStringForm({p, len});
        int64_t bits = len ? 8 * static_cast<int64_t>(len) - p[0] - 8 : 0;
        if (form == DerBitStringForm::NoCount || form == DerBitStringForm::BadCount || bits <= 0) {
            log.logError("Invalid ASN.1 - cannot decode bit string.");
            return false;
        }
        for (int64_t j = 0; j < bits; j++)
            item.m_bytes.appendByte((p[1 + j / 8] >> (7 - j % 8)) & 1);
        item.m_count = static_cast<uint32_t>(bits);
        return true;
    }
    case kAsnTagNull: return true;
    case kAsnTagOid:
    case kAsnTagRelativeOid: {
        // The content is kept as read, so arcs of any size keep their exact text and encoding;
        // the 32-bit arcs are there only when every arc fits.
        const bool relative = tag == kAsnTagRelativeOid;
        if (checkOidContent(p, len) != OidContentStatus::Ok || !item.m_bytes.append(p, len)) {
            log.logError(relative ? "Invalid ASN.1 - cannot decode Relative OID."
                                  : "Invalid ASN.1 - cannot decode OID.");
            return false;
        }
        oidContentToArcs(p, len, relative, item.m_arcs);
        uint32_t arcs = relative ? 0 : 1;
        for (uint32_t i = 0; i < len; i++)
            arcs += (p[i] & 0x80) ? 0 : 1;
        item.m_count = arcs;
        return true;
    }
    case kAsnTagUtf8String:
        if (len == 0)
            return true;
        if (!utf8ToUnits(p, len, item.m_units, log)) {
            log.logError("Invalid ASN.1 - cannot decode UTF-8 string.");
            return false;
        }
        item.m_count = static_cast<uint32_t>(item.m_units.size());
        return item.m_bytes.append(p, len);  // the bytes as read, for a lossless XML form
    default: break;
    }
    if (len && !item.m_bytes.append(p, len))
        return false;
    item.m_count = len;
    return true;
}

ExtPtrArray *AsnListDecoder::decode(const unsigned char *bytes, uint32_t n, bool failOnBadHeader, int depth,
                                    bool stopAfterFirst, bool &abort, uint32_t &consumed)
{
    consumed = 0;
    // Nested lists overwrite the flag; this list's own ending is what its caller reads.
    bool eoc = false;
    struct SetOnExit {
        bool &dst, &src;
        ~SetOnExit() { dst = src; }
    } onExit{endedByEoc, eoc};
    if (!bytes || n == 0)
        return nullptr;
    if (depth > kAsnMaxDepth) {
        log.logError(kAsnTooDeepMessage);
        return nullptr;
    }
    ExtPtrArray *list = ExtPtrArray::createNew();
    if (!list)
        return nullptr;
    list->m_ownsObjects = true;
    ByteCursor cur(bytes, n);
    while (!cur.empty()) {
        AsnHeader h;
        uint32_t counter = 0;
        bool headerOk = parseAsnHeader(cur.data(), static_cast<uint32_t>(cur.remaining()), h, counter, log);
        if (headerOk && h.indefinite && !h.constructed) {
            log.logError("Invalid BER: primitive element with an indefinite length.");
            headerOk = false;
        }
        if (!headerOk) {
            malformed = true;
            log.logError("Failed to parse ASN.1 header.");
            if (failOnBadHeader) {
                delete list;
                return nullptr;
            }
            return list;
        }
        (void)cur.skip(h.headerLen);
        consumed += h.headerLen;
        if (h.endOfContents) {
            eoc = true;
            return list;
        }

        AsnItem *item = AsnItem::newAsnItem();
        if (!item) {
            delete list;
            return nullptr;
        }
        item->m_class = h.tagClass;
        if (h.constructed) {
            if (log.m_asnDetail)
                log.logInfo(h.tag == 16   ? "SEQUENCE"
                            : h.tag == 17 ? "SET"
                            : h.tag == 4  ? "Constructed Octet String"
                                          : "Tag=Constructed");
            uint32_t size = h.dataLen;
            if (h.indefinite) {
                size = static_cast<uint32_t>(cur.remaining());
                if (log.m_asnDetail)
                    log.logInfo("Indefinite length...");
            } else if (h.dataLen > cur.remaining()) {
                log.logError("ASN data length exceeds remaining number of bytes available.");
                log.logDataUint32("tag", h.tag);
                log.logDataInt("idClass", h.tagClass);
                log.logDataInt("bConstructed", 1);
                log.logDataUint32("headerLen", h.headerLen);
                log.logDataUint32("dataLen", h.dataLen);
                log.logDataUint32("inlen", static_cast<uint32_t>(cur.remaining()));
                abort = true;
                malformed = true;
                delete item;
                return list;
            }
            abort = false;
            ExtPtrArray *children = nullptr;
            uint32_t used = 0;
            if (size) {
                LogContextExitor ctx(log, "decodeAsnConstructed", log.m_asnDetail);
                children = decode(cur.data(), size, failOnBadHeader, depth + 1, false, abort, used);
                if (!children) {
                    log.logError("Failed to decode ASN.1 contructed.");
                    delete item;
                    delete list;
                    return nullptr;
                }
                if (abort) {
                    log.logInfo("Abort ASN.1 processing...");
                    log.logDataInt("recursiveDepth", depth);
                }
                if (h.indefinite ? !endedByEoc : used != size) {
                    if (h.indefinite)
                        log.logError("Invalid BER: indefinite length without an end-of-contents marker.");
                    malformed = true;
                }
            } else {
                if (h.indefinite) {
                    log.logError("Invalid BER: indefinite length without an end-of-contents marker.");
                    malformed = true;
                }
                children = ExtPtrArray::createNew();
                if (!children) {
                    delete item;
                    delete list;
                    return nullptr;
                }
                children->m_ownsObjects = true;
            }
            used = std::min<uint32_t>(used, static_cast<uint32_t>(cur.remaining()));
            (void)cur.skip(used);
            consumed += used;
            bool allOctets = h.tag == kAsnTagOctetString;
            for (int i = 0; allOctets && i < children->getSize(); i++) {
                auto *c = static_cast<AsnItem *>(children->elementAt(i));
                allOctets = c->m_tag == kAsnTagOctetString && !c->m_constructed;
            }
            item->m_tag = static_cast<int32_t>(h.tag);
            if (allOctets) {
                item->m_class = 0;
                item->m_fromConstructed = 1;
                for (int i = 0; i < children->getSize(); i++)
                    item->m_bytes.appendBuffer(static_cast<AsnItem *>(children->elementAt(i))->m_bytes);
                item->m_count = item->m_bytes.getSize();
                delete children;
            } else {
                item->m_constructed = 1;
                item->m_children = children;
            }
            list->appendObject(item);
            if (stopAfterFirst || abort)
                return list;
            continue;
        }

        uint32_t tag = h.tag;
        // Only the universal SEQUENCE and SET numbers are constructed by definition; 16 and 17 of
        // the other classes are ordinary tags.
        if (h.tagClass == 0 && (tag == 16 || tag == 17)) {
            log.logError("Found primitive SEQUENCE or SETOF in ASN.1!");
            tag = kAsnTagOctetString;
        }
        if (h.dataLen > cur.remaining()) {
            if (h.tagClass != 0) {
                log.logError("ASN.1 data length exceeds remaining number of bytes available.");
                log.logError("This is probably not ASN.1...");
            } else {
                log.logError("Data length exceeds remaining amount of ASN.1 data.");
                log.logError("This is probably not ASN.1..");
            }
            abort = true;
            malformed = true;
            delete item;
            return list;
        }
        const unsigned char *p = cur.data();
        bool ok;
        if (h.tagClass != 0) {
            item->m_tag = static_cast<int32_t>(tag);
            ok = h.dataLen == 0 || item->m_bytes.append(p, h.dataLen);
            item->m_count = h.dataLen;
        } else {
            ok = primitiveUniversal(*item, tag, p, h.dataLen);
        }
        if (!ok) {
            malformed = true;
            delete item;
            return list;
        }
        list->appendObject(item);
        (void)cur.skip(h.dataLen);
        consumed += h.dataLen;
    }
    return list;
}

ExtPtrArray *decodeAsnList(const unsigned char *bytes, uint32_t n, bool failOnBadHeader, int depth, bool stopAfterFirst,
                           bool &abort, uint32_t &consumed, LogBase &log, bool *malformed)
{
    AsnListDecoder dec{log};
    ExtPtrArray *list = dec.decode(bytes, n, failOnBadHeader, depth, stopAfterFirst, abort, consumed);
    if (malformed)
        *malformed = dec.malformed;
    return list;
}

AsnItem *decodeAsn(const unsigned char *bytes, uint32_t n, uint32_t &consumed, LogBase &log)
{
    LogContextExitor ctx(log, "decodeAsn", log.m_asnDetail);
    bool abort = false;
    ExtPtrArray *list = decodeAsnList(bytes, n, false, 1, true, abort, consumed, log);
    if (!list)
        return nullptr;
    AsnItem *first = list->getSize() ? static_cast<AsnItem *>(list->removeAt(0)) : nullptr;
    delete list;
    return first;
}

// ---- DER writer ----

// One subidentifier in base 128, high groups first with the continuation bit.
static void appendBase128(DataBuffer &out, uint64_t v)
{
    unsigned char tmp[10];
    int k = 0;
    do {
        tmp[k++] = static_cast<unsigned char>(v & 0x7F);
        v >>= 7;
    } while (v);
    while (k > 1)
        out.appendByte(tmp[--k] | 0x80);
    out.appendByte(tmp[0]);
}

bool oidArcsToContent(const uint32_t *arcs, size_t n, DataBuffer &out)
{
    if (n < 2 || arcs[0] > 3 || (arcs[0] < 2 && arcs[1] > 39))
        return false;
    appendBase128(out, static_cast<uint64_t>(arcs[0]) * 40 + arcs[1]);
    for (size_t i = 2; i < n; i++)
        appendBase128(out, arcs[i]);
    return out.getSize() < 65536;
}

static bool putIdentifier(DataBuffer &out, uint8_t cls, bool constructed, uint32_t tag)
{
    unsigned char id = static_cast<unsigned char>((cls << 6) | (constructed ? 0x20 : 0));
    if (tag <= 30)
        return out.appendByte(static_cast<unsigned char>(id | tag));
    out.appendByte(static_cast<unsigned char>(id | 0x1F));
    unsigned char tmp[5];
    int k = 0;
    do {
        tmp[k++] = static_cast<unsigned char>(tag & 0x7F);
        tag >>= 7;
    } while (tag);
    while (k > 1)
        out.appendByte(tmp[--k] | 0x80);
    return out.appendByte(tmp[0]);
}

static bool putLength(DataBuffer &out, uint32_t n)
{
    if (n < 128)
        return out.appendByte(static_cast<unsigned char>(n));
    if (n <= 0xFF)
        return out.appendTwoBytes(0x81, static_cast<unsigned char>(n));
    if (n <= 0xFFFF)
        return out.appendByte(0x82) && out.appendUint16BE(static_cast<uint16_t>(n));
    if (n <= 0xFFFFFF)
        return out.appendByte(0x83) && out.appendByte(static_cast<unsigned char>(n >> 16)) &&
               out.appendUint16BE(static_cast<uint16_t>(n));
    return false;  // beyond what the writer supports
}

int Der::compareEncodings(const DataBuffer &a, const DataBuffer &b)
{
    uint32_t na = a.getSize(), nb = b.getSize(), common = std::min(na, nb);
    for (uint32_t i = 0; i < common; i++)
        if (a.byteAt(i) != b.byteAt(i))
            return a.byteAt(i) < b.byteAt(i) ? -1 : 1;
    if (na == nb)
        return 0;
    const DataBuffer &longer = na > nb ? a : b;
    for (uint32_t i = common; i < longer.getSize(); i++)
        if (longer.byteAt(i) != 0)
            return na > nb ? 1 : -1;
    return 0;
}

int Der::qsortCompare(int, const void *a, const void *b)
{
    return compareEncodings(**static_cast<DataBuffer *const *>(a), **static_cast<DataBuffer *const *>(b));
}

bool AsnItem::encodeDer(DataBuffer &out) const { return encodeAt(out, 0); }

bool AsnItem::encodeAt(DataBuffer &out, int depth) const
{
    if (depth > kAsnMaxDepth)
        return false;
    if (m_constructed) {
        // Every constructed item is written (any class), children in order; a SET's children
        // are put in SET OF order.
        int n = numSubItems();
        std::vector<DataBuffer *> parts;
        bool ok = true;
        for (int i = 0; ok && i < n; i++) {
            auto *p = new (std::nothrow) DataBuffer();
            if (!p) {
                ok = false;
                break;
            }
            parts.push_back(p);
            ok = getSubItem(i)->encodeAt(*p, depth + 1);
        }
        bool isSet = m_class == 0 && m_tag == kAsnTagSet;
        if (ok && isSet && n >= 2) {
            for (int i = 1; ok && i < n; i++)
                ok = getSubItem(i)->m_tag == getSubItem(0)->m_tag;
            if (ok)
                std::stable_sort(parts.begin(), parts.end(), [](const DataBuffer *a, const DataBuffer *b) {
                    return Der::compareEncodings(*a, *b) < 0;
                });
        }
        uint64_t total = 0;
        for (auto *p : parts)
            total += p->getSize();
        ok = ok && total <= 0xFFFFFF && putIdentifier(out, m_class, true, static_cast<uint32_t>(m_tag)) &&
             putLength(out, static_cast<uint32_t>(total));
        for (size_t i = 0; ok && i < parts.size(); i++)
            ok = out.appendBuffer(*parts[i]);
        for (auto *p : parts)
            delete p;
        return ok;
    }
    if (m_class != 0) {
        return putIdentifier(out, m_class, false, static_cast<uint32_t>(m_tag)) && putLength(out, m_bytes.getSize()) &&
               out.appendBuffer(m_bytes);
    }
    switch (m_tag) {
    case kAsnTagBoolean: return out.appendByte(0x01) && out.appendByte(0x01) && out.appendByte(m_bool ? 0xFF : 0x00);
    case kAsnTagInteger:
    case kAsnTagOctetString:
    case kAsnTagPrintableString:
    case kAsnTagT61String:
    case kAsnTagIa5String:
    case kAsnTagUtcTime:
        return out.appendByte(static_cast<unsigned char>(m_tag)) && putLength(out, m_bytes.getSize()) &&
               out.appendBuffer(m_bytes);
    case kAsnTagBitString: {
        uint32_t bits = m_bytes.getSize();
        uint32_t nbytes = (bits + 7) / 8;
        if (nbytes + 1 > 65535)
            return false;
        DataBuffer packed;
        packed.appendByte(static_cast<unsigned char>(bits % 8 ? 8 - bits % 8 : 0));
        for (uint32_t i = 0; i < nbytes; i++) {
            unsigned char b = 0;
            for (uint32_t j = 0; j < 8 && i * 8 + j < bits; j++)
                if (m_bytes.byteAt(i * 8 + j))
                    b |= static_cast<unsigned char>(0x80 >> j);
            packed.appendByte(b);
        }
        return out.appendByte(0x03) && putLength(out, packed.getSize()) && out.appendBuffer(packed);
    }
    case kAsnTagNull: return out.appendTwoBytes(0x05, 0x00);
    case kAsnTagOid: {
        DataBuffer content;
        if (m_bytes.getSize())
            content.appendBuffer(m_bytes);  // decoded content, checked when it was read
        else if (!oidArcsToContent(m_arcs.data(), m_arcs.size(), content))
            return false;
        return out.appendByte(0x06) && putLength(out, content.getSize()) && out.appendBuffer(content);
    }
    case kAsnTagUtf8String: {
        DataBuffer text;
        if (!utf16UnitsToUtf8(m_units.data(), m_units.size(), text))
            return false;
        return out.appendByte(0x0C) && putLength(out, text.getSize()) && out.appendBuffer(text);
    }
    default: return false;
    }
}
