// AsnItem: the light ASN.1 item holding universal values ready for use (flag, bits, arcs,
// UTF-16 text, joined OCTET STRING), its decoder and its DER writer with SET OF ordering.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneObject.h"
#include "foundation/OrvaneQSorter.h"

class ByteCursor;
class LogBase;
class Oid;
class mp_int;
namespace orvane {
class StringBuffer;
}

class AsnItem : public NonRefCountedObj {
public:
    AsnItem() = default;
    ~AsnItem() override;
    AsnItem(const AsnItem &) = delete;
    AsnItem &operator=(const AsnItem &) = delete;

    static AsnItem *newAsnItem();
    void clear();
    void initSequence();

    // Appenders: false unless the item is constructed and has its list.
    bool appendItem(AsnItem *child);
    bool appendNull();
    bool appendOctets(const unsigned char *bytes, uint32_t n);
    bool appendOid(const Oid &oid);
    bool appendUnsignedIntRaw(const mp_int &v, LogBase &log);
    bool appendUnsignedInt(const mp_int &v, LogBase &log);

    void setIntegerBytes(const unsigned char *bytes, uint32_t n);
    void setOctets(const unsigned char *bytes, uint32_t n);

    AsnItem *getSubItem(int i) const;
    int numSubItems() const;
    bool isConstructed() const { return m_constructed != 0; }
    uint8_t tagClass() const { return m_class; }
    int32_t tagNumber() const { return m_tag; }
    uint32_t count() const { return m_count; }
    bool fromConstructed() const { return m_fromConstructed != 0; }
    bool boolValue() const { return m_bool; }
    // Raw content; one byte per bit for a BIT STRING. Decoded BOOLEAN, OID and UTF8String items
    // keep their content bytes here as read, beside the ready-to-use value.
    const DataBuffer &bytes() const { return m_bytes; }
    const std::vector<uint32_t> &arcs() const { return m_arcs; }
    const std::vector<char16_t> &units() const { return m_units; }

    bool getMpInt(mp_int &out) const;
    void getOidStr(orvane::StringBuffer &out) const;
    // Appends the item's DER; false (nothing promised about out) when it cannot be written.
    bool encodeDer(DataBuffer &out) const;
    // Appends the item in the DER-XML vocabulary; externals may be null.
    bool toXml(orvane::StringBuffer &out, ExtPtrArray *externals, bool move);

private:
    friend struct AsnListDecoder;
    bool appendChild(AsnItem *child);
    bool encodeAt(DataBuffer &out, int depth) const;
    bool toXmlAt(orvane::StringBuffer &out, ExtPtrArray *externals, bool move, int depth);

    uint8_t m_constructed = 0;
    uint8_t m_class = 0;
    uint8_t m_fromConstructed = 0;
    int32_t m_tag = 0;
    uint32_t m_count = 0;
    ExtPtrArray *m_children = nullptr;
    bool m_bool = false;
    DataBuffer m_bytes;
    std::vector<uint32_t> m_arcs;
    std::vector<char16_t> m_units;
};

// The SET OF order of DER encodings.
class Der : public OrvaneQSorter {
public:
    int qsortCompare(int mode, const void *a, const void *b) override;
    static int compareEncodings(const DataBuffer &a, const DataBuffer &b);
};

// Decodes the first item; the caller owns it.
AsnItem *decodeAsn(const unsigned char *bytes, uint32_t n, uint32_t &consumed, LogBase &log);
// The list decoder; an owning list (caller deletes) or null. malformed, when given, tells whether
// any part of the input was refused or left undecoded (the list then holds what came before).
ExtPtrArray *decodeAsnList(const unsigned char *bytes, uint32_t n, bool failOnBadHeader, int depth, bool stopAfterFirst,
                           bool &abort, uint32_t &consumed, LogBase &log, bool *malformed = nullptr);

struct AsnHeader {
    uint32_t tag = 0;
    uint8_t tagClass = 0;
    bool constructed = false;
    uint32_t dataLen = 0;
    uint32_t headerLen = 0;
    bool indefinite = false;
    bool endOfContents = false;
};
bool parseAsnHeader(const unsigned char *bytes, uint32_t n, AsnHeader &h, uint32_t &counter, LogBase &log);

// The rest of a BER header after its first identifier octet: the high tag number octets (when
// the tag bits of `first` are all set) and the length octets. Shared by both decoders, which
// word the over-long length error differently: the caller gives that first line.
struct BerTagLength {
    uint32_t tag = 0;
    uint32_t length = 0;
    bool indefinite = false;
    bool longForm = false;
};
bool readBerTagLength(ByteCursor &cur, uint8_t first, BerTagLength &out, const char *longLengthMessage, LogBase &log);

// Text of the OID content rules shared with the item writer.
bool oidArcsToContent(const uint32_t *arcs, size_t n, DataBuffer &out);
