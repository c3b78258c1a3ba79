// Code-page table classes: the open hash of HashConvert with its overflow byte lists, the
// inversion and lookup copies, and the decoding of pair lists and patches into a table.
#include "text/HashConvert.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMinOverflowBuckets = 283;
constexpr unsigned kSlotSize = 5;

inline uint32_t keyHash(const unsigned char key[2]) { return (uint32_t)key[1] << 8 | key[0]; }

// Bytes of an overflow list up to and including its 0 terminator.
uint32_t listLength(const unsigned char *list)
{
    uint32_t i = 0;
    while (list[i] != 0)
        i += 4 + list[i + 3];
    return i + 1;
}

}  // namespace

UnicodeLookup::UnicodeLookup() { std::memset(m_units, 0, sizeof(m_units)); }

UnicodeLookup *UnicodeLookup::createNew() { return new (std::nothrow) UnicodeLookup(); }

HashConvert::HashConvert(int codePage) : m_codePage(codePage) { std::memset(m_single, 0, sizeof(m_single)); }

HashConvert::~HashConvert() { freeContent(); }

HashConvert *HashConvert::create(int codePage) { return new (std::nothrow) HashConvert(codePage); }

void HashConvert::freeContent()
{
    if (m_overflow) {
        for (uint32_t i = 0; i < m_overflowCount; i++)
            delete[] m_overflow[i];
        delete[] m_overflow;
        m_overflow = nullptr;
    }
    delete[] m_slots;
    m_slots = nullptr;
    m_overflowCount = 0;
    m_slotCount = 0;
}

bool HashConvert::init(uint32_t n)
{
    freeContent();
    m_removalsMade = 0;
    std::memset(m_single, 0, sizeof(m_single));
    if (n == 0)
        return true;
    uint32_t m = n / 2 > kMinOverflowBuckets ? n / 2 : kMinOverflowBuckets;
    m_slots = new (std::nothrow) unsigned char[(size_t)n * kSlotSize];
    m_overflow = new (std::nothrow) unsigned char *[m];
    if (!m_slots || !m_overflow) {
        delete[] m_slots;
        delete[] m_overflow;
        m_slots = nullptr;
        m_overflow = nullptr;
        return false;
    }
    std::memset(m_slots, 0, (size_t)n * kSlotSize);
    for (uint32_t i = 0; i < m; i++)
        m_overflow[i] = nullptr;
    m_slotCount = n;
    m_overflowCount = m;
    return true;
}

bool HashConvert::insert(const unsigned char key[2], const unsigned char *value, unsigned valueLen)
{
    if (m_overflowCount == 0 || m_slotCount == 0 || valueLen < 1 || valueLen > 2)
        return false;
    uint32_t h = keyHash(key);
    unsigned char *slot = m_slots + (size_t)(h % m_slotCount) * kSlotSize;
    if (slot[0] == 0 && slot[1] == 0) {
        slot[0] = key[0];
        slot[1] = key[1];
        slot[2] = value[0];
        slot[3] = valueLen == 2 ? value[1] : 0;
        slot[4] = valueLen == 1 ? 1 : 0;
        return true;
    }
    unsigned char *&list = m_overflow[h % m_overflowCount];
    uint32_t used = list ? listLength(list) - 1 : 0;
    unsigned char *grown = new (std::nothrow) unsigned char[used + 4 + valueLen + 1];
    if (!grown)
        return false;
    if (used)
        std::memcpy(grown, list, used);
    unsigned char *rec = grown + used;
    rec[0] = 2;
    rec[1] = key[0];
    rec[2] = key[1];
    rec[3] = (unsigned char)valueLen;
    std::memcpy(rec + 4, value, valueLen);
    rec[4 + valueLen] = 0;
    delete[] list;
    list = grown;
    return true;
}

unsigned HashConvert::lookup(const unsigned char key[2], unsigned char value[2]) const
{
    if (m_slotCount == 0)
        return 0;
    uint32_t h = keyHash(key);
    const unsigned char *slot = m_slots + (size_t)(h % m_slotCount) * kSlotSize;
    if (slot[0] == key[0] && slot[1] == key[1] && (slot[0] | slot[1]) != 0) {
        value[0] = slot[2];
        if (slot[4])
            return 1;
        value[1] = slot[3];
        return 2;
    }
    if (slot[0] == 0 && slot[1] == 0 && !m_removalsMade)
        return 0;
    const unsigned char *rec = m_overflow[h % m_overflowCount];
    if (!rec)
        return 0;
    while (rec[0] != 0) {
        unsigned n = rec[3];
        if (rec[1] == key[0] && rec[2] == key[1]) {
            value[0] = rec[4];
            if (n == 2)
                value[1] = rec[5];
            return n;
        }
        rec += 4 + n;
    }
    return 0;
}

bool HashConvert::remove(const unsigned char key[2])
{
    if (m_slotCount == 0 || m_overflowCount == 0)
        return false;
    uint32_t h = keyHash(key);
    unsigned char *slot = m_slots + (size_t)(h % m_slotCount) * kSlotSize;
    if (slot[0] == key[0] && slot[1] == key[1]) {
        std::memset(slot, 0, kSlotSize);
        return true;
    }
    unsigned char *&list = m_overflow[h % m_overflowCount];
    if (!list)
        return true;
    uint32_t len = listLength(list);
    unsigned char *kept = new (std::nothrow) unsigned char[len];
    if (!kept)
        return false;
    uint32_t out = 0;
    for (const unsigned char *rec = list; rec[0] != 0; rec += 4 + rec[3]) {
        if (rec[1] == key[0] && rec[2] == key[1])
            continue;
        std::memcpy(kept + out, rec, 4 + rec[3]);
        out += 4 + rec[3];
    }
    kept[out] = 0;
    delete[] list;
    list = out ? kept : nullptr;
    if (!out)
        delete[] kept;
    return true;
}

bool HashConvert::invertInto(HashConvert &target) const
{
    target.m_asciiIdentity = m_asciiIdentity;
    // One pair of the source: key = unit (low byte first), value = 1 or 2 code-page bytes.
    auto enter = [&target](const unsigned char *key, const unsigned char *value, unsigned n) {
        if (n == 1) {
            target.m_single[value[0]] = (uint16_t)(key[0] | key[1] << 8);
            return true;
        }
        return target.insert(value, key, 2);
    };
    for (uint32_t i = 0; i < m_slotCount; i++) {
        const unsigned char *slot = m_slots + (size_t)i * kSlotSize;
        if (slot[0] == 0 && slot[1] == 0)
            continue;
        if (!enter(slot, slot + 2, slot[4] ? 1 : 2))
            return false;
    }
    for (uint32_t i = 0; i < m_overflowCount; i++) {
        for (const unsigned char *rec = m_overflow[i]; rec && rec[0] != 0; rec += 4 + rec[3]) {
            if (!enter(rec + 1, rec + 4, rec[3]))
                return false;
        }
    }
    return true;
}

void HashConvert::fillUnicodeLookup(UnicodeLookup &lookup) const
{
    lookup.m_units[0] = 0;
    for (int b = 1; b < 256; b++)
        lookup.m_units[b] = (m_asciiIdentity && b < 0x80) ? (uint16_t)b : m_single[b];
}

// ---------------------------------------------------------------------------------------------
// Decoded table: [flag 'a' = ASCII identity][kind 'd' = patch, else pair list][content].

namespace {

// Bounds-checked reader over the decoded table.
class TableReader {
public:
    TableReader(const unsigned char *p, uint32_t n) : m_p(p), m_n(n) {}
    bool u8(unsigned &v)
    {
        if (m_pos >= m_n)
            return false;
        v = m_p[m_pos++];
        return true;
    }
    bool u16le(unsigned &v)
    {
        if (m_n - m_pos < 2)
            return false;
        v = m_p[m_pos] | m_p[m_pos + 1] << 8;
        m_pos += 2;
        return true;
    }
    bool bytes2(unsigned char out[2])
    {
        if (m_n - m_pos < 2)
            return false;
        out[0] = m_p[m_pos];
        out[1] = m_p[m_pos + 1];
        m_pos += 2;
        return true;
    }

private:
    const unsigned char *m_p;
    uint32_t m_n;
    uint32_t m_pos = 0;
};

bool decodePairList(TableReader &r, HashConvert &t, int direction)
{
    unsigned step, ustep;
    unsigned running = 0, unit = 0;
    for (;;) {  // single-byte part
        if (!r.u8(step))
            return false;
        if (step == 0)
            break;
        if (!r.u16le(ustep))
            return false;
        running = (running + step) & 0xFF;
        unit = (unit + ustep) & 0xFFFF;
        if (direction == 0) {
            t.m_single[running] = (uint16_t)unit;
        } else {
            const unsigned char key[2] = {(unsigned char)(unit & 0xFF), (unsigned char)(unit >> 8)};
            const unsigned char value = (unsigned char)running;
            if (!t.insert(key, &value, 1))
                return false;
        }
    }
    running = 0;
    unit = 0;
    for (;;) {  // double-byte part
        if (!r.u16le(step))
            return false;
        if (step == 0)
            break;
        if (!r.u16le(ustep))
            return false;
        running = (running + step) & 0xFFFF;
        unit = (unit + ustep) & 0xFFFF;
        const unsigned char code[2] = {(unsigned char)(running >> 8), (unsigned char)(running & 0xFF)};
        const unsigned char u[2] = {(unsigned char)(unit & 0xFF), (unsigned char)(unit >> 8)};
        if (!(direction == 0 ? t.insert(code, u, 2) : t.insert(u, code, 2)))
            return false;
    }
    return true;
}

bool applyPatch(TableReader &r, HashConvert &t)
{
    t.m_removalsMade = 1;
    unsigned char key[2];
    for (;;) {
        if (!r.bytes2(key))
            return false;
        if (key[0] == 0 && key[1] == 0)
            break;
        if (!t.remove(key))
            return false;
    }
    for (;;) {
        unsigned v;
        if (!r.u8(v))
            return false;
        if (v == 0)
            break;
        if (!r.bytes2(key))
            return false;
        const unsigned char value = (unsigned char)v;
        if (!t.remove(key) || !t.insert(key, &value, 1))
            return false;
    }
    for (;;) {
        unsigned char value[2];
        if (!r.bytes2(value))
            return false;
        if (value[0] == 0 && value[1] == 0)
            break;
        if (!r.bytes2(key))
            return false;
        if (!t.remove(key) || !t.insert(key, value, 2))
            return false;
    }
    return true;
}

}  // namespace

bool decodeCodePageTableBytes(const unsigned char *p, uint32_t n, HashConvert &table, int direction)
{
    if (!p || n < 2)
        return false;
    table.setAsciiIdentity(p[0] == 'a');
    TableReader r(p + 2, n - 2);
    bool ok;
    if (p[1] == 'd')
        ok = direction == 1 && applyPatch(r, table);  // patches apply to from-Unicode tables only
    else
        ok = decodePairList(r, table, direction);
    if (ok)
        table.m_direction = direction == 1 ? HashConvert::kFromUnicode : HashConvert::kToUnicode;
    return ok;
}
