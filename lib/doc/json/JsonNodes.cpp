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

// Children queued by destructors while a teardown runs on this thread. A nested document can be
// far deeper than the call stack allows, so destructors never delete their children directly.
thread_local std::vector<OrvaneObject *> *t_pending = nullptr;

void disposeNode(OrvaneObject *node)
{
    if (node == nullptr)
        return;
    if (t_pending) {
        try {
            t_pending->push_back(node);
            return;
        } catch (...) {
            // No room to queue: delete in place (recursion only in this out-of-memory case).
            OrvaneObject::deleteObject(node);
            return;
        }
    }
    // Every node of a subtree belongs to the same document: its blocks go back through one batch.
    NodePool::Batch batch(&static_cast<_ovJsonBase *>(node)->m_doc->m_pool);
    std::vector<OrvaneObject *> pending;
    t_pending = &pending;
    OrvaneObject::deleteObject(node);
    while (!pending.empty()) {
        OrvaneObject *next = pending.back();
        pending.pop_back();
        OrvaneObject::deleteObject(next);
    }
    t_pending = nullptr;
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

void releaseWeak(_ovWeakPtr *&weak)
{
    if (weak == nullptr)
        return;
    weak->setPointer(nullptr);
    weak->decRefCount();
    weak = nullptr;
}

_ovWeakPtr *addWeakRef(_ovWeakPtr *&weak, void *target)
{
    if (weak == nullptr) {
        weak = _ovWeakPtr::createNewObject(target);
        if (weak == nullptr)
            return nullptr;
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

// Stores a copy: inline when it fits with its NUL, else a heap copy with a NUL.
bool storeCopy(_ovJsonText &t, uint8_t &form, const char *bytes, uint32_t len)
{
    if (len <= 15) {
        if (len)
            std::memcpy(t.inl, bytes, len);
        t.inl[len] = 0;
        form = kJsonFormInline;
        return true;
    }
    char *copy = reinterpret_cast<char *>(allocBytes(len + 1));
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

_ovJsonDoc::~_ovJsonDoc()
{
    disposeNode(m_root);
    m_root = nullptr;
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

_ovJsonDoc *_ovJsonDoc::createNew() { return new (std::nothrow) _ovJsonDoc(); }

bool _ovJsonDoc::resetRoot()
{
    disposeNode(m_root);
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
_ovWeakPtr *_ovJsonObject::getWeakRef() { return addWeakRef(m_weak, static_cast<_ovJsonBase *>(this)); }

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
    return m_members->appendObject(m);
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
        deleteBytes(m_name.heap.bytes);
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
        deleteBytes(m_name.heap.bytes);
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
        deleteBytes(m_name.heap.bytes);
    m_nameForm = kJsonFormInline;
    m_name.inl[0] = 0;
    return storeCopy(m_name, m_nameForm, bytes, len);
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
    return isLive() ? addWeakRef(m_weak, static_cast<_ovJsonBase *>(this)) : nullptr;
}

void _ovJsonValue::freeContent()
{
    switch (m_form) {
    case kJsonFormHeap: deleteBytes(m_store.heap.bytes); break;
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
    return storeCopy(m_store, m_form, bytes, len);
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
    if (i < 0 || i >= list->m_size)
        return list->appendObject(node);
    return list->insertAt(i, node);
}
