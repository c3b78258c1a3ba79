// Growable arrays of pointers to library objects: the plain array (optionally owning), its
// string-buffer variant, the reference-counted variant under an optional lock, and the
// lock-protected string list. Element access answers null for anything not a live object.
#pragma once
#include <cstdint>
#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"

namespace orvane {
class StringBuffer;
}
class NodePool;
class OrvaneQSorter;
class RefCountedObject;
class LogBase;

class ExtPtrArray : public NonRefCountedObj {
public:
    ExtPtrArray() = default;
    ~ExtPtrArray() override;
    ExtPtrArray(const ExtPtrArray &) = delete;
    ExtPtrArray &operator=(const ExtPtrArray &) = delete;

    static ExtPtrArray *createNew();
    // Slot arrays come from this pool's blocks while they fit in one, sparing a malloc per small
    // list of a large tree; set before the first element.
    void takeSlotsFrom(NodePool *pool) { m_slotPool = pool; }
    void allocInitial();
    bool incrementSize();
    bool appendObject(OrvaneObject *obj);
    bool appendSb(orvane::StringBuffer *sb);
    bool appendString(const char *s);
    bool insertAt(int index, OrvaneObject *obj);
    // Grows with null slots until the index exists; the previous occupant is neither deleted
    // nor returned.
    void setAt(int index, OrvaneObject *obj);
    OrvaneObject *elementAt(int index) const;
    OrvaneObject *lastElement() const;
    int getSize() const { return isValidObject() ? m_size : 0; }
    // Takes the slot out without deleting its object.
    OrvaneObject *removeAt(int index);
    OrvaneObject *pop();
    void removeAllObjects();
    void forgetAll();
    void sortObjects(int mode, OrvaneQSorter *sorter);

    int m_growBy = 5;
    int m_capacity = 0;
    int m_size = 0;
    OrvaneObject **m_slots = nullptr;
    NodePool *m_slotPool = nullptr;
    bool m_ownsObjects = false;
    bool m_noDelete = false;
    bool m_slotsPooled = false;  // m_slots is a block of a node pool

private:
    void freeSlots();
};

// Elements are orvane::StringBuffer objects.
class ExtPtrArraySb : public ExtPtrArray {
public:
    ExtPtrArraySb() = default;
    ~ExtPtrArraySb() override = default;

    orvane::StringBuffer *sbAt(int index) const;
    // Empties out, then appends string i.
    bool getString(int index, orvane::StringBuffer &out) const;
    // Deletes every live buffer whatever m_noDelete says, then size 0.
    void removeAllSbs();
    void sortSb(bool ascending);
    void logAll(LogBase &log, const char *name) const;
};

// Each slot is a RefCountedObjectOwner holding one reference.
class ExtPtrArrayRc : public OptThreadSafe {
public:
    ExtPtrArrayRc();
    ~ExtPtrArrayRc() override;

    // Takes over one reference the caller holds; on failure the reference stays with the caller.
    bool appendRefObject(RefCountedObject *obj);
    // No reference is added: valid only while the array keeps the object.
    RefCountedObject *elementAt(int index);
    // The reference passes to the caller.
    RefCountedObject *removeRefAt(int index);
    void removeAll();
    int getSize() const { return m_array.m_size; }

    ExtPtrArray m_array;
};

// A string list shared between threads; callers fill m_array under m_lock.
class LockedPtrArray {
public:
    LockedPtrArray() = default;
    virtual ~LockedPtrArray() = default;

    orvane::StringBuffer *sbAt(int index);
    int getSize();

    OrvaneCritSec m_lock;
    ExtPtrArraySb m_array;
};
