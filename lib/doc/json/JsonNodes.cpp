// The JSON node classes: storage of names and values (slice, inline, heap, array, object), the
// queries the handles and the path code use, and a teardown that frees a subtree of any depth
// without recursing once per level.
#include "doc/json/JsonNodes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "doc/json/JsonEmitter.h"
#include "foundation/PlainString.h"
#include "foundation/RefCountedObject.h"

namespace {

// Frees a subtree of any depth without recursing once per level: each node's children are
// detached onto a work list before the node is destroyed (non-virtually: the kind is known), so
// destructors never meet a child. Every node of a subtree belongs to the same document, so all
// blocks go back through one batch of its pool.
void freeDetached(_ovJsonBase *node, std::vector<_ovJsonBase *> &pending);

// Queues a detached child, unread (its line is fetched while others are freed); recursion only
// when the list cannot grow (out of memory).
void queueChild(_ovJsonBase *child, std::vector<_ovJsonBase *> &pending)
{
    if (child == nullptr)
        return;
    __builtin_prefetch(child, 1);
    try {
        pending.push_back(child);
    } catch (...) {
        freeDetached(child, pending);
    }
}

// Queues the elements of a list and frees its slots.
void queueListAndFree(_ovJsonSlots &list, std::vector<_ovJsonBase *> &pending)
{
    for (int i = 0; i < list.size; ++i)
        queueChild(list.items[i], pending);
    list.freeSlots();
}

void freeDetached(_ovJsonBase *node, std::vector<_ovJsonBase *> &pending)
{
    if (!node->isValidObject())
        return;
    switch (node->m_kind) {
    case kJsonKindObject: {
        auto *o = static_cast<_ovJsonObject *>(node);
        queueListAndFree(o->m_members, pending);
        o->_ovJsonObject::~_ovJsonObject();
        break;
    }
    case kJsonKindMember: {
        auto *m = static_cast<_ovJsonMember *>(node);
        _ovJsonValue *v = m->m_value;
        m->m_value = nullptr;
        queueChild(v, pending);
        m->_ovJsonMember::~_ovJsonMember();
        break;
    }
    case kJsonKindValue: {
        auto *v = static_cast<_ovJsonValue *>(node);
        if (v->m_form == kJsonFormArray) {
            queueListAndFree(v->m_store.array, pending);
            v->m_form = kJsonFormInline;
            v->m_store.inl[0] = 0;
        } else if (v->m_form == kJsonFormObject) {
            _ovJsonObject *o = v->m_store.object;
            v->m_form = kJsonFormInline;
            v->m_store.inl[0] = 0;
            queueChild(o, pending);
        }
        v->_ovJsonValue::~_ovJsonValue();
        break;
    }
    default: return;  // not a node
    }
    NodePool::release(node);
}

void disposeNode(_ovJsonBase *node)
{
    if (node == nullptr || !node->isValidObject())
        return;
    NodePool::Batch batch(&node->doc()->m_pool);
    std::vector<_ovJsonBase *> pending;
    freeDetached(node, pending);
    while (!pending.empty()) {
        _ovJsonBase *next = pending.back();
        pending.pop_back();
        freeDetached(next, pending);
    }
}

// Hands every element to the teardown and frees the slots.
void disposeList(_ovJsonSlots &list)
{
    for (int i = 0; i < list.size; ++i)
        disposeNode(list.items[i]);
    list.freeSlots();
}

// Text bytes of a slice of the document's text.
const char *sliceBytes(uint32_t offset, uint32_t length, const _ovJsonDoc *doc, uint32_t &len)
{
    const uint64_t end = (uint64_t)offset + length;
    if (end > doc->m_text.getSize())
        return nullptr;
    len = length;
    const unsigned char *base = doc->m_text.getData();
    return base ? reinterpret_cast<const char *>(base) + offset : (len == 0 ? "" : nullptr);
}

// A copy of len bytes with a NUL after them in the document's pool, at `at` bytes into an
// allocation of at + len + 1; null when out of memory.
char *poolCopy(_ovJsonDoc *doc, const char *bytes, uint32_t len, size_t at)
{
    auto *copy = static_cast<char *>(doc->m_pool.allocateLarge(at + (size_t)len + 1));
    if (copy == nullptr)
        return nullptr;
    if (len)
        std::memcpy(copy + at, bytes, len);
    copy[at + len] = 0;
    return copy;
}

}  // namespace

bool jsonAppendUnescaped(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    return orvane::StringBuffer::appendJsonUnescaped(bytes, n, out);
}

// ---- Slot lists ----

bool _ovJsonSlots::reserve(NodePool &pool, int64_t need)
{
    if (need <= capacity)
        return true;
    if (need > 0x7FFFFFFF)
        return false;
    int64_t cap = capacity > 0 ? std::max<int64_t>(need, 2 * (int64_t)capacity) : need;
    void *fresh;
    if (cap <= (int64_t)kJsonMaxRunSlots) {
        const size_t blocks = ((size_t)cap + kJsonBlockSlots - 1) / kJsonBlockSlots;
        cap = (int64_t)(blocks * kJsonBlockSlots);
        fresh = pool.allocateRun(blocks);
    } else {
        cap = std::min<int64_t>(cap, 0x7FFFFFFF);
        fresh = pool.allocateLarge(sizeof(_ovJsonBase *) * (size_t)cap);
    }
    if (fresh == nullptr)
        return false;
    const int32_t kept = size;
    if (kept)
        std::memcpy(fresh, items, sizeof(_ovJsonBase *) * (size_t)kept);
    freeSlots();
    items = static_cast<_ovJsonBase **>(fresh);
    capacity = (int32_t)cap;
    size = kept;
    return true;
}

void _ovJsonSlots::freeSlots()
{
    // The capacity tells the two kinds of slot memory apart: runs hold at most kJsonMaxRunSlots.
    if (capacity > (int32_t)kJsonMaxRunSlots)
        NodePool::releaseLarge(items);
    else if (capacity > 0)
        NodePool::releaseRun(items, (size_t)capacity / kJsonBlockSlots);
    items = nullptr;
    capacity = 0;
    size = 0;
}

bool _ovJsonSlots::insert(NodePool &pool, int i, _ovJsonBase *node)
{
    if (!reserve(pool, (int64_t)size + 1))
        return false;
    if (i < 0 || i >= size)
        i = size;
    std::memmove(items + i + 1, items + i, sizeof(_ovJsonBase *) * (size_t)(size - i));
    items[i] = node;
    ++size;
    return true;
}

bool _ovJsonSlots::append(NodePool &pool, _ovJsonBase *const *nodes, size_t n)
{
    if (!reserve(pool, (int64_t)size + (int64_t)n))
        return false;
    if (n)
        std::memcpy(items + size, nodes, sizeof(_ovJsonBase *) * n);
    size += (int32_t)n;
    return true;
}

_ovJsonBase *_ovJsonSlots::removeAt(int i)
{
    if (i < 0 || i >= size)
        return nullptr;
    _ovJsonBase *node = items[i];
    std::memmove(items + i, items + i + 1, sizeof(_ovJsonBase *) * (size_t)(size - i - 1));
    --size;
    return node;
}

// ---- Nodes and the document ----

_ovJsonDoc *_ovJsonBase::doc() const { return static_cast<_ovJsonDoc *>(NodePool::contextOf(this)); }

_ovWeakPtr *_ovJsonPooled::weakRef() { return doc()->weakRefOf(this); }

void _ovJsonPooled::dropWeakRef()
{
    if (m_flags & kJsonFlagWeak)
        doc()->dropWeakRef(this);
}

_ovJsonDoc::_ovJsonDoc() : m_pool(kJsonNodeBytes, this, alignof(_ovJsonValue)) {}

void jsonFreeNode(_ovJsonBase *node) { disposeNode(node); }

_ovJsonDoc::~_ovJsonDoc() { freeTree(); }

void _ovJsonDoc::freeTree()
{
    std::unordered_map<const _ovJsonBase *, _ovWeakPtr *> refs;
    {
        std::lock_guard<std::mutex> guard(m_weakLock);
        refs.swap(m_weakRefs);
    }
    // Cleared before any memory goes, so no handle reaches a freed node.
    for (auto &entry : refs)
        entry.second->setPointer(nullptr);
    if (!m_pool.dropAll()) {
        // A batch is open: node by node, with the flags of the nodes still telling what is listed.
        {
            std::lock_guard<std::mutex> guard(m_weakLock);
            m_weakRefs.swap(refs);
        }
        disposeNode(m_root);
    }
    m_root = nullptr;
    for (auto &entry : refs)
        entry.second->decRefCount();
}

_ovWeakPtr *_ovJsonDoc::weakRefOf(_ovJsonBase *node)
{
    std::lock_guard<std::mutex> guard(m_weakLock);
    if (node->m_flags & kJsonFlagWeak) {
        auto it = m_weakRefs.find(node);
        if (it != m_weakRefs.end()) {
            it->second->incRefCount();
            return it->second;
        }
    }
    _ovWeakPtr *fresh = _ovWeakPtr::createNewObject(node);
    if (fresh == nullptr)
        return nullptr;
    try {
        m_weakRefs.emplace(node, fresh);
    } catch (...) {
        fresh->decRefCount();
        return nullptr;
    }
    node->m_flags |= kJsonFlagWeak;
    fresh->incRefCount();
    return fresh;
}

void _ovJsonDoc::dropWeakRef(_ovJsonBase *node)
{
    _ovWeakPtr *weak = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_weakLock);
        auto it = m_weakRefs.find(node);
        if (it != m_weakRefs.end()) {
            weak = it->second;
            m_weakRefs.erase(it);
        }
        node->m_flags &= (uint8_t)~kJsonFlagWeak;
    }
    if (weak) {
        weak->setPointer(nullptr);
        weak->decRefCount();
    }
}

_ovJsonDoc *_ovJsonDoc::createNew() { return new (std::nothrow) _ovJsonDoc(); }

bool _ovJsonDoc::resetRoot()
{
    freeTree();
    m_root = _ovJsonObject::createNew(this);
    m_text.clear();
    return m_root != nullptr;
}

// ---- Object ----

_ovJsonObject::~_ovJsonObject()
{
    dropWeakRef();
    disposeList(m_members);
}

_ovJsonObject *_ovJsonObject::createNew(_ovJsonDoc *doc)
{
    void *p = doc ? doc->m_pool.allocate() : nullptr;
    return p ? ::new (p) _ovJsonObject() : nullptr;
}

int _ovJsonObject::findMember(const char *name, uint32_t len) const
{
    const int n = getNumMembers();
    for (int i = 0; i < n; ++i) {
        const _ovJsonMember *m = static_cast<const _ovJsonMember *>(m_members.items[i]);
        uint32_t mlen = 0;
        const char *mb = m->nameBytes(mlen);
        if (mb && mlen == len && (len == 0 || std::memcmp(mb, name, len) == 0))
            return i;
    }
    return -1;
}

_ovJsonMember *_ovJsonObject::getMember(int i) const { return static_cast<_ovJsonMember *>(m_members.at(i)); }

bool _ovJsonObject::getNameAt(int i, orvane::StringBuffer &out) const
{
    const _ovJsonMember *m = getMember(i);
    if (m == nullptr)
        return false;
    uint32_t len = 0;
    const char *b = m->nameBytes(len);
    return b != nullptr && jsonAppendUnescaped(b, len, out);
}

bool _ovJsonObject::getStringAt(int i, orvane::StringBuffer &out) const
{
    const _ovJsonMember *m = getMember(i);
    return m && m->m_value && m->m_value->getString(out);
}

int _ovJsonObject::getTypeAt(int i) const
{
    const _ovJsonMember *m = getMember(i);
    return (m && m->m_value) ? m->m_value->getType() : -1;
}

_ovWeakPtr *_ovJsonObject::getArrayRefAt(int i)
{
    if (i < 0)
        i = getNumMembers() - 1;
    _ovJsonMember *m = getMember(i);
    if (m == nullptr || m->m_value == nullptr || !m->m_value->isLive() || m->m_value->m_form != kJsonFormArray)
        return nullptr;
    return m->m_value->getWeakRef();
}

_ovWeakPtr *_ovJsonObject::getObjectRefAt(int i)
{
    if (i < 0)
        i = getNumMembers() - 1;
    _ovJsonMember *m = getMember(i);
    if (m == nullptr || m->m_value == nullptr || !m->m_value->isLive() || m->m_value->m_form != kJsonFormObject ||
        m->m_value->m_store.object == nullptr)
        return nullptr;
    return m->m_value->m_store.object->getWeakRef();
}

bool _ovJsonObject::clearMembers()
{
    disposeList(m_members);
    return true;
}

bool _ovJsonObject::appendMember(_ovJsonMember *m) { return m_members.insert(doc()->m_pool, -1, m); }

bool _ovJsonObject::appendMembers(_ovJsonBase *const *members, size_t n)
{
    return m_members.append(doc()->m_pool, members, n);
}

bool _ovJsonObject::removeMemberAt(int i)
{
    _ovJsonBase *m = m_members.removeAt(i);
    if (m == nullptr)
        return false;
    disposeNode(m);
    return true;
}

// ---- Member ----

_ovJsonMember::~_ovJsonMember()
{
    freeName();
    disposeNode(m_value);
    m_value = nullptr;
}

_ovJsonMember *_ovJsonMember::createNew(_ovJsonDoc *doc)
{
    void *p = doc ? doc->m_pool.allocate() : nullptr;
    return p ? ::new (p) _ovJsonMember() : nullptr;
}

void _ovJsonMember::freeName()
{
    if (m_form == kJsonFormHeap)
        NodePool::releaseLarge(m_name.heap);
    m_form = kJsonFormInline;
    m_name.inl[0] = 0;
}

bool _ovJsonMember::setNameSlice(uint32_t offset, uint32_t len)
{
    freeName();
    if (len == 0)
        return true;
    m_name.slice.offset = offset;
    m_name.slice.length = len;
    m_form = kJsonFormSlice;
    return true;
}

bool _ovJsonMember::setNameCopy(const char *bytes, uint32_t len)
{
    freeName();
    if (len <= kJsonNameInline) {
        if (len)
            std::memcpy(m_name.inl, bytes, len);
        m_name.inl[len] = 0;
        return true;
    }
    char *copy = poolCopy(doc(), bytes, len, sizeof(uint32_t));
    if (copy == nullptr)
        return false;
    std::memcpy(copy, &len, sizeof(uint32_t));
    m_name.heap = copy;
    m_form = kJsonFormHeap;
    return true;
}

const char *_ovJsonMember::nameBytes(uint32_t &len) const
{
    len = 0;
    switch (m_form) {
    case kJsonFormInline: len = (uint32_t)std::strlen(m_name.inl); return m_name.inl;
    case kJsonFormHeap: std::memcpy(&len, m_name.heap, sizeof(uint32_t)); return m_name.heap + sizeof(uint32_t);
    case kJsonFormSlice: return sliceBytes(m_name.slice.offset, m_name.slice.length, doc(), len);
    default: return nullptr;
    }
}

// ---- Value ----

_ovJsonValue::~_ovJsonValue()
{
    if (!isLive())
        return;
    dropWeakRef();
    freeContent();
}

_ovJsonValue *_ovJsonValue::createNew(_ovJsonDoc *doc, bool quoted)
{
    void *p = doc ? doc->m_pool.allocate() : nullptr;
    return p ? ::new (p) _ovJsonValue(quoted) : nullptr;
}

void _ovJsonValue::freeContent()
{
    switch (m_form) {
    case kJsonFormHeap: NodePool::releaseLarge(m_store.heap.bytes); break;
    case kJsonFormArray: disposeList(m_store.array); break;
    case kJsonFormObject: disposeNode(m_store.object); break;
    default: break;
    }
    m_form = kJsonFormInline;
    m_store.inl[0] = 0;
}

bool _ovJsonValue::setText(const char *bytes, uint32_t len, bool quoted)
{
    if (!isLive())
        return false;
    freeContent();
    m_quoted = quoted ? 1 : 0;
    if (len <= kJsonValueInline) {
        if (len)
            std::memcpy(m_store.inl, bytes, len);
        m_store.inl[len] = 0;
        return true;
    }
    char *copy = poolCopy(doc(), bytes, len, 0);
    if (copy == nullptr)
        return false;
    m_store.heap.bytes = copy;
    m_store.heap.length = len;
    m_form = kJsonFormHeap;
    return true;
}

void _ovJsonValue::setSlice(uint32_t offset, uint32_t len, bool quoted)
{
    if (!isLive())
        return;
    freeContent();
    m_quoted = quoted ? 1 : 0;
    if (len == 0)
        return;  // empty strings store nothing
    m_store.slice.offset = offset;
    m_store.slice.length = len;
    m_form = kJsonFormSlice;
}

bool _ovJsonValue::setEmptyArray()
{
    if (!isLive())
        return false;
    freeContent();
    m_quoted = 0;
    m_store.array = _ovJsonSlots{nullptr, 0, 0};
    m_form = kJsonFormArray;
    return true;
}

void _ovJsonValue::setObject(_ovJsonObject *obj)
{
    if (!isLive())
        return;
    freeContent();
    m_quoted = 0;
    m_store.object = obj;
    m_form = kJsonFormObject;
}

const char *_ovJsonValue::textBytes(uint32_t &len) const
{
    len = 0;
    if (!isLive())
        return nullptr;
    switch (m_form) {
    case kJsonFormInline: len = (uint32_t)std::strlen(m_store.inl); return m_store.inl;
    case kJsonFormHeap: len = m_store.heap.length; return m_store.heap.bytes;
    case kJsonFormSlice: return sliceBytes(m_store.slice.offset, m_store.slice.length, doc(), len);
    default: return nullptr;
    }
}

bool _ovJsonValue::getString(orvane::StringBuffer &out) const
{
    if (!isLive())
        return false;
    if (m_form == kJsonFormArray || m_form == kJsonFormObject) {
        _ovJsonEmitOptions opts;
        initJsonEmitOptions(opts);
        if (m_form == kJsonFormArray)
            return emitJsonArray(this, out, opts);
        return emitJsonObject(m_store.object, out, opts);
    }
    uint32_t len = 0;
    const char *b = textBytes(len);
    return b != nullptr && jsonAppendUnescaped(b, len, out);
}

int _ovJsonValue::getType() const
{
    if (!isLive())
        return -1;
    if (m_form == kJsonFormObject)
        return kJsonTypeObject;
    if (m_form == kJsonFormArray)
        return kJsonTypeArray;
    if (m_quoted)
        return kJsonTypeString;
    orvane::StringBuffer sb;
    uint32_t len = 0;
    const char *b = textBytes(len);
    if (b)
        jsonAppendUnescaped(b, len, sb);
    if (sb.equals("true") || sb.equals("false"))
        return kJsonTypeBool;
    if (sb.equals("null"))
        return kJsonTypeNull;
    return kJsonTypeNumber;
}

int _ovJsonValue::getArraySize() const { return (isLive() && m_form == kJsonFormArray) ? m_store.array.size : 0; }

_ovJsonBase *_ovJsonValue::elementAt(int i) const
{
    return (isLive() && m_form == kJsonFormArray) ? m_store.array.at(i) : nullptr;
}

_ovWeakPtr *_ovJsonValue::getElementRef(int i)
{
    _ovJsonBase *e = elementAt(i);
    if (e == nullptr)
        return nullptr;
    if (e->m_kind == kJsonKindObject)
        return static_cast<_ovJsonObject *>(e)->getWeakRef();
    if (e->m_kind == kJsonKindValue)
        return static_cast<_ovJsonValue *>(e)->getWeakRef();
    return nullptr;
}

int _ovJsonValue::getElementType(int i) const
{
    const _ovJsonBase *e = elementAt(i);
    if (e == nullptr)
        return -1;
    if (e->m_kind == kJsonKindObject)
        return kJsonTypeObject;
    if (e->m_kind == kJsonKindValue)
        return static_cast<const _ovJsonValue *>(e)->getType();
    return -1;
}

bool _ovJsonValue::getElementString(int i, orvane::StringBuffer &out) const
{
    const _ovJsonBase *e = elementAt(i);
    if (e == nullptr)
        return false;
    if (e->m_kind == kJsonKindValue)
        return static_cast<const _ovJsonValue *>(e)->getString(out);
    if (e->m_kind == kJsonKindObject) {
        _ovJsonEmitOptions opts;
        initJsonEmitOptions(opts);
        return emitJsonObject(static_cast<const _ovJsonObject *>(e), out, opts);
    }
    return false;
}

bool _ovJsonValue::addElementAt(int i, _ovJsonBase *node)
{
    if (!isLive() || node == nullptr || m_form != kJsonFormArray)
        return false;
    return m_store.array.insert(doc()->m_pool, i, node);
}

bool _ovJsonValue::appendElements(_ovJsonBase *const *nodes, size_t n)
{
    if (!isLive() || m_form != kJsonFormArray)
        return false;
    return m_store.array.append(doc()->m_pool, nodes, n);
}
