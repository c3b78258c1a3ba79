// Pointer arrays: growth by doubling steps (capped at 100,000 slots per step), tag-checked
// access, and the string-buffer, reference-counted and locked variants.
#include "foundation/ExtPtrArray.h"
#include <cstring>
#include <new>
#include "foundation/LogBase.h"
#include "foundation/NodePool.h"
#include "foundation/OrvaneQSorter.h"
#include "foundation/PlainString.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"

namespace {

inline bool liveObject(const OrvaneObject *obj) { return obj != nullptr && obj->m_validTag == kOrvaneObjectTag; }

inline bool liveSb(const orvane::StringBuffer *sb) { return liveObject(sb) && sb->isValid(); }

}  // namespace

ExtPtrArray::~ExtPtrArray()
{
    if (m_ownsObjects && !m_noDelete && m_slots) {
        for (int i = 0; i < m_size; ++i)
            OrvaneObject::deleteObject(m_slots[i]);
    }
    freeSlots();
    m_slots = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void ExtPtrArray::freeSlots()
{
    if (m_slotsPooled)
        NodePool::release(m_slots);
    else
        delete[] m_slots;
    m_slotsPooled = false;
}

ExtPtrArray *ExtPtrArray::createNew() { return new (std::nothrow) ExtPtrArray(); }

void ExtPtrArray::allocInitial()
{
    if (m_slots)
        return;
    const size_t pooledSlots = m_slotPool ? m_slotPool->blockBytes() / sizeof(OrvaneObject *) : 0;
    if (pooledSlots >= 5 && pooledSlots <= 0x7FFFFFFF) {
        if (void *block = m_slotPool->allocate()) {
            m_slots = static_cast<OrvaneObject **>(std::memset(block, 0, pooledSlots * sizeof(OrvaneObject *)));
            m_slotsPooled = true;
            m_capacity = (int)pooledSlots;
            return;
        }
    }
    m_slots = new (std::nothrow) OrvaneObject *[5]();
    m_capacity = m_slots ? 5 : 0;
}

bool ExtPtrArray::incrementSize()
{
    allocInitial();
    if (m_slots && m_size + 1 <= m_capacity) {
        ++m_size;
        return true;
    }
    int64_t grown = (int64_t)m_capacity + m_growBy;
    int64_t newCapacity = grown > (int64_t)m_size + 1 ? grown : (int64_t)m_size + 2;
    if (newCapacity > 0x7FFFFFFF)
        return false;
    OrvaneObject **slots = new (std::nothrow) OrvaneObject *[(size_t)newCapacity]();
    if (slots == nullptr)
        return false;
    if (m_slots && m_size)
        std::memcpy(slots, m_slots, sizeof(OrvaneObject *) * (size_t)m_size);
    freeSlots();
    m_slots = slots;
    m_capacity = (int)newCapacity;
    ++m_size;
    if (m_growBy < 100000)
        m_growBy = m_capacity < 100000 ? m_capacity : 100000;
    return true;
}

bool ExtPtrArray::appendObject(OrvaneObject *obj)
{
    if (!isValidObject())
        return false;
    if (obj != nullptr && !liveObject(obj))
        return false;
    if (!incrementSize())
        return false;
    m_slots[m_size - 1] = obj;
    return true;
}

bool ExtPtrArray::appendSb(orvane::StringBuffer *sb)
{
    if (sb != nullptr && !liveSb(sb))
        return false;
    return appendObject(sb);
}

bool ExtPtrArray::appendString(const char *s)
{
    if (!isValidObject())
        return false;
    orvane::StringBuffer *sb = orvane::StringBuffer::createFromCString(s);
    if (sb == nullptr)
        return false;
    if (!appendObject(sb)) {
        orvane::StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

bool ExtPtrArray::insertAt(int index, OrvaneObject *obj)
{
    if (!isValidObject())
        return false;
    if (obj != nullptr && !liveObject(obj))
        return false;
    if (index < 0)
        index = 0;
    if (index > m_size)
        index = m_size;
    if (!incrementSize())
        return false;
    // The new last slot is free; shift [index, size-1) up by one.
    std::memmove(m_slots + index + 1, m_slots + index, sizeof(OrvaneObject *) * (size_t)(m_size - 1 - index));
    m_slots[index] = obj;
    return true;
}

void ExtPtrArray::setAt(int index, OrvaneObject *obj)
{
    if (!isValidObject() || index < 0)
        return;
    if (obj != nullptr && !liveObject(obj))
        return;
    while (m_size <= index) {
        if (!incrementSize())
            return;
        m_slots[m_size - 1] = nullptr;
    }
    m_slots[index] = obj;
}

OrvaneObject *ExtPtrArray::elementAt(int index) const
{
    if (!isValidObject() || index < 0 || index >= m_size || m_slots == nullptr)
        return nullptr;
    OrvaneObject *obj = m_slots[index];
    return liveObject(obj) ? obj : nullptr;
}

OrvaneObject *ExtPtrArray::lastElement() const { return elementAt(m_size - 1); }

OrvaneObject *ExtPtrArray::removeAt(int index)
{
    if (!isValidObject() || index < 0 || index >= m_size || m_slots == nullptr)
        return nullptr;
    OrvaneObject *obj = m_slots[index];
    std::memmove(m_slots + index, m_slots + index + 1, sizeof(OrvaneObject *) * (size_t)(m_size - 1 - index));
    --m_size;
    m_slots[m_size] = nullptr;
    return liveObject(obj) ? obj : nullptr;
}

OrvaneObject *ExtPtrArray::pop() { return removeAt(m_size - 1); }

void ExtPtrArray::removeAllObjects()
{
    if (!isValidObject())
        return;
    if (!m_noDelete && m_slots) {
        for (int i = 0; i < m_size; ++i) {
            OrvaneObject::deleteObject(m_slots[i]);
            m_slots[i] = nullptr;
        }
    }
    m_size = 0;
}

void ExtPtrArray::forgetAll() { m_size = 0; }

void ExtPtrArray::sortObjects(int mode, OrvaneQSorter *sorter)
{
    if (!isValidObject() || m_slots == nullptr || m_size < 2)
        return;
    quickSort(m_slots, (uint32_t)m_size, sizeof(OrvaneObject *), mode, sorter);
}

// ---- ExtPtrArraySb ----

orvane::StringBuffer *ExtPtrArraySb::sbAt(int index) const
{
    auto *sb = static_cast<orvane::StringBuffer *>(elementAt(index));
    return (sb && sb->isValid()) ? sb : nullptr;
}

bool ExtPtrArraySb::getString(int index, orvane::StringBuffer &out) const
{
    out.clear();
    const orvane::StringBuffer *sb = sbAt(index);
    if (sb == nullptr)
        return false;
    return out.appendSb(*sb);
}

void ExtPtrArraySb::removeAllSbs()
{
    if (!isValidObject())
        return;
    for (int i = 0; i < m_size && m_slots; ++i) {
        auto *sb = static_cast<orvane::StringBuffer *>(m_slots[i]);
        if (liveSb(sb))
            orvane::StringBuffer::deleteSb(sb);
        m_slots[i] = nullptr;
    }
    m_size = 0;
}

void ExtPtrArraySb::sortSb(bool ascending)
{
    OrvaneQSorter byText;
    sortObjects(ascending ? 1 : 2, &byText);
}

void ExtPtrArraySb::logAll(LogBase &log, const char *name) const
{
    for (int i = 0; i < getSize(); ++i) {
        const orvane::StringBuffer *sb = sbAt(i);
        if (sb)
            log.logDataSb(name, *sb);
    }
}

// ---- ExtPtrArrayRc ----

ExtPtrArrayRc::ExtPtrArrayRc() { m_array.m_ownsObjects = true; }

ExtPtrArrayRc::~ExtPtrArrayRc() { removeAll(); }

bool ExtPtrArrayRc::appendRefObject(RefCountedObject *obj)
{
    if (obj == nullptr)
        return false;
    RefCountedObjectOwner *owner = RefCountedObjectOwner::createNewObject(obj);
    if (owner == nullptr)
        return false;
    CritSecExitor cs(m_lock);
    if (!m_array.appendObject(owner)) {
        owner->m_held = nullptr;  // the reference stays with the caller
        delete owner;
        return false;
    }
    return true;
}

RefCountedObject *ExtPtrArrayRc::elementAt(int index)
{
    CritSecExitor cs(m_lock);
    auto *owner = static_cast<RefCountedObjectOwner *>(m_array.elementAt(index));
    return owner ? owner->m_held : nullptr;
}

RefCountedObject *ExtPtrArrayRc::removeRefAt(int index)
{
    RefCountedObjectOwner *owner;
    {
        CritSecExitor cs(m_lock);
        owner = static_cast<RefCountedObjectOwner *>(m_array.removeAt(index));
    }
    if (owner == nullptr)
        return nullptr;
    RefCountedObject *obj = owner->m_held;
    owner->m_held = nullptr;
    delete owner;
    return obj;
}

void ExtPtrArrayRc::removeAll()
{
    if (m_lock == nullptr) {
        m_array.removeAllObjects();
        return;
    }
    // Move the owners out under the lock; releasing references (which may delete objects
    // that take other locks) happens after leaving it.
    ExtPtrArray taken;
    taken.m_ownsObjects = true;
    {
        CritSecExitor cs(m_lock);
        for (int i = 0; i < m_array.m_size; ++i) {
            OrvaneObject *owner = m_array.elementAt(i);
            if (owner && !taken.appendObject(owner))
                OrvaneObject::deleteObject(owner);  // no room to defer: release it here
        }
        m_array.forgetAll();
    }
}

// ---- LockedPtrArray ----

orvane::StringBuffer *LockedPtrArray::sbAt(int index)
{
    CritSecExitor cs(&m_lock);
    return m_array.sbAt(index);
}

int LockedPtrArray::getSize()
{
    CritSecExitor cs(&m_lock);
    return m_array.getSize();
}
