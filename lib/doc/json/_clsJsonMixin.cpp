// The two weak references of a JSON handle and the scoped lock on the node reference.
#include "doc/json/_clsJsonMixin.h"

#include "doc/json/JsonNodes.h"
#include "foundation/RefCountedObject.h"

_clsJsonMixin::~_clsJsonMixin() { clearJson(); }

void _clsJsonMixin::releaseRef(_ovWeakPtr *ref) { ref->decRefCount(); }

void _clsJsonMixin::clearJson()
{
    if (m_nodeRef) {
        m_nodeRef->decRefCount();
        m_nodeRef = nullptr;
    }
    if (m_docRef) {
        // The target never changes while a reference is held; read it before giving ours up.
        _ovJsonDoc *doc = static_cast<_ovJsonDoc *>(m_docRef->m_target);
        _ovWeakPtr *ref = m_docRef;
        m_docRef = nullptr;
        if (ref->decRefCount() == 0)
            OrvaneObject::deleteObject(doc);
    }
}

bool _clsJsonMixin::makeNewDoc()
{
    clearJson();
    _ovJsonDoc *doc = _ovJsonDoc::createNew();
    if (doc == nullptr)
        return false;
    if (!doc->resetRoot() || (m_docRef = _ovWeakPtr::createNewObject(doc)) == nullptr) {
        delete doc;
        return false;
    }
    m_nodeRef = doc->m_root->getWeakRef();
    if (m_nodeRef == nullptr) {
        clearJson();
        return false;
    }
    return true;
}

_ovWeakPtr *_clsJsonMixin::shareDocRef() const
{
    if (m_docRef)
        m_docRef->incRefCount();
    return m_docRef;
}

void _clsJsonMixin::swapRefs(_clsJsonMixin &other)
{
    _ovWeakPtr *d = m_docRef, *n = m_nodeRef;
    m_docRef = other.m_docRef;
    m_nodeRef = other.m_nodeRef;
    other.m_docRef = d;
    other.m_nodeRef = n;
}

_ovJsonDoc *_clsJsonMixin::getDoc() const { return m_docRef ? static_cast<_ovJsonDoc *>(m_docRef->m_target) : nullptr; }

_ovJsonNodeLock::_ovJsonNodeLock(_ovWeakPtr *ref) : m_ref(ref), m_target(ref ? ref->lockPointer() : nullptr) {}

_ovJsonNodeLock::~_ovJsonNodeLock() { release(); }

void _ovJsonNodeLock::release()
{
    if (m_target)
        m_ref->unlockPointer();
    m_target = nullptr;
}

_ovJsonObject *_ovJsonNodeLock::object() const
{
    if (m_target == nullptr)
        return nullptr;
    _ovJsonBase *node = static_cast<_ovJsonBase *>(m_target);
    return node->m_kind == kJsonKindObject ? static_cast<_ovJsonObject *>(node) : nullptr;
}

_ovJsonValue *_ovJsonNodeLock::arrayValue() const
{
    if (m_target == nullptr)
        return nullptr;
    _ovJsonBase *node = static_cast<_ovJsonBase *>(m_target);
    if (node->m_kind != kJsonKindValue)
        return nullptr;
    _ovJsonValue *v = static_cast<_ovJsonValue *>(node);
    return (v->isLive() && v->m_form == kJsonFormArray) ? v : nullptr;
}
