// Bucket list of the hash map: head insertion, unlinking from any position.
#include "foundation/OV_List.h"
#include <cstring>
#include <new>
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"

OV_ListItem *OV_ListItem::createNew() { return new (std::nothrow) OV_ListItem(); }

OV_ListItem::~OV_ListItem()
{
    clearTag(m_itemTag);
    deleteBytes(m_key);
    m_key = nullptr;
    OrvaneObject::deleteObject(m_value);
    m_value = nullptr;
}

bool OV_ListItem::keyEquals(const orvane::StringBuffer &key) const { return keyEqualsStr(key.getString()); }

bool OV_ListItem::keyEqualsStr(const char *key) const
{
    if (m_itemTag != kOvListTag || m_key == nullptr || key == nullptr)
        return false;
    return std::strcmp(m_key, key) == 0;
}

void OV_ListItem::setValue(OrvaneObject *value)
{
    if (m_itemTag != kOvListTag || value == m_value)
        return;
    OrvaneObject::deleteObject(m_value);
    m_value = value;
}

OV_List *OV_List::createNew() { return new (std::nothrow) OV_List(); }

OV_List::~OV_List()
{
    OV_ListItem *item = m_head;
    while (item) {
        OV_ListItem *next = item->m_next;
        delete item;
        item = next;
    }
    m_itemCount = 0;
    m_head = m_tail = nullptr;
    clearTag(m_listTag);
}

bool OV_List::insertOrReplace(const char *key, OrvaneObject *value)
{
    if (m_listTag != kOvListTag || key == nullptr)
        return false;
    size_t len = std::strlen(key);
    if (len >= 0xFFFFFFFFu)
        return false;
    char *copy = reinterpret_cast<char *>(allocBytes((uint32_t)len + 1));
    if (copy == nullptr)
        return false;
    std::memcpy(copy, key, len + 1);
    OV_ListItem *item = OV_ListItem::createNew();
    if (item == nullptr) {
        deleteBytes(copy);
        return false;
    }
    item->m_key = copy;
    item->m_value = value;
    item->m_next = m_head;
    if (m_head)
        m_head->m_prev = item;
    else
        m_tail = item;
    m_head = item;
    ++m_itemCount;
    return true;
}

void OV_List::removeItem(OV_ListItem *item)
{
    if (m_listTag != kOvListTag || item == nullptr || m_head == nullptr)
        return;
    if (item->m_prev)
        item->m_prev->m_next = item->m_next;
    else
        m_head = item->m_next;
    if (item->m_next)
        item->m_next->m_prev = item->m_prev;
    else
        m_tail = item->m_prev;
    if (m_itemCount > 0)
        --m_itemCount;
    delete item;
}
