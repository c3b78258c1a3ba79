// Doubly linked list of keyed items: one bucket of the string-keyed hash map. Each item owns
// a copy of its key and its value object.
#pragma once
#include <cstdint>
#include "foundation/OrvaneObject.h"

namespace orvane {
class StringBuffer;
}

constexpr uint32_t kOvListTag = 0x5920ABC4;

class OV_ListItem {
public:
    static OV_ListItem *createNew();
    virtual ~OV_ListItem();
    OV_ListItem(const OV_ListItem &) = delete;
    OV_ListItem &operator=(const OV_ListItem &) = delete;

    OV_ListItem *getNext() const { return m_itemTag == kOvListTag ? m_next : nullptr; }
    OrvaneObject *getValue() const { return m_itemTag == kOvListTag ? m_value : nullptr; }
    const char *getKey() const { return m_itemTag == kOvListTag ? m_key : nullptr; }
    // Exact, case-sensitive.
    bool keyEquals(const orvane::StringBuffer &key) const;
    bool keyEqualsStr(const char *key) const;
    // Deletes the old value unless it is the same object.
    void setValue(OrvaneObject *value);

    uint32_t m_itemTag = kOvListTag;
    char *m_key = nullptr;  // from allocBytes, NUL-terminated
    OrvaneObject *m_value = nullptr;  // owned
    OV_ListItem *m_next = nullptr;
    OV_ListItem *m_prev = nullptr;

private:
    OV_ListItem() = default;
};

class OV_List {
public:
    static OV_List *createNew();
    virtual ~OV_List();
    OV_List(const OV_List &) = delete;
    OV_List &operator=(const OV_List &) = delete;

    // Always links a new item (key copied, value owned) at the head. False when memory runs
    // out; the value then stays with the caller.
    bool insertOrReplace(const char *key, OrvaneObject *value);
    OV_ListItem *getHead() const { return m_listTag == kOvListTag ? m_head : nullptr; }
    // Unlinks the item and deletes it with its key and value.
    void removeItem(OV_ListItem *item);

    uint32_t m_listTag = kOvListTag;
    int32_t m_itemCount = 0;
    OV_ListItem *m_head = nullptr;
    OV_ListItem *m_tail = nullptr;

private:
    OV_List() = default;
};
