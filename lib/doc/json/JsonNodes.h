// The JSON document tree: the document with its kept source text, objects, members and values.
// Names and strings stay in their escaped form (slices of the kept text until changed) and are
// unescaped only when read. Objects and values hand out weak references that handles hold.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/NodePool.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class _ovWeakPtr;
class _ovJsonDoc;
class _ovJsonObject;

constexpr uint32_t kJsonValueTag = 0x9AB300F2;

enum : uint8_t { kJsonKindObject = 1, kJsonKindMember = 2, kJsonKindValue = 3, kJsonKindDoc = 4 };
enum : uint8_t { kJsonFormSlice = 0, kJsonFormInline = 1, kJsonFormHeap = 2, kJsonFormArray = 3, kJsonFormObject = 4 };
enum : int {
    kJsonTypeString = 1,
    kJsonTypeNumber = 2,
    kJsonTypeObject = 3,
    kJsonTypeArray = 4,
    kJsonTypeBool = 5,
    kJsonTypeNull = 6
};

// Resolves the escapes of n bytes of escaped JSON text and appends the UTF-8 result. A \u escape of a
// high surrogate followed by a \u escape of a low surrogate becomes one 4-byte character; a lone
// surrogate keeps its 3-byte form. False only when appending fails.
bool jsonAppendUnescaped(const void *bytes, uint32_t n, orvane::StringBuffer &out);

// 16 bytes of text storage shared by names and values.
union _ovJsonText {
    struct {
        uint32_t offset;
        uint32_t length;
    } slice;
    char inl[16];
    struct {
        char *bytes;
        uint32_t length;
    } heap;
    ExtPtrArray *array;
    _ovJsonObject *object;
};

class _ovJsonBase : public OrvaneObject {
public:
    _ovJsonBase(uint8_t kind, _ovJsonDoc *doc) : m_kind(kind), m_doc(doc) {}
    ~_ovJsonBase() override = default;

    uint8_t m_kind;
    _ovJsonDoc *m_doc;  // borrowed; null for a document
};

class _ovJsonDoc : public _ovJsonBase {
public:
    _ovJsonDoc();
    ~_ovJsonDoc() override;
    static _ovJsonDoc *createNew();

    // Deletes the old root, makes a new empty one and clears the text; false when out of memory.
    bool resetRoot();
    // Adds a node's new weak reference to the list the teardown clears; false when out of memory.
    bool registerWeakRef(_ovWeakPtr *weak);

    _ovJsonObject *m_root = nullptr;  // owned
    DataBuffer m_text;
    NodePool m_pool;  // declared last: destroyed after the root's teardown has given back its blocks

private:
    // Frees the whole tree. Everything a node holds lives in the pool (blocks, slot arrays, long
    // texts) except weak references, which are listed here; so once those are cleared the pool
    // drops all its memory at once instead of visiting every node.
    void freeTree();

    std::mutex m_weakLock;
    std::vector<_ovWeakPtr *> m_weakRefs;  // one reference each; targets of freed nodes are null
    size_t m_weakCompactAt = 64;
};

// Objects, members and values live in blocks of their document's pool: they are made only by
// their createNew and freed by delete, which hands the block back.
class _ovJsonPooled : public _ovJsonBase {
public:
    using _ovJsonBase::_ovJsonBase;
    static void *operator new(size_t) = delete;
    static void operator delete(void *p) { NodePool::release(p); }
};

// The member list of an object and the element list of an array, in a block of the same pool,
// with its slots in a block or, once they outgrow one, in a large allocation of that pool.
class _ovJsonList : public ExtPtrArray {
public:
    ~_ovJsonList() override;
    static ExtPtrArray *createNew(_ovJsonDoc *doc);
    static void *operator new(size_t) = delete;
    static void operator delete(void *p) { NodePool::release(p); }

    // Room for one more element of a list made by createNew, so that adding it does not make the
    // array grow on the heap; false when out of memory.
    static bool makeRoom(ExtPtrArray *list);

private:
    bool m_slotsLarge = false;
};

class _ovJsonObject : public _ovJsonPooled {
public:
    explicit _ovJsonObject(_ovJsonDoc *doc) : _ovJsonPooled(kJsonKindObject, doc) {}
    ~_ovJsonObject() override;
    static _ovJsonObject *createNew(_ovJsonDoc *doc);

    // The node's weak reference with one reference added for the caller; null when out of memory.
    _ovWeakPtr *getWeakRef();
    int findMember(const char *name, uint32_t len) const;
    int getNumMembers() const;
    class _ovJsonMember *getMember(int i) const;
    bool getNameAt(int i, orvane::StringBuffer &out) const;
    bool getStringAt(int i, orvane::StringBuffer &out) const;
    int getTypeAt(int i) const;
    // Weak reference (one added) of member i's array or object value; i < 0 means the last member.
    _ovWeakPtr *getArrayRefAt(int i);
    _ovWeakPtr *getObjectRefAt(int i);
    bool clearMembers();
    bool appendMember(class _ovJsonMember *m);  // the list created on first use
    bool removeMemberAt(int i);

    _ovWeakPtr *m_weak = nullptr;
    ExtPtrArray *m_members = nullptr;  // owned
};

class _ovJsonMember : public _ovJsonPooled {
public:
    explicit _ovJsonMember(_ovJsonDoc *doc) : _ovJsonPooled(kJsonKindMember, doc) { m_name.inl[0] = 0; }
    ~_ovJsonMember() override;
    static _ovJsonMember *createNew(_ovJsonDoc *doc);

    bool setNameSlice(uint32_t offset, uint32_t len);
    bool setNameCopy(const char *bytes, uint32_t len);
    // The stored (escaped) name bytes; null when a slice lies outside the document's text.
    const char *nameBytes(uint32_t &len) const;

    _ovJsonText m_name;
    class _ovJsonValue *m_value = nullptr;  // owned
    uint8_t m_nameForm = kJsonFormInline;
};

class _ovJsonValue : public _ovJsonPooled {
public:
    _ovJsonValue(_ovJsonDoc *doc, bool quoted) : _ovJsonPooled(kJsonKindValue, doc), m_quoted(quoted ? 1 : 0)
    {
        m_store.inl[0] = 0;
    }
    ~_ovJsonValue() override;
    static _ovJsonValue *createNew(_ovJsonDoc *doc, bool quoted);

    bool isLive() const { return m_valueTag == kJsonValueTag; }
    _ovWeakPtr *getWeakRef();
    // Frees what the value held and stores the bytes as they are (inline up to 15 bytes).
    bool setText(const char *bytes, uint32_t len, bool quoted);
    void setSlice(uint32_t offset, uint32_t len, bool quoted);
    // Frees what the value held and makes it an empty array or the owner of obj.
    bool setEmptyArray();
    void setObject(_ovJsonObject *obj);
    // Stored text bytes of a text form; null for arrays, objects and slices outside the text.
    const char *textBytes(uint32_t &len) const;
    bool getString(orvane::StringBuffer &out) const;
    int getType() const;

    int getArraySize() const;
    _ovJsonBase *elementAt(int i) const;  // a value or an object node
    _ovWeakPtr *getElementRef(int i);
    int getElementType(int i) const;
    bool getElementString(int i, orvane::StringBuffer &out) const;
    // Clamped: i < 0 or i >= size appends, otherwise inserts before element i.
    bool addElementAt(int i, _ovJsonBase *node);

    uint32_t m_valueTag = kJsonValueTag;
    _ovWeakPtr *m_weak = nullptr;
    _ovJsonText m_store;
    uint8_t m_form = kJsonFormInline;
    uint8_t m_quoted;

private:
    void freeContent();
};
