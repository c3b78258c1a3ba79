// AttributeSet: the attributes of one XML element (or of a document's declaration), packed into
// one text buffer of names and values plus one array of their lengths, so an element pays two
// allocations for its attributes whatever their number. Values are held unescaped.
#pragma once
#include <cstdint>

#include "foundation/NodePool.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class ExtIntArray;

class AttributeSet : public OrvaneObject {
public:
    AttributeSet() = default;
    ~AttributeSet() override;
    AttributeSet(const AttributeSet &) = delete;
    AttributeSet &operator=(const AttributeSet &) = delete;

    // Sets made on the heap live in blocks of the XML pool: made only by createNew, freed by delete.
    static AttributeSet *createNew();
    static void *operator new(size_t) = delete;
    static void operator delete(void *p) { NodePool::release(p); }

    // An empty name adds nothing and succeeds; false only when storage cannot be created.
    bool addAttribute(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen);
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
    ExtIntArray *m_lengths = nullptr;
    orvane::StringBuffer *m_text = nullptr;

private:
    bool ensureStorage();
    bool appendPair(const char *name, uint32_t nameLen, const char *value, uint32_t valueLen);
    // Index of the first attribute named exactly name[0..n), or -1; *offset receives its start.
    int findName(const char *name, uint32_t n, uint32_t *offset) const;
    uint32_t offsetOf(int i) const;
};
