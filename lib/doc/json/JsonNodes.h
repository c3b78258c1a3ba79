// The JSON document tree: the document with its kept source text, objects, members and values.
// Names and strings stay in their escaped form (slices of the kept text until changed) and are
// unescaped only when read. Objects and values hand out weak references that handles hold.
#pragma once
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "foundation/DataBuffer.h"
#include "foundation/NodePool.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class _ovWeakPtr;
class _ovJsonBase;
class _ovJsonDoc;
class _ovJsonObject;
class _ovJsonValue;

enum : uint8_t { kJsonKindObject = 1, kJsonKindMember = 2, kJsonKindValue = 3 };
enum : uint8_t { kJsonFormSlice = 0, kJsonFormInline = 1, kJsonFormHeap = 2, kJsonFormArray = 3, kJsonFormObject = 4 };
enum : int {
    kJsonTypeString = 1,
    kJsonTypeNumber = 2,
    kJsonTypeObject = 3,
    kJsonTypeArray = 4,
    kJsonTypeBool = 5,
    kJsonTypeNull = 6
};
constexpr uint32_t kJsonNodeTag = 0x9AB300F2;

enum : size_t {
    kJsonNodeBytes = 24,  // every node is one block of this size; slot arrays are runs of blocks
    kJsonBlockSlots = kJsonNodeBytes / sizeof(void *),
    kJsonMaxRunSlots = NodePool::kMaxRunBlocks * kJsonBlockSlots,  // larger slot arrays are large allocations
    kJsonValueInline = 15,  // longest value text stored in the node itself (with its NUL)
    kJsonNameInline = 7,    // longest name stored in the member itself (with its NUL)
};
enum : uint8_t { kJsonFlagWeak = 1 };  // the document lists a weak reference for the node

// Resolves the escapes of n bytes of escaped JSON text and appends the UTF-8 result. A \u escape of a
// high surrogate followed by a \u escape of a low surrogate becomes one 4-byte character; a lone
// surrogate keeps its 3-byte form. False only when appending fails.
bool jsonAppendUnescaped(const void *bytes, uint32_t n, orvane::StringBuffer &out);

// The members of an object or the elements of an array: a slot array in the document's pool, a
// run of blocks while it holds at most kJsonMaxRunSlots, else a large allocation of the pool.
struct _ovJsonSlots {
    _ovJsonBase **items;
    int32_t size;
    int32_t capacity;

    _ovJsonBase *at(int i) const { return (i >= 0 && i < size) ? items[i] : nullptr; }
    // Room for `need` slots: as many as whole blocks give when the list has none yet, else at
    // least double; false when out of memory or past the int range.
    bool reserve(NodePool &pool, int64_t need);
    // Clamped: i < 0 or i >= size appends.
    bool insert(NodePool &pool, int i, _ovJsonBase *node);
    bool append(NodePool &pool, _ovJsonBase *const *nodes, size_t n);
    // The node taken out of slot i (null when out of range).
    _ovJsonBase *removeAt(int i);
    // Frees the slot array (not the nodes); the list is empty after.
    void freeSlots();
};

// Value text: a slice of the document's text, up to kJsonValueInline bytes with a NUL, or a
// copy with a NUL in the pool; the other forms hold an array's slots or an owned object.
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
    _ovJsonSlots array;
    _ovJsonObject *object;
};

// Member names in 8 bytes: a slice, up to kJsonNameInline bytes with a NUL, or a pool copy that
// starts with its 32-bit length and ends with a NUL.
union _ovJsonName {
    struct {
        uint32_t offset;
        uint32_t length;
    } slice;
    char inl[8];
    char *heap;
};

// Node header: a validity tag and four bytes of kind and form, 8 bytes with no virtual table.
// The document a node belongs to is the context of the pool its block came from, so nodes do not
// store it. Nodes are freed as their own type (delete of the derived pointer or jsonFreeNode),
// never through a base pointer.
class _ovJsonBase {
public:
    explicit _ovJsonBase(uint8_t kind) : m_kind(kind) {}
    _ovJsonBase(const _ovJsonBase &) = delete;
    _ovJsonBase &operator=(const _ovJsonBase &) = delete;

    bool isValidObject() const { return m_tag == kJsonNodeTag; }
    _ovJsonDoc *doc() const;

    uint32_t m_tag = kJsonNodeTag;
    uint8_t m_kind;
    uint8_t m_form = kJsonFormInline;  // a value's store or a member's name
    uint8_t m_quoted = 0;
    uint8_t m_flags = 0;

protected:
    ~_ovJsonBase() { clearTag(m_tag); }
};

// Frees a node and everything under it, of any kind and depth.
void jsonFreeNode(_ovJsonBase *node);

class _ovJsonDoc : public OrvaneObject {
public:
    _ovJsonDoc();
    ~_ovJsonDoc() override;
    static _ovJsonDoc *createNew();

    // Deletes the old root, makes a new empty one and clears the text; false when out of memory.
    bool resetRoot();
    // The weak reference of a node of this document with one reference added for the caller,
    // made and listed on first use; null when out of memory. It carries the node as an
    // _ovJsonBase pointer.
    _ovWeakPtr *weakRefOf(_ovJsonBase *node);
    // Clears and forgets the listed reference of a node being freed.
    void dropWeakRef(_ovJsonBase *node);

    _ovJsonObject *m_root = nullptr;  // owned
    DataBuffer m_text;
    NodePool m_pool;  // declared last: destroyed after the root's teardown has given back its blocks

private:
    // Frees the whole tree. Everything a node holds lives in the pool (blocks, slot arrays, long
    // texts) except weak references, which are listed here; so once those are cleared the pool
    // drops all its memory at once instead of visiting every node.
    void freeTree();

    std::mutex m_weakLock;
    std::unordered_map<const _ovJsonBase *, _ovWeakPtr *> m_weakRefs;  // one reference each
};

// Objects, members and values live in blocks of their document's pool: they are made only by
// their createNew and freed by delete, which hands the block back.
class _ovJsonPooled : public _ovJsonBase {
public:
    using _ovJsonBase::_ovJsonBase;
    static void *operator new(size_t) = delete;
    static void operator delete(void *p) { NodePool::release(p); }

protected:
    ~_ovJsonPooled() = default;
    // The node's weak reference with one reference added for the caller; null when out of memory.
    _ovWeakPtr *weakRef();
    void dropWeakRef();
};

class _ovJsonObject : public _ovJsonPooled {
public:
    _ovJsonObject() : _ovJsonPooled(kJsonKindObject), m_members{nullptr, 0, 0} {}
    ~_ovJsonObject();
    static _ovJsonObject *createNew(_ovJsonDoc *doc);

    _ovWeakPtr *getWeakRef() { return weakRef(); }
    int findMember(const char *name, uint32_t len) const;
    int getNumMembers() const { return m_members.size; }
    class _ovJsonMember *getMember(int i) const;
    bool getNameAt(int i, orvane::StringBuffer &out) const;
    bool getStringAt(int i, orvane::StringBuffer &out) const;
    int getTypeAt(int i) const;
    // Weak reference (one added) of member i's array or object value; i < 0 means the last member.
    _ovWeakPtr *getArrayRefAt(int i);
    _ovWeakPtr *getObjectRefAt(int i);
    bool clearMembers();
    bool appendMember(class _ovJsonMember *m);
    // Appends parsed members in one step, the slot array sized exactly when it was empty.
    bool appendMembers(_ovJsonBase *const *members, size_t n);
    bool removeMemberAt(int i);

    _ovJsonSlots m_members;  // owned, with the members
};

class _ovJsonMember : public _ovJsonPooled {
public:
    _ovJsonMember() : _ovJsonPooled(kJsonKindMember) { m_name.inl[0] = 0; }
    ~_ovJsonMember();
    static _ovJsonMember *createNew(_ovJsonDoc *doc);

    bool setNameSlice(uint32_t offset, uint32_t len);
    bool setNameCopy(const char *bytes, uint32_t len);
    // The stored (escaped) name bytes; null when a slice lies outside the document's text.
    const char *nameBytes(uint32_t &len) const;

    _ovJsonName m_name;  // its form is m_form
    class _ovJsonValue *m_value = nullptr;  // owned

private:
    void freeName();
};

class _ovJsonValue : public _ovJsonPooled {
public:
    explicit _ovJsonValue(bool quoted) : _ovJsonPooled(kJsonKindValue)
    {
        m_quoted = quoted ? 1 : 0;
        m_store.inl[0] = 0;
    }
    ~_ovJsonValue();
    static _ovJsonValue *createNew(_ovJsonDoc *doc, bool quoted);

    bool isLive() const { return isValidObject() && m_kind == kJsonKindValue; }
    _ovWeakPtr *getWeakRef() { return isLive() ? weakRef() : nullptr; }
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
    // Appends parsed elements in one step, the slot array sized exactly when it was empty.
    bool appendElements(_ovJsonBase *const *nodes, size_t n);

    _ovJsonText m_store;  // its form is m_form

private:
    void freeContent();
};

static_assert(sizeof(_ovJsonObject) <= kJsonNodeBytes && sizeof(_ovJsonMember) <= kJsonNodeBytes &&
                  sizeof(_ovJsonValue) <= kJsonNodeBytes,
              "every node fits one block");
