// Asn1: one BER/DER element in memory (identifier, length, primitive content or children),
// its factories and accessors, and the BER decoder / DER encoder over such trees.
// Nodes are reference counted; every operation on a node holds that node's lock.
#pragma once
#include <cstdint>

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"

class LogBase;
class mp_int;
class ClsXml;
struct XmlToAsn;
namespace orvane {
class StringBuffer;
}

enum class Asn1Class : uint8_t { Universal = 0, Application = 1, ContextSpecific = 2, Private = 3 };

enum Asn1Tag : uint32_t {
    kAsnTagEoc = 0,
    kAsnTagBoolean = 1,
    kAsnTagInteger = 2,
    kAsnTagBitString = 3,
    kAsnTagOctetString = 4,
    kAsnTagNull = 5,
    kAsnTagOid = 6,
    kAsnTagUtf8String = 12,
    kAsnTagRelativeOid = 13,
    kAsnTagSequence = 16,
    kAsnTagSet = 17,
    kAsnTagNumericString = 18,
    kAsnTagPrintableString = 19,
    kAsnTagT61String = 20,
    kAsnTagIa5String = 22,
    kAsnTagUtcTime = 23,
    kAsnTagVisibleString = 26,
};

// Nesting bound of every decoder, encoder and converter of ASN.1 trees: well above what
// certificates and CMS structures use, low enough that hostile input cannot exhaust the stack.
constexpr int kAsnMaxDepth = 64;
// Logged when the bound is hit.
extern const char *const kAsnTooDeepMessage;

class Asn1 : public RefCountedObject {
public:
    ~Asn1() override;

    // ---- Factories: a new node holding one reference for the caller, or null ----
    static Asn1 *newAsn();
    static Asn1 *newSequence();
    static Asn1 *newSet();
    static Asn1 *newContextSpecificConstructed(uint32_t tag);
    static Asn1 *newNull();
    static Asn1 *newInteger(int32_t v);
    static Asn1 *newUnsignedInteger(const unsigned char *bytes, uint32_t n);
    static Asn1 *newMpInt(const mp_int &v);
    static Asn1 *newOctetString(const unsigned char *bytes, uint32_t n);
    static Asn1 *newBitString(const unsigned char *bytes, uint32_t n);
    static Asn1 *newOid(const char *dotted);
    static Asn1 *newAsnString(uint32_t tag, const char *text);
    static Asn1 *newUtcTimeNow();

    // ---- Tree ----
    // Takes over the caller's reference to child; false (nothing changed) on a primitive node
    // or a null child.
    bool appendPart(Asn1 *child);
    bool removeChildAt(int i);
    // Borrowed; null when there is no such child. Undecoded content is not decoded.
    Asn1 *getChild(int i);
    int numChildren();
    // Decodes held undecoded content into the children (once); true when there was none.
    bool parseNestedContent(bool decodeNested, LogBase &log);

    // ---- Identifier and form ----
    uint32_t tagNumber() const { return m_tag; }
    Asn1Class tagClass() const { return static_cast<Asn1Class>(m_class); }
    bool isPrimitive() const { return m_primitive != 0; }
    bool isIndefinite() const { return m_indefinite != 0; }
    bool isLongForm() const { return m_longForm != 0; }
    uint32_t contentLength() const { return m_length; }
    bool hasUndecodedContent() const { return m_undecoded != nullptr; }
    // False when decoding this constructed element left part of its definite-length content
    // unread: a stray byte after the last child, a cut child, an end-of-contents marker. The BER
    // reader keeps the children it could decode; a reader of a fixed structure refuses the node.
    bool contentReadWhole() const { return m_partial == 0; }
    bool isBitString() const { return m_tag == kAsnTagBitString; }
    bool isInteger() const { return m_tag == kAsnTagInteger; }
    bool isOctetString() const { return m_tag == kAsnTagOctetString; }
    bool isOid() const { return m_tag == kAsnTagOid; }
    bool isSequence() const { return m_tag == kAsnTagSequence; }

    // ---- Content ----
    bool getContentBytes(DataBuffer &out);
    bool getIntegerBytes(DataBuffer &out);
    bool getMpInt(mp_int &out);
    // The DER form of INTEGER content (Empty for a node without content).
    DerIntegerForm integerForm();
    bool getIntValue(int32_t &out);
    int32_t asInt();
    bool getIntBase64(orvane::StringBuffer &out);
    bool getUnsignedEncoded(orvane::StringBuffer &out, bool standard);
    bool getUnsignedEncodedPadded(orvane::StringBuffer &out, bool standard, uint32_t size);
    bool getBitString(DataBuffer &out);
    bool getBitStringDecoded(orvane::StringBuffer &out, LogBase &log);
    bool getMpIntFromBitString(mp_int &out, LogBase &log);
    bool getMpIntFromOctetString(mp_int &out, LogBase &log);
    // Clears out; for tag 6 appends the dotted text. True when out is not empty.
    bool getOidStr(orvane::StringBuffer &out);
    // Makes the node a universal primitive OBJECT IDENTIFIER from dotted text.
    bool setOid(const char *dotted);

    // ---- Codec ----
    static Asn1 *DecodeToAsn(const unsigned char *bytes, uint32_t n, uint32_t &consumed, LogBase &log);
    static Asn1 *decodeFirst(const unsigned char *bytes, uint32_t n, LogBase &log);
    bool encodeToDer(DataBuffer &out, bool keepIndefinite, LogBase &log);
    void encodeLength(uint32_t length, DataBuffer &out) const;

    // ---- XML form (DerXml.cpp): a new node from a DER-XML element, or null ----
    static Asn1 *xmlToAsn(ClsXml &xml, LogBase &log);

private:
    friend struct BerDecoder;
    friend struct XmlToAsn;
    static Asn1 *xmlToAsnAt(ClsXml &xml, int depth, XmlToAsn &conv);
    Asn1() = default;

    bool setContent(const unsigned char *bytes, uint32_t n);
    const unsigned char *contentPtr() const;
    bool ensureChildren();
    bool encodeAt(DataBuffer &out, bool keepIndefinite, int depth, LogBase &log);

    ExtPtrArrayRc *m_children = nullptr;
    uint8_t m_class = 0;
    uint8_t m_primitive = 1;
    uint8_t m_indefinite = 0;
    uint8_t m_longForm = 0;
    uint8_t m_partial = 0;
    uint32_t m_tag = 0;
    uint32_t m_length = 0;
    unsigned char m_inline[4] = {0, 0, 0, 0};
    DataBuffer *m_content = nullptr;
    DataBuffer *m_undecoded = nullptr;
};

// The list decoder: appends each decoded node to target (the list holds its reference).
// maxItems 0 means no limit.
bool decodeBerItems(const unsigned char *bytes, uint32_t n, ExtPtrArrayRc &target, uint32_t maxItems, bool decodeNested,
                    uint32_t &consumed, LogBase &log);

// Reads an RSASSA-PSS AlgorithmIdentifier: hash and mask-generation hash algorithm ids, salt length.
bool parseRsaSsaPssParams(Asn1 &algId, int &hashAlg, int &mgfHashAlg, int &saltLen, LogBase &log);
