// Asn1 nodes: factories, children, content accessors with the integer and bit-string rules,
// the OBJECT IDENTIFIER text forms and the RSASSA-PSS parameter reader.
#include "doc/asn1/Asn1.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/Oid.h"
#include "foundation/LogBase.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/StringBuffer.h"
#include "pk/mp_int.h"
#include "text/ContentCoding.h"

const char *const kAsnTooDeepMessage = "ASN.1 nesting is deeper than 64 levels.";

namespace {

DataBuffer *newSecureBuffer()
{
    DataBuffer *db = DataBuffer::createNewObject();
    if (db)
        db->m_secure = 1;
    return db;
}

// Integers stored as 00 FF 8x.. (a redundant sign byte before a negative-looking magnitude)
// are read without that first byte.
uint32_t leadingByteSkip(const unsigned char *p, uint32_t n)
{
    return (n >= 3 && p[0] == 0x00 && p[1] == 0xFF && p[2] >= 0x80) ? 1 : 0;
}

}  // namespace

Asn1::~Asn1()
{
    delete m_children;
    if (m_content) {
        m_content->secureClear();
        delete m_content;
    }
    if (m_undecoded) {
        m_undecoded->secureClear();
        delete m_undecoded;
    }
    std::memset(m_inline, 0, sizeof m_inline);
}

// ---- Factories ----

Asn1 *Asn1::newAsn()
{
    Asn1 *a = new (std::nothrow) Asn1();
    if (a)
        a->incRefCount();
    return a;
}

bool Asn1::ensureChildren()
{
    if (m_children)
        return true;
    m_children = new (std::nothrow) ExtPtrArrayRc();
    return m_children != nullptr;
}

Asn1 *Asn1::newSequence()
{
    Asn1 *a = newAsn();
    if (!a)
        return nullptr;
    a->m_primitive = 0;
    a->m_tag = kAsnTagSequence;
    if (!a->ensureChildren()) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1 *Asn1::newSet()
{
    Asn1 *a = newSequence();
    if (a)
        a->m_tag = kAsnTagSet;
    return a;
}

Asn1 *Asn1::newContextSpecificConstructed(uint32_t tag)
{
    Asn1 *a = newSequence();
    if (a) {
        a->m_class = static_cast<uint8_t>(Asn1Class::ContextSpecific);
        a->m_tag = tag;
    }
    return a;
}

Asn1 *Asn1::newNull()
{
    Asn1 *a = newAsn();
    if (a)
        a->m_tag = kAsnTagNull;
    return a;
}

bool Asn1::setContent(const unsigned char *bytes, uint32_t n)
{
    if (m_content) {
        m_content->secureClear();
        delete m_content;
        m_content = nullptr;
    }
    std::memset(m_inline, 0, sizeof m_inline);
    m_length = 0;
    if (n == 0)
        return true;
    if (n <= 4) {
        std::memcpy(m_inline, bytes, n);
    } else {
        m_content = newSecureBuffer();
        if (!m_content || !m_content->reallocExact(n) || !m_content->append(bytes, n))
            return false;
    }
    m_length = n;
    return true;
}

const unsigned char *Asn1::contentPtr() const
{
    if (m_length == 0)
        return nullptr;
    if (m_length <= 4)
        return m_inline;
    return m_content ? m_content->getData() : nullptr;
}

Asn1 *Asn1::newInteger(int32_t v)
{
    unsigned char be[5];
    uint32_t u = static_cast<uint32_t>(v);
    unsigned char full[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                             static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    // Minimal two's complement: drop leading bytes that only repeat the sign.
    int start = 0;
    while (start < 3 &&
           ((full[start] == 0x00 && !(full[start + 1] & 0x80)) || (full[start] == 0xFF && (full[start + 1] & 0x80))))
        start++;
    uint32_t n = 4 - start;
    std::memcpy(be, full + start, n);
    Asn1 *a = newAsn();
    if (!a)
        return nullptr;
    a->m_tag = kAsnTagInteger;
    if (!a->setContent(be, n)) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1 *Asn1::newUnsignedInteger(const unsigned char *bytes, uint32_t n)
{
    if (!bytes || n == 0)
        return nullptr;
    Asn1 *a = newAsn();
    if (!a)
        return nullptr;
    a->m_tag = kAsnTagInteger;
    bool ok;
    if (bytes[0] & 0x80) {
        DataBuffer tmp;
        tmp.m_secure = 1;
        ok = tmp.appendByte(0) && tmp.append(bytes, n) && a->setContent(tmp.getData(), tmp.getSize());
    } else {
        ok = a->setContent(bytes, n);
    }
    if (!ok) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1 *Asn1::newMpInt(const mp_int &v)
{
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (!v.toUnsignedBytes(bytes))
        return nullptr;
    return newUnsignedInteger(bytes.getData(), bytes.getSize());
}

Asn1 *Asn1::newOctetString(const unsigned char *bytes, uint32_t n)
{
    Asn1 *a = newAsn();
    if (!a)
        return nullptr;
    a->m_tag = kAsnTagOctetString;
    if ((n && !bytes) || !a->setContent(bytes, n)) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1 *Asn1::newBitString(const unsigned char *bytes, uint32_t n)
{
    Asn1 *a = newAsn();
    if (!a)
        return nullptr;
    a->m_tag = kAsnTagBitString;
    bool ok = true;
    if (n) {
        DataBuffer tmp;
        ok = bytes && tmp.appendByte(0) && tmp.append(bytes, n) && a->setContent(tmp.getData(), tmp.getSize());
    }
    if (!ok) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1 *Asn1::newOid(const char *dotted)
{
    Asn1 *a = newAsn();
    if (a && !a->setOid(dotted)) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1 *Asn1::newAsnString(uint32_t tag, const char *text)
{
    Asn1 *a = newAsn();
    if (!a)
        return nullptr;
    a->m_tag = tag;
    const char *t = text ? text : "";
    if (!a->setContent(reinterpret_cast<const unsigned char *>(t), static_cast<uint32_t>(std::strlen(t)))) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

Asn1 *Asn1::newUtcTimeNow()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    auto day = floor<days>(now);
    year_month_day ymd{day};
    hh_mm_ss hms{floor<seconds>(now - day)};
    char text[64];
    std::snprintf(text, sizeof text, "%02d%02u%02u%02d%02d%02dZ", static_cast<int>(ymd.year()) % 100,
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return newAsnString(kAsnTagUtcTime, text);
}

// ---- Tree ----

bool Asn1::appendPart(Asn1 *child)
{
    if (!child)
        return false;
    CritSecExitor cs(this);
    if (m_primitive || !ensureChildren())
        return false;
    return m_children->appendRefObject(child);
}

bool Asn1::removeChildAt(int i)
{
    CritSecExitor cs(this);
    if (!m_children)
        return false;
    RefCountedObject *c = m_children->removeRefAt(i);
    if (!c)
        return false;
    c->decRefCount();
    return true;
}

Asn1 *Asn1::getChild(int i)
{
    CritSecExitor cs(this);
    return m_children ? static_cast<Asn1 *>(m_children->elementAt(i)) : nullptr;
}

int Asn1::numChildren()
{
    CritSecExitor cs(this);
    return m_children ? m_children->getSize() : 0;
}

// ---- Content ----

bool Asn1::getContentBytes(DataBuffer &out)
{
    CritSecExitor cs(this);
    const unsigned char *p = contentPtr();
    return p ? out.append(p, m_length) : true;
}

bool Asn1::getIntegerBytes(DataBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    const unsigned char *p = contentPtr();
    if (!p)
        return true;
    uint32_t skip = leadingByteSkip(p, m_length);
    return out.append(p + skip, m_length - skip);
}

bool Asn1::getMpInt(mp_int &out)
{
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (!getIntegerBytes(bytes) || bytes.getSize() == 0)
        return false;
    return out.loadUnsignedBytes(bytes.getData(), bytes.getSize());
}

DerIntegerForm Asn1::integerForm()
{
    CritSecExitor cs(this);
    const unsigned char *p = m_primitive ? contentPtr() : nullptr;
    return derIntegerForm({p, p ? m_length : 0u});
}

bool Asn1::getIntValue(int32_t &out)
{
    out = 0;
    mp_int v;
    if (!getMpInt(v))
        return false;
    out = static_cast<int32_t>(v.getLowInt());
    return true;
}

int32_t Asn1::asInt()
{
    int32_t v = 0;
    getIntValue(v);
    return v;
}

bool Asn1::getIntBase64(orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    const unsigned char *p = contentPtr();
    if (!p)
        return false;
    uint32_t skip = leadingByteSkip(p, m_length);
    return ContentCoding::encodeBase64(p + skip, m_length - skip, out);
}

bool Asn1::getUnsignedEncodedPadded(orvane::StringBuffer &out, bool standard, uint32_t size)
{
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (!getContentBytes(bytes))
        return false;
    if (bytes.getSize() > 2 && (bytes.getSize() & 1) && bytes.byteAt(0) == 0)
        bytes.removeHead(1);
    if (bytes.getSize() < size) {
        DataBuffer pad;
        pad.m_secure = 1;
        if (!pad.appendByteN(0, size - bytes.getSize()) || !pad.appendBuffer(bytes))
            return false;
        bytes.secureClear();
        bytes.takeBuffer(pad);
    }
    if (standard)
        return ContentCoding::encodeBase64(bytes.getData(), bytes.getSize(), out);
    orvane::StringBuffer t;
    if (!ContentCoding::encodeBase64Url(bytes.getData(), bytes.getSize(), t))
        return false;
    while (t.length() && t.lastChar() == '=')
        t.shorten(1);
    return out.appendSb(t);
}

bool Asn1::getUnsignedEncoded(orvane::StringBuffer &out, bool standard)
{
    return getUnsignedEncodedPadded(out, standard, 0);
}

bool Asn1::getBitString(DataBuffer &out)
{
    CritSecExitor cs(this);
    if (m_tag != kAsnTagBitString)
        return false;
    out.clear();
    const unsigned char *p = contentPtr();
    return (p && m_length > 1) ? out.append(p + 1, m_length - 1) : true;
}

// The element inside a BIT STRING's bytes, decoded; null with the messages logged.
static Asn1 *decodeInsideBitString(Asn1 &node, LogBase &log)
{
    if (!node.isBitString()) {
        log.logError("Failed to get bit string from ASN.1");
        return nullptr;
    }
    DataBuffer bits;
    bits.m_secure = 1;
    node.getBitString(bits);
    if (bits.getSize() == 0) {
        log.logError("ASN.1 is empty.");
        return nullptr;
    }
    uint32_t used = 0;
    return Asn1::DecodeToAsn(bits.getData(), bits.getSize(), used, log);
}

bool Asn1::getBitStringDecoded(orvane::StringBuffer &out, LogBase &log)
{
    Asn1 *inner = decodeInsideBitString(*this, log);
    if (!inner)
        return false;
    bool ok = inner->getIntBase64(out);
    inner->decRefCount();
    return ok;
}

bool Asn1::getMpIntFromBitString(mp_int &out, LogBase &log)
{
    Asn1 *inner = decodeInsideBitString(*this, log);
    if (!inner)
        return false;
    DataBuffer bytes;
    bytes.m_secure = 1;
    inner->getIntegerBytes(bytes);
    inner->decRefCount();
    return out.loadUnsignedBytes(bytes.getData(), bytes.getSize());
}

bool Asn1::getMpIntFromOctetString(mp_int &out, LogBase &log)
{
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (!getContentBytes(bytes)) {
        log.logError("Failed to get octet string from ASN.1");
        return false;
    }
    if (bytes.getSize() == 0) {
        log.logError("ASN.1 is empty.");
        return false;
    }
    return out.loadUnsignedBytes(bytes.getData(), bytes.getSize());
}

// ---- OBJECT IDENTIFIER text ----

bool Asn1::getOidStr(orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_tag != kAsnTagOid)
        return false;
    const unsigned char *p = contentPtr();
    return p && oidContentToText(p, m_length, false, out);
}

bool Asn1::setOid(const char *dotted)
{
    CritSecExitor cs(this);
    setContent(nullptr, 0);
    m_class = 0;
    m_primitive = 1;
    m_tag = kAsnTagOid;
    if (!dotted)
        return false;
    orvane::StringBuffer text;
    text.append(dotted);
    text.trimWhitespace();
    DataBuffer content;
    if (!oidTextToContent(text.getString(), false, content) || content.getSize() > kMaxOidTextContent)
        return false;
    return setContent(content.getData(), content.getSize());
}

// ---- RSASSA-PSS parameters ----

static Asn1 *childPath(Asn1 *node, std::initializer_list<int> path)
{
    for (int i : path) {
        if (!node)
            return nullptr;
        node = node->getChild(i);
    }
    return node;
}

bool parseRsaSsaPssParams(Asn1 &algId, int &hashAlg, int &mgfHashAlg, int &saltLen, LogBase &log)
{
    LogContextExitor ctx(log, "parseRsaSsaPssParams");
    hashAlg = mgfHashAlg = saltLen = 0;
    Asn1 *oid = algId.getChild(0);
    if (!oid)
        return false;
    orvane::StringBuffer text;
    oid->getOidStr(text);
    if (!text.equals("1.2.840.113549.1.1.10")) {
        log.logError("Expected OID of 1.2.840.113549.1.1.10");
        log.logData("oid", text.getString());
        return false;
    }
    Asn1 *params = algId.getChild(1);
    Asn1 *hashOid = childPath(params, {0, 0, 0});
    if (!hashOid)
        return false;
    hashOid->getOidStr(text);
    hashAlg = hashAlgorithmIdFromOid(text);
    if (hashAlg <= 0)
        hashAlg = 1;
    log.logData("rsaSsaPssHashAlgOid", text.getString());
    Asn1 *mgfOid = childPath(params, {1, 0, 1, 0});
    if (!mgfOid)
        return false;
    mgfOid->getOidStr(text);
    mgfHashAlg = hashAlgorithmIdFromOid(text);
    if (mgfHashAlg <= 0)
        mgfHashAlg = 1;
    log.logData("rsaSsaPssMaskGenAlgOid", text.getString());
    saltLen = 32;
    if (Asn1 *salt = childPath(params, {2, 0})) {
        salt->getIntValue(saltLen);
        log.logDataInt("saltLen", saltLen);
    }
    return true;
}
