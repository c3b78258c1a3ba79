// The JSON node classes: storage of names and values (slice, inline, heap, array, object), the
// queries the handles and the path code use, and a teardown that frees a subtree of any depth
// without recursing once per level.
#include "doc/json/JsonNodes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "doc/json/JsonEmitter.h"
#include "foundation/ExtPtrArray.h"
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
void queueChild(OrvaneObject *child, std::vector<_ovJsonBase *> &pending)
{
    if (child == nullptr)
        return;
    __builtin_prefetch(child, 1);
    try {
        pending.push_back(static_cast<_ovJsonBase *>(child));
    } catch (...) {
        freeDetached(static_cast<_ovJsonBase *>(child), pending);
    }
}

// Queues the elements of a list and frees the list itself.
void queueListAndFree(ExtPtrArray *list, std::vector<_ovJsonBase *> &pending)
{
    if (list == nullptr || !list->isValidObject())
        return;
    for (int i = 0; i < list->m_size; ++i)
        queueChild(list->m_slots[i], pending);
    list->forgetAll();
    delete list;
}

void freeDetached(_ovJsonBase *node, std::vector<_ovJsonBase *> &pending)
{
    if (!node->isValidObject())
        return;
    switch (node->m_kind) {
    case kJsonKindObject: {
        auto *o = static_cast<_ovJsonObject *>(node);
        ExtPtrArray *members = o->m_members;
        o->m_members = nullptr;
        queueListAndFree(members, pending);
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
        if (v->isLive() && v->m_form == kJsonFormArray) {
            ExtPtrArray *list = v->m_store.array;
            v->m_form = kJsonFormInline;
            v->m_store.inl[0] = 0;
            queueListAndFree(list, pending);
        } else if (v->isLive() && v->m_form == kJsonFormObject) {
            _ovJsonObject *o = v->m_store.object;
            v->m_form = kJsonFormInline;
            v->m_store.inl[0] = 0;
            queueChild(o, pending);
        }
        v->_ovJsonValue::~_ovJsonValue();
        break;
    }
    default: OrvaneObject::deleteObject(node); return;  // not a pooled node
    }
    NodePool::release(node);
}

void disposeNode(OrvaneObject *node)
{
    if (node == nullptr || !node->isValidObject())
        return;
    auto *top = static_cast<_ovJsonBase *>(node);
    NodePool::Batch batch(top->m_doc ? &top->m_doc->m_pool : nullptr);
    std::vector<_ovJsonBase *> pending;
    freeDetached(top, pending);
    while (!pending.empty()) {
        _ovJsonBase *next = pending.back();
        pending.pop_back();
        freeDetached(next, pending);
    }
}

// Hands every element to the teardown and frees the list itself.
void disposeList(ExtPtrArray *list)
{
    if (list == nullptr)
        return;
    for (int i = 0; i < list->m_size; ++i)
        disposeNode(list->m_slots[i]);
    list->forgetAll();
    delete list;
}

bool targetSet(_ovWeakPtr *weak)
{
    if (weak->lockPointer() == nullptr)
        return false;
    weak->unlockPointer();
    return true;
}

void releaseWeak(_ovWeakPtr *&weak)
{
    if (weak == nullptr)
        return;
    weak->setPointer(nullptr);
    weak->decRefCount();
    weak = nullptr;
}

_ovWeakPtr *addWeakRef(_ovWeakPtr *&weak, void *target, _ovJsonDoc *doc)
{
    if (weak == nullptr) {
        _ovWeakPtr *fresh = _ovWeakPtr::createNewObject(target);
        if (fresh == nullptr)
            return nullptr;
        if (doc == nullptr || !doc->registerWeakRef(fresh)) {
            fresh->decRefCount();
            return nullptr;
        }
        weak = fresh;
    }
    weak->incRefCount();
    return weak;
}

// Text bytes of a slice, inline or heap store.
const char *storedText(const _ovJsonText &t, uint8_t form, const _ovJsonDoc *doc, uint32_t &len)
{
    switch (form) {
    case kJsonFormInline: len = (uint32_t)std::strlen(t.inl); return t.inl;
    case kJsonFormHeap: len = t.heap.length; return t.heap.bytes;
    case kJsonFormSlice: {
        if (doc == nullptr)
            return nullptr;
        const uint64_t end = (uint64_t)t.slice.offset + t.slice.length;
        if (end > doc->m_text.getSize())
            return nullptr;
        len = t.slice.length;
        const unsigned char *base = doc->m_text.getData();
        return base ? reinterpret_cast<const char *>(base) + t.slice.offset : (len == 0 ? "" : nullptr);
    }
    default: return nullptr;
    }
}

// Stores a copy: inline when it fits with its NUL, else a copy with a NUL in the document's pool.
bool storeCopy(_ovJsonText &t, uint8_t &form, const char *bytes, uint32_t len, _ovJsonDoc *doc)
{
    if (len <= 15) {
        if (len)
            std::memcpy(t.inl, bytes, len);
        t.inl[len] = 0;
        form = kJsonFormInline;
        return true;
    }
    char *copy = doc ? static_cast<char *>(doc->m_pool.allocateLarge((size_t)len + 1)) : nullptr;
    if (copy == nullptr)
        return false;
    std::memcpy(copy, bytes, len);
    copy[len] = 0;
    t.heap.bytes = copy;
    t.heap.length = len;
    form = kJsonFormHeap;
    return true;
}

}  // namespace

bool jsonAppendUnescaped(const void *bytes, uint32_t n, orvane::StringBuffer &out)
{
    return orvane::StringBuffer::appendJsonUnescaped(bytes, n, out);
}

// ---- Document ----

_ovJsonDoc::~_ovJsonDoc() { freeTree(); }

void _ovJsonDoc::freeTree()
{
    std::vector<_ovWeakPtr *> refs;
    {
        std::lock_guard<std::mutex> guard(m_weakLock);
        refs.swap(m_weakRefs);
        m_weakCompactAt = 64;
    }
    // Live targets first; cleared before any memory goes, so no handle reaches a freed node.
    const auto live = std::partition(refs.begin(), refs.end(), targetSet);
    for (auto it = refs.begin(); it != live; ++it)
        (*it)->setPointer(nullptr);
    if (m_pool.dropAll()) {
        for (auto it = refs.begin(); it != live; ++it)
            (*it)->decRefCount();  // the reference of the node, whose memory is gone
    } else {
        disposeNode(m_root);  // a batch is open: node by node
    }
    m_root = nullptr;
    for (_ovWeakPtr *w : refs)
        w->decRefCount();
}

bool _ovJsonDoc::registerWeakRef(_ovWeakPtr *weak)
{
    std::lock_guard<std::mutex> guard(m_weakLock);
    if (m_weakRefs.size() >= m_weakCompactAt) {
        // References of freed nodes are no longer needed by the teardown.
        auto dead = std::partition(m_weakRefs.begin(), m_weakRefs.end(), targetSet);
        for (auto it = dead; it != m_weakRefs.end(); ++it)
            (*it)->decRefCount();
        m_weakRefs.erase(dead, m_weakRefs.end());
        m_weakCompactAt = std::max<size_t>(64, 2 * m_weakRefs.size());
    }
    try {
        m_weakRefs.push_back(weak);
    } catch (...) {
        return false;
    }
    weak->incRefCount();
    return true;
}

_ovJsonDoc::_ovJsonDoc()
    : _ovJsonBase(kJsonKindDoc, nullptr),
      m_pool(std::max({sizeof(_ovJsonObject), sizeof(_ovJsonMember), sizeof(_ovJsonValue), sizeof(_ovJsonList)}))
{
}

ExtPtrArray *_ovJsonList::createNew(_ovJsonDoc *doc)
{
    void *p = doc ? doc->m_pool.allocate() : nullptr;
    if (p == nullptr)
        return nullptr;
    ExtPtrArray *list = ::new (p) _ovJsonList();
    list->takeSlotsFrom(&doc->m_pool);
    return list;
}

_ovJsonList::~_ovJsonList()
{
    if (m_slotsLarge) {  // the base frees pooled blocks and heap arrays, not these
        NodePool::releaseLarge(m_slots);
        m_slots = nullptr;
        m_slotsLarge = false;
    }
}

bool _ovJsonList::makeRoom(ExtPtrArray *array)
{
    auto *list = static_cast<_ovJsonList *>(array);
    if (!list->isValidObject() || list->m_slotPool == nullptr)
        return false;
    if (list->m_slots && list->m_size < list->m_capacity)
        return true;
    if (list->m_slots == nullptr) {
        void *block = list->m_slotPool->allocate();
        if (block == nullptr)
            return false;
        std::memset(block, 0, list->m_slotPool->blockBytes());
        list->m_slots = static_cast<OrvaneObject **>(block);
        list->m_capacity = static_cast<int>(list->m_slotPool->blockBytes() / sizeof(OrvaneObject *));
        list->m_slotsPooled = true;
        return list->m_capacity > list->m_size;
    }
    const int64_t step = std::clamp<int64_t>(list->m_capacity, 8, 100000);
    const int64_t capacity = (int64_t)list->m_capacity + step;
    if (capacity > 0x7FFFFFFF)
        return false;
    const size_t bytes = sizeof(OrvaneObject *) * (size_t)capacity;
    auto *slots = static_cast<OrvaneObject **>(list->m_slotPool->allocateLarge(bytes));
    if (slots == nullptr)
        return false;
    std::memset(slots, 0, bytes);
    std::memcpy(slots, list->m_slots, sizeof(OrvaneObject *) * (size_t)list->m_size);
    if (list->m_slotsPooled)
        NodePool::release(list->m_slots);
    else if (list->m_slotsLarge)
        NodePool::releaseLarge(list->m_slots);
    else
        delete[] list->m_slots;
    list->m_slots = slots;
    list->m_capacity = static_cast<int>(capacity);
    list->m_slotsPooled = false;
    list->m_slotsLarge = true;
    return true;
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
    releaseWeak(m_weak);
    disposeList(m_members);
    m_members = nullptr;
}

_ovJsonObject *_ovJsonObject::createNew(_ovJsonDoc *doc)
{
    void *p = doc ? doc->m_pool.allocate() : nullptr;
    return p ? ::new (p) _ovJsonObject(doc) : nullptr;
}

// Weak references always carry the node as an _ovJsonBase pointer.
_ovWeakPtr *_ovJsonObject::getWeakRef() { return addWeakRef(m_weak, static_cast<_ovJsonBase *>(this), m_doc); }

int _ovJsonObject::findMember(const char *name, uint32_t len) const
{
    const int n = getNumMembers();
    for (int i = 0; i < n; ++i) {
        const _ovJsonMember *m = static_cast<const _ovJsonMember *>(m_members->m_slots[i]);
        uint32_t mlen = 0;
        const char *mb = m->nameBytes(mlen);
        if (mb && mlen == len && (len == 0 || std::memcmp(mb, name, len) == 0))
            return i;
    }
    return -1;
}

int _ovJsonObject::getNumMembers() const { return m_members ? m_members->m_size : 0; }

_ovJsonMember *_ovJsonObject::getMember(int i) const
{
    return m_members ? static_cast<_ovJsonMember *>(m_members->elementAt(i)) : nullptr;
}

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
    m_members = _ovJsonList::createNew(m_doc);
    return m_members != nullptr;
}

bool _ovJsonObject::appendMember(_ovJsonMember *m)
{
    if (m_members == nullptr && (m_members = _ovJsonList::createNew(m_doc)) == nullptr)
        return false;
    return _ovJsonList::makeRoom(m_members) && m_members->appendObject(m);
}

bool _ovJsonObject::removeMemberAt(int i)
{
    if (m_members == nullptr)
        return false;
    OrvaneObject *m = m_members->removeAt(i);
    if (m == nullptr)
        return false;
    disposeNode(m);
    return true;
}

// ---- Member ----

_ovJsonMember::~_ovJsonMember()
{
    if (m_nameForm == kJsonFormHeap)
        NodePool::releaseLarge(m_name.heap.bytes);
    m_nameForm = kJsonFormInline;
    m_name.inl[0] = 0;
    disposeNode(m_value);
    m_value = nullptr;
}

_ovJsonMember *_ovJsonMember::createNew(_ovJsonDoc *doc)
{
    void *p = doc ? doc->m_pool.allocate() : nullptr;
    return p ? ::new (p) _ovJsonMember(doc) : nullptr;
}

bool _ovJsonMember::setNameSlice(uint32_t offset, uint32_t len)
{
    if (m_nameForm == kJsonFormHeap)
        NodePool::releaseLarge(m_name.heap.bytes);
    if (len == 0) {
        m_name.inl[0] = 0;
        m_nameForm = kJsonFormInline;
        return true;
    }
    m_name.slice.offset = offset;
    m_name.slice.length = len;
    m_nameForm = kJsonFormSlice;
    return true;
}

bool _ovJsonMember::setNameCopy(const char *bytes, uint32_t len)
{
    if (m_nameForm == kJsonFormHeap)
        NodePool::releaseLarge(m_name.heap.bytes);
    m_nameForm = kJsonFormInline;
    m_name.inl[0] = 0;
    return storeCopy(m_name, m_nameForm, bytes, len, m_doc);
}

const char *_ovJsonMember::nameBytes(uint32_t &len) const
{
    len = 0;
    return storedText(m_name, m_nameForm, m_doc, len);
}

// ---- Value ----

_ovJsonValue::~_ovJsonValue()
{
    if (!isLive())
        return;
    releaseWeak(m_weak);
    freeContent();
    clearTag(m_valueTag);
}

_ovJsonValue *_ovJsonValue::createNew(_ovJsonDoc *doc, bool quoted)
{
    void *p = doc ? doc->m_pool.allocate() : nullptr;
    return p ? ::new (p) _ovJsonValue(doc, quoted) : nullptr;
}

_ovWeakPtr *_ovJsonValue::getWeakRef()
{
    return isLive() ? addWeakRef(m_weak, static_cast<_ovJsonBase *>(this), m_doc) : nullptr;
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
    return storeCopy(m_store, m_form, bytes, len, m_doc);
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
    ExtPtrArray *list = _ovJsonList::createNew(m_doc);
    if (list == nullptr)
        return false;
    m_store.array = list;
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
    return storedText(m_store, m_form, m_doc, len);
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

int _ovJsonValue::getArraySize() const
{
    return (isLive() && m_form == kJsonFormArray && m_store.array) ? m_store.array->m_size : 0;
}

_ovJsonBase *_ovJsonValue::elementAt(int i) const
{
    if (!isLive() || m_form != kJsonFormArray || m_store.array == nullptr)
        return nullptr;
    return static_cast<_ovJsonBase *>(m_store.array->elementAt(i));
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
    if (!isLive() || node == nullptr)
        return false;
    if (m_form != kJsonFormArray)
        return false;
    if (m_store.array == nullptr) {
        if ((m_store.array = _ovJsonList::createNew(m_doc)) == nullptr)
            return false;
    }
    ExtPtrArray *list = m_store.array;
    if (!_ovJsonList::makeRoom(list))
        return false;
    if (i < 0 || i >= list->m_size)
        return list->appendObject(node);
    return list->insertAt(i, node);
}
