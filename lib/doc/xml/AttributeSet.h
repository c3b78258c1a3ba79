// AttributeSet: the attributes of one XML element (or of a document's declaration), packed into
// one buffer of lengths, names and values, so an element pays one piece for its attributes
// whatever their number. Values are held unescaped.
#pragma once
#include <cstdint>

#include "doc/xml/XmlArena.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class AttributeSet : public OrvaneObject {
public:
    AttributeSet() = default;
    ~AttributeSet() override;
    AttributeSet(const AttributeSet &) = delete;
    AttributeSet &operator=(const AttributeSet &) = delete;

    // On the heap, freed by delete; null when out of memory.
    static AttributeSet *createNew();
    // In an element's arena: never deleted, it goes with the arena (so does its buffer).
    static AttributeSet *createIn(XmlArena &arena);
    // Where the buffer grows next (an element's set is pointed at its document's arena before
    // each change); null for the heap.
    void useArena(XmlArena *arena) { m_arena = arena; }

    // An empty name adds nothing and succeeds; false only when storage cannot be created.
    bool addAttribute(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen)
    {
        // A parsed attribute usually fits the buffer as it is: written here without a call.
        if (name && nameLen && value && !m_lowerCaseNames && !m_replaceSameName &&
            uint64_t(m_used) + kEntryHead + nameLen + valueLen <= m_cap) {
            writeEntry(name, nameLen, value, valueLen);
            return true;
        }
        return addAttributeSlow(name, nameLen, value, valueLen);
    }
    // The name buffer is lower-cased in place when the set lower-cases names.
    bool addAttributeSb(orvane::StringBuffer &name, const char *value, uint32_t valueLen);

    // Empties out, then appends the value of the first attribute of that name.
    bool getAttribute(const char *name, orvane::StringBuffer &out) const;
    bool hasAttribute(const char *name) const;
    bool hasAttrWithValue(const char *name, const char *value) const;
    // Name pattern ("*:" matches the local part), value pattern with "*" wildcards.
    bool matchAttribute(const char *namePattern, bool caseSensitive, const char *valuePattern) const;
    // Removes every attribute of that name, at most 101 per call.
    bool removeAttribute(const char *name);
    void removeAll();
    int numAttributes() const;

    // Attribute i as pointer and length into the packed text; false when out of range.
    bool nameAt(int i, const char *&p, uint32_t &n) const;
    bool valueAt(int i, const char *&p, uint32_t &n) const;

    void setReplaceSameName(bool on) { m_replaceSameName = on ? 1 : 0; }
    void setLowerCaseNames(bool on) { m_lowerCaseNames = on ? 1 : 0; }

    // Appends ` name="escaped value"` for each attribute in order.
    void serialize(orvane::StringBuffer &out) const;

    uint8_t m_replaceSameName = 0;
    uint8_t m_lowerCaseNames = 0;

private:
    // Each attribute is 8 bytes of name and value lengths, then the name, then the value.
    struct Entry {
        const char *name;
        uint32_t nameLen;
        const char *value;
        uint32_t valueLen;
        uint32_t offset;  // of the entry in the buffer
        uint32_t size;  // of the whole entry
    };
    Entry entryAt(uint32_t offset) const;
    bool appendPair(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen);
    enum : uint32_t { kEntryHead = 8 };
    bool addAttributeSlow(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen);
    bool appendPacked(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen)
    {
        if (uint64_t(m_used) + kEntryHead + nameLen + valueLen > m_cap)
            return appendGrowing(name, nameLen, value, valueLen);
        writeEntry(name, nameLen, value, valueLen);
        return true;
    }
    bool appendGrowing(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen);
    // The caller has made room for the entry.
    void writeEntry(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen)
    {
        char *p = m_buf + m_used;
        std::memcpy(p, &nameLen, 4);
        std::memcpy(p + 4, &valueLen, 4);
        XmlArena::copyBytes(p + kEntryHead, name, nameLen);
        XmlArena::copyBytes(p + kEntryHead + nameLen, value, valueLen);
        m_used += kEntryHead + nameLen + valueLen;
        ++m_count;
    }
    bool reserve(uint32_t total);
    void freeBuffer();
    // The first attribute named exactly name[0..n); false when none.
    bool findName(const char *name, uint32_t n, Entry &found) const;
    bool entryOf(int i, Entry &e) const;

    XmlArena *m_arena = nullptr;
    char *m_buf = nullptr;
    uint32_t m_used = 0;
    uint32_t m_cap = 0;
    uint32_t m_count = 0;
    uint8_t m_bufInline = 0;  // m_buf is the tail of the set's own piece
};