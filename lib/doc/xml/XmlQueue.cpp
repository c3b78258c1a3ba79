// First-in-first-out pointer queue with recycled entries.
#include "doc/xml/XmlQueue.h"

#include <new>

namespace {

void deleteChain(QueuedObject *e)
{
    while (e) {
        QueuedObject *next = e->m_next;
        delete e;
        e = next;
    }
}

}  // namespace

_ovQueue::~_ovQueue()
{
    deleteChain(m_head);
    deleteChain(m_spare);
    m_head = m_tail = m_spare = nullptr;
}

bool _ovQueue::push(void *object)
{
    CritSecExitor cs(m_lock);
    QueuedObject *e = m_spare;
    if (e) {
        m_spare = e->m_next;
    } else {
        e = new (std::nothrow) QueuedObject();
        if (!e)
            return false;
    }
    e->m_object = object;
    e->m_next = nullptr;
    if (m_tail)
        m_tail->m_next = e;
    else
        m_head = e;
    m_tail = e;
    return true;
}

void *_ovQueue::pop()
{
    CritSecExitor cs(m_lock);
    QueuedObject *e = m_head;
    if (!e)
        return nullptr;
    m_head = e->m_next;
    if (!m_head)
        m_tail = nullptr;
    void *obj = e->m_object;
    e->m_object = nullptr;
    e->m_next = m_spare;
    m_spare = e;
    return obj;
}
