// The two table classes behind code-page conversion: HashConvert (2-byte keys to 1- or 2-byte
// values, plus a direct table for single bytes) and UnicodeLookup (byte to UTF-16 unit), and the
// decoder that fills a HashConvert from a compiled table string.
#pragma once
#include <cstdint>

class UnicodeLookup {
public:
    UnicodeLookup();
    virtual ~UnicodeLookup() = default;

    // Null when memory is exhausted.
    static UnicodeLookup *createNew();

    // Entry 0 is 0; elsewhere 0 means the byte has no character.
    uint16_t m_units[256];
};

class HashConvert {
public:
    virtual ~HashConvert();
    HashConvert(const HashConvert &) = delete;
    HashConvert &operator=(const HashConvert &) = delete;

    static constexpr int kFromUnicode = 1;
    static constexpr int kToUnicode = 2;

    // New empty table (all counts 0, ASCII identity off); null when memory is exhausted.
    static HashConvert *create(int codePage);

    // Drops all content; n primary slots and max(n / 2, 283) overflow buckets. False when
    // memory is exhausted (the table is then empty, without slots or buckets).
    bool init(uint32_t n);

    // Stores the pair: in its primary slot when that is empty, else at the end of its overflow
    // bucket. False when there are no buckets or memory is exhausted.
    bool insert(const unsigned char key[2], const unsigned char *value, unsigned valueLen);
    // The value (1 or 2 bytes) written to value[0..], or 0 when the key is absent.
    unsigned lookup(const unsigned char key[2], unsigned char value[2]) const;
    // Deletes the key from its primary slot, or rebuilds its overflow bucket without it.
    bool remove(const unsigned char key[2]);

    bool getAsciiIdentity() const { return m_asciiIdentity != 0; }
    void setAsciiIdentity(bool on) { m_asciiIdentity = on ? 1 : 0; }

    // Fills a to-Unicode table from this from-Unicode table (every stored pair, reversed).
    bool invertInto(HashConvert &target) const;
    // Entries 1-255 of the lookup from the single-byte table.
    void fillUnicodeLookup(UnicodeLookup &lookup) const;

    // Helpers on the two key forms.
    // From-Unicode: the unit's code-page bytes (1 or 2, lead first), 0 when absent.
    unsigned lookupUnit(uint16_t unit, unsigned char bytes[2]) const
    {
        const unsigned char key[2] = {(unsigned char)(unit & 0xFF), (unsigned char)(unit >> 8)};
        return lookup(key, bytes);
    }
    // To-Unicode: the unit of a lead/trail pair; false when absent.
    bool lookupPair(unsigned char lead, unsigned char trail, uint16_t &unit) const
    {
        const unsigned char key[2] = {lead, trail};
        unsigned char v[2];
        if (lookup(key, v) != 2)
            return false;
        unit = (uint16_t)(v[0] | v[1] << 8);
        return true;
    }
    uint16_t singleByteUnit(unsigned char b) const { return m_single[b]; }

    uint8_t m_asciiIdentity = 0;
    uint32_t m_overflowCount = 0;
    // m_overflowCount byte lists (null = empty): records [2][k0][k1][len][value...], ended by 0.
    unsigned char **m_overflow = nullptr;
    uint32_t m_slotCount = 0;
    // m_slotCount records of 5 bytes: k0, k1, v0, v1, one-byte-value flag; key 00 00 = empty.
    unsigned char *m_slots = nullptr;
    uint8_t m_removalsMade = 0;
    int32_t m_direction = 0;
    int32_t m_codePage = 0;
    uint16_t m_single[256];

private:
    explicit HashConvert(int codePage);
    void freeContent();
};

// Fills `table` (given its slots by init) from a decoded table: byte 0 'a' for ASCII identity,
// byte 1 'd' for a patch (direction 1 only) or anything else for a pair list. Direction 1 fills a
// from-Unicode table, 0 a to-Unicode table. False when the content is malformed (a list runs past
// the end) or memory runs out; the table's content is then unspecified.
bool decodeCodePageTableBytes(const unsigned char *p, uint32_t n, HashConvert &table, int direction);

// Decodes a table string ("c" + base64 of a headed bzip2 block, or "x" + base64 of the raw table)
// into `table`, which must have been given its slots (init). Direction 1 fills a from-Unicode
// table (and applies patches), 0 a to-Unicode table. False when the container is damaged, the
// table inside is malformed, or memory runs out; the table's content is then unspecified.
bool decodeCodePageTable(const char *text, uint32_t len, HashConvert &table, int direction);
