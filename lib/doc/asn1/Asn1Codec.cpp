// BER decoding into Asn1 trees (eager, or lazy with constructed contents kept as raw bytes)
// and DER encoding back. Every read goes through a ByteCursor; nesting is bounded by
// kAsnMaxDepth so hostile input cannot recurse deep.
#include "doc/asn1/Asn1.h"

#include <vector>

#include "doc/asn1/AsnItem.h"
#include "doc/asn1/Oid.h"

#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/RefCountedObject.h"

namespace {

// Refusals of X.690 that no level tolerates: unlike a short or cut content, which fails only the
// list it is in, these fail the whole decode.
constexpr const char *kPrimitiveIndefinite = "Invalid BER: primitive element with an indefinite length.";
constexpr const char *kNoEndOfContents = "Invalid BER: indefinite length without an end-of-contents marker.";
constexpr const char *kBadBoolean = "Invalid BER: a BOOLEAN has exactly one content byte.";
constexpr const char *kEmptyInteger = "Invalid BER: an INTEGER has at least one content byte.";
constexpr const char *kBadNull = "Invalid BER: a NULL has no content.";
constexpr const char *kBadOid = "Invalid BER: malformed OBJECT IDENTIFIER content.";
constexpr const char *kBadBitString =
    "Invalid BER: a BIT STRING starts with an unused-bits count of 0 to 7, and 0 when it holds no bits.";

// The message for primitive universal content that X.690 rules out, or null.
const char *primitiveContentFault(uint32_t tag, const unsigned char *p, uint32_t n)
{
    switch (tag) {
    case kAsnTagBoolean: return n == 1 ? nullptr : kBadBoolean;
    case kAsnTagInteger: return n ? nullptr : kEmptyInteger;
    case kAsnTagNull: return n ? kBadNull : nullptr;
    case kAsnTagBitString: {
        // BER leaves the unused bits' values open; only the count is a rule of the encoding.
        const DerBitStringForm f = derBitStringForm({p, p ? n : 0u});
        return f == DerBitStringForm::NoCount || f == DerBitStringForm::BadCount ? kBadBitString : nullptr;
    }
    case kAsnTagOid:
    case kAsnTagRelativeOid: return checkOidContent(p, n) == OidContentStatus::Ok ? nullptr : kBadOid;
    default: return nullptr;
    }
}

}  // namespace

struct BerDecoder {
    LogBase &log;
    int depth = 0;
    // Set once the nesting bound is hit or the input breaks a rule above; every enclosing level
    // then fails as well.
    bool fatal = false;
    // Whether the last list decoded ended at an end-of-contents marker.
    bool endedByEoc = false;

    bool decodeList(const unsigned char *bytes, uint32_t n, ExtPtrArrayRc &target, uint32_t maxItems, bool nested,
                    uint32_t &consumed);
    bool refuse(const char *message)
    {
        log.logError(message);
        fatal = true;
        return false;
    }
    bool nestedList(const unsigned char *bytes, uint32_t n, ExtPtrArrayRc &target, bool nested, uint32_t &consumed);
};

bool BerDecoder::nestedList(const unsigned char *bytes, uint32_t n, ExtPtrArrayRc &target, bool nested,
                            uint32_t &consumed)
{
    consumed = 0;
    if (depth >= kAsnMaxDepth) {
        log.logError(kAsnTooDeepMessage);
        fatal = true;
        return false;
    }
    depth++;
    bool ok = decodeList(bytes, n, target, 0, nested, consumed);
    depth--;
    return ok;
}

bool BerDecoder::decodeList(const unsigned char *bytes, uint32_t n, ExtPtrArrayRc &target, uint32_t maxItems,
                            bool nested, uint32_t &consumed)
{
    consumed = 0;
    // Nested lists overwrite the flag; this list's own ending is what its caller reads.
    bool eoc = false;
    struct SetOnExit {
        bool &dst, &src;
        ~SetOnExit() { dst = src; }
    } onExit{endedByEoc, eoc};
    if (!bytes) {
        log.logError("null reference passed to BER decoder");
        return false;
    }
    if (n < 2) {
        log.logError("invalid length passed to BER decoder");
        return false;
    }
    ByteCursor cur(bytes, n);
    uint32_t items = 0;
    for (;;) {
        const unsigned char *start = cur.data();
        uint8_t b;
        if (!cur.u8(b))
            return true;
        if (b == 0) {
            uint8_t second;
            if (!cur.u8(second)) {
                log.logError("premature end of BER encoding (F1)");
                return false;
            }
            if (second != 0) {
                log.logError("error in BER encoding: tag is zero but length is not.");
                return false;
            }
            consumed += 2;
            eoc = true;
            return true;
        }
        uint8_t cls = b >> 6;
        bool constructed = (b & 0x20) != 0;
        BerTagLength tl;
        if (!readBerTagLength(cur, b, tl, "ASN.1 length cannot be more than 4 bytes in definite long-form.", log))
            return false;
        const uint32_t tag = tl.tag, length = tl.length;
        const bool indefinite = tl.indefinite, longForm = tl.longForm;
        uint32_t header = static_cast<uint32_t>(cur.data() - start);
        if (indefinite && !constructed)
            return refuse(kPrimitiveIndefinite);

        Asn1 *node = Asn1::newAsn();
        if (!node)
            return false;
        node->m_class = cls;
        node->m_primitive = constructed ? 0 : 1;
        node->m_tag = tag;
        auto append = [&]() {
            if (!target.appendRefObject(node)) {
                node->decRefCount();
                return false;
            }
            return true;
        };

        // The long form is remembered also for an element that ends the input, so a
        // re-encoding keeps its bytes.
        node->m_longForm = longForm ? 1 : 0;
        if (cur.empty()) {
            if (length != 0) {
                node->decRefCount();
                log.logError("premature end of BER encoding (E)");
                return false;
            }
            const char *fault = constructed || cls != 0 ? nullptr : primitiveContentFault(tag, nullptr, 0);
            if (indefinite || fault) {
                node->decRefCount();
                return refuse(indefinite ? kNoEndOfContents : fault);
            }
            if (!append())
                return false;
            consumed += header;
            return true;
        }

        if (indefinite) {
            node->m_indefinite = 1;
            if (!node->ensureChildren()) {
                node->decRefCount();
                return false;
            }
            uint32_t inner = 0;
            nestedList(cur.data(), static_cast<uint32_t>(cur.remaining()), *node->m_children, nested, inner);
            if (!append())
                return false;
            if (fatal)
                return false;
            if (!endedByEoc)
                return refuse(kNoEndOfContents);
            consumed += header + inner;
            if (!cur.skip(inner))
                return false;
        } else {
            ByteCursor content;
            if (!cur.slice(length, content)) {
                node->decRefCount();
                log.logError("premature end of BER encoding (F2)");
                log.logDataUint32("length", length);
                log.logDataUint32("numBytesLeft", static_cast<uint32_t>(cur.remaining()));
                return false;
            }
            bool ok = true;
            if (constructed) {
                if (length != 0 && nested) {
                    ok = node->ensureChildren();
                    if (ok) {
                        uint32_t inner = 0;
                        const bool listOk = nestedList(content.data(), length, *node->m_children, true, inner);
                        node->m_partial = !listOk || inner != length || endedByEoc;
                    }
                } else if (length != 0) {
                    node->m_undecoded = DataBuffer::createNewObject();
                    ok = node->m_undecoded != nullptr;
                    if (ok) {
                        node->m_undecoded->m_secure = 1;
                        ok = node->m_undecoded->reallocExact(length) &&
                             node->m_undecoded->append(content.data(), length);
                    }
                }
            } else {
                const char *fault = cls == 0 ? primitiveContentFault(tag, content.data(), length) : nullptr;
                if (fault) {
                    node->decRefCount();
                    return refuse(fault);
                }
                ok = node->setContent(content.data(), length);
            }
            if (!ok) {
                node->decRefCount();
                return false;
            }
            if (!append())
                return false;
            if (fatal)
                return false;
            consumed += header + length;
        }

        items++;
        if (maxItems && items >= maxItems)
            return true;
        if (cur.remaining() < 2)
            return true;
    }
}

bool decodeBerItems(const unsigned char *bytes, uint32_t n, ExtPtrArrayRc &target, uint32_t maxItems, bool decodeNested,
                    uint32_t &consumed, LogBase &log)
{
    BerDecoder dec{log};
    return dec.decodeList(bytes, n, target, maxItems, decodeNested, consumed);
}

static Asn1 *decodeOne(const unsigned char *bytes, uint32_t n, bool nested, uint32_t &consumed, LogBase &log)
{
    ExtPtrArrayRc list;
    if (!decodeBerItems(bytes, n, list, 1, nested, consumed, log) || list.getSize() == 0)
        return nullptr;
    return static_cast<Asn1 *>(list.removeRefAt(0));
}

Asn1 *Asn1::DecodeToAsn(const unsigned char *bytes, uint32_t n, uint32_t &consumed, LogBase &log)
{
    LogContextExitor ctx(log, "DecodeToAsn");
    return decodeOne(bytes, n, true, consumed, log);
}

Asn1 *Asn1::decodeFirst(const unsigned char *bytes, uint32_t n, LogBase &log)
{
    uint32_t consumed = 0;
    return decodeOne(bytes, n, false, consumed, log);
}

bool Asn1::parseNestedContent(bool decodeNested, LogBase &log)
{
    CritSecExitor cs(this);
    if (!m_undecoded)
        return true;
    if (!ensureChildren())
        return false;
    uint32_t consumed = 0;
    BerDecoder dec{log};
    const bool ok =
        dec.decodeList(m_undecoded->getData(), m_undecoded->getSize(), *m_children, 0, decodeNested, consumed);
    m_partial = !ok || consumed != m_undecoded->getSize() || dec.endedByEoc;
    m_undecoded->secureClear();
    delete m_undecoded;
    m_undecoded = nullptr;
    return ok;
}

// ---- Encoder ----

void Asn1::encodeLength(uint32_t length, DataBuffer &out) const
{
    if (length < 128) {
        if (m_longForm)
            out.appendByte(0x81);
        out.appendByte(static_cast<unsigned char>(length));
        return;
    }
    int k = length > 0xFFFFFF ? 4 : length > 0xFFFF ? 3 : length > 0xFF ? 2 : 1;
    out.appendByte(static_cast<unsigned char>(0x80 + k));
    for (int i = k - 1; i >= 0; i--)
        out.appendByte(static_cast<unsigned char>(length >> (8 * i)));
}

bool Asn1::encodeToDer(DataBuffer &out, bool keepIndefinite, LogBase &log)
{
    return encodeAt(out, keepIndefinite, 0, log);
}

bool Asn1::encodeAt(DataBuffer &out, bool keepIndefinite, int depth, LogBase &log)
{
    if (depth > kAsnMaxDepth) {
        log.logError(kAsnTooDeepMessage);
        return false;
    }
    // Only this node's lock is held: the children are taken with a reference each and written
    // after it is left, so a deep tree never stacks a lock per level, and a child removed
    // meanwhile stays alive until it is written.
    std::vector<CountedRef<Asn1>> children;
    bool indefinite = false;
    {
        CritSecExitor cs(this);
        unsigned char id = static_cast<unsigned char>((m_class << 6) | (m_primitive ? 0 : 0x20));
        // A universal primitive tag 0 (readable only from a long-form tag) keeps the long form:
        // the one-octet form would be an end-of-contents marker.
        if (m_tag <= 30 && (id | m_tag) != 0) {
            out.appendByte(static_cast<unsigned char>(id | m_tag));
        } else {
            out.appendByte(static_cast<unsigned char>(id | 0x1F));
            unsigned char tmp[5];
            int n = 0;
            uint32_t t = m_tag;
            do {
                tmp[n++] = static_cast<unsigned char>(t & 0x7F);
                t >>= 7;
            } while (t);
            while (n > 1)
                out.appendByte(tmp[--n] | 0x80);
            out.appendByte(tmp[0]);
        }

        if (m_primitive) {
            if (m_length >= 5) {
                if (!m_content) {
                    log.logError("No content for primitive!");
                    return false;
                }
                if (m_content->getSize() != m_length) {
                    log.logError("Length disagreement");
                    return false;
                }
            }
            encodeLength(m_length, out);
            const unsigned char *p = contentPtr();
            return p ? out.append(p, m_length) : true;
        }
        if (m_undecoded) {
            encodeLength(m_undecoded->getSize(), out);
            return out.appendBuffer(*m_undecoded);
        }
        const int n = m_children ? m_children->getSize() : 0;
        children.resize(n);
        for (int i = 0; i < n; i++)
            children[i].set(static_cast<Asn1 *>(m_children->elementAt(i)));
        indefinite = keepIndefinite && m_indefinite;
    }
    DataBuffer inner;
    inner.m_secure = 1;
    for (const CountedRef<Asn1> &child : children) {
        if (!child.get() || !child.get()->encodeAt(inner, keepIndefinite, depth + 1, log))
            return false;
    }
    if (indefinite)
        out.appendByte(0x80);
    else
        encodeLength(inner.getSize(), out);
    if (!out.appendBuffer(inner))
        return false;
    return indefinite ? out.appendTwoBytes(0, 0) : true;
}
