// What every JSON handle holds: a weak reference to the shared document and one to the node the
// handle stands for. The document is deleted when the last handle lets go of it.
#pragma once

class _ovWeakPtr;
class _ovJsonDoc;
class _ovJsonObject;
class _ovJsonValue;

class _clsJsonMixin {
public:
    _clsJsonMixin() = default;
    virtual ~_clsJsonMixin();
    _clsJsonMixin(const _clsJsonMixin &) = delete;
    _clsJsonMixin &operator=(const _clsJsonMixin &) = delete;

    // Lets go of the node, then of the document (deleting it when this was its last handle).
    void clearJson();
    // A new empty document with a root this handle stands for; false when out of memory.
    bool makeNewDoc();
    // Shares this handle's document with another handle (one reference added).
    _ovWeakPtr *shareDocRef() const;
    void swapRefs(_clsJsonMixin &other);
    // The document, read without a lock: its pointer does not change while a reference is held.
    _ovJsonDoc *getDoc() const;
    // A new handle of type H standing for the node behind ref and sharing this document; null
    // when ref is null or memory is exhausted (ref is then released).
    template <class H>
    H *newHandleOn(_ovWeakPtr *ref) const
    {
        if (ref == nullptr)
            return nullptr;
        H *h = H::createNew();
        if (h == nullptr) {
            releaseRef(ref);
            return nullptr;
        }
        h->m_docRef = shareDocRef();
        h->m_nodeRef = ref;
        return h;
    }
    static void releaseRef(_ovWeakPtr *ref);

    _ovWeakPtr *m_docRef = nullptr;
    _ovWeakPtr *m_nodeRef = nullptr;
};

// Holds the lock of a handle's node reference for one operation; get() is null when the node is gone.
class _ovJsonNodeLock {
public:
    explicit _ovJsonNodeLock(_ovWeakPtr *ref);
    ~_ovJsonNodeLock();
    _ovJsonNodeLock(const _ovJsonNodeLock &) = delete;
    _ovJsonNodeLock &operator=(const _ovJsonNodeLock &) = delete;

    void *get() const { return m_target; }
    _ovJsonObject *object() const;  // null unless an object node
    _ovJsonValue *arrayValue() const;  // null unless an array value node
    void release();

private:
    _ovWeakPtr *m_ref;
    void *m_target;
};
