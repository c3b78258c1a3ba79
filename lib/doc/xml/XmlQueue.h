// _ovQueue: a first-in-first-out list of object pointers used by the breadth-first tree searches.
// Entries of popped objects are kept for reuse, so a long search allocates once per queue slot.
#pragma once

#include "foundation/OrvaneCritSec.h"

class QueuedObject {
public:
    QueuedObject() = default;
    virtual ~QueuedObject() = default;

    void *m_object = nullptr;  // not owned
    QueuedObject *m_next = nullptr;
};

class _ovQueue : public OptThreadSafe {
public:
    _ovQueue() = default;
    ~_ovQueue() override;
    _ovQueue(const _ovQueue &) = delete;
    _ovQueue &operator=(const _ovQueue &) = delete;

    // False when no entry can be allocated.
    bool push(void *object);
    // The head's object, null when empty.
    void *pop();
    bool hasObjects() const { return m_head != nullptr; }

    QueuedObject *m_head = nullptr;
    QueuedObject *m_tail = nullptr;

private:
    QueuedObject *m_spare = nullptr;
};
