// String-keyed hash map: djb2 over signed bytes, head insertion, no rehashing.
#include "foundation/_ovHashMap.h"
#include <new>
#include "foundation/StringBuffer.h"

_ovHashMap::_ovHashMap() : _ovHashMap(521) {}

_ovHashMap::_ovHashMap(uint32_t bucketCount)
{
    m_bucketCount = bucketCount == 0 ? 521 : (bucketCount < 101 ? 101 : bucketCount);
    m_buckets = new (std::nothrow) OV_List *[m_bucketCount]();
}

_ovHashMap::~_ovHashMap()
{
    if (m_buckets) {
        for (uint32_t i = 0; i < m_bucketCount; ++i)
            delete m_buckets[i];
        delete[] m_buckets;
    }
    m_buckets = nullptr;
    m_count = 0;
    clearTag(m_mapTag);
    clearTag(m_bucketCount);
}

_ovHashMap *_ovHashMap::createNew(uint32_t bucketCount)
{
    _ovHashMap *map = new (std::nothrow) _ovHashMap(bucketCount);
    if (map && map->m_buckets == nullptr) {
        delete map;
        return nullptr;
    }
    return map;
}

uint32_t _ovHashMap::hashIndexStr(const char *key) const
{
    if (m_mapTag != kHashMapTag || key == nullptr || m_bucketCount == 0)
        return 0;
    uint32_t h = 5381;
    for (const char *p = key; *p; ++p)
        h = h * 33 + (uint32_t)(int32_t)(signed char)*p;  // bytes >= 0x80 add -128..-1
    return h % m_bucketCount;
}

uint32_t _ovHashMap::hashIndex(const orvane::StringBuffer &key) const { return hashIndexStr(key.getString()); }

OV_ListItem *_ovHashMap::findBucketItemStr(uint32_t bucket, const char *key) const
{
    if (m_mapTag != kHashMapTag || m_buckets == nullptr || bucket >= m_bucketCount || key == nullptr)
        return nullptr;
    OV_List *list = m_buckets[bucket];
    for (OV_ListItem *item = list ? list->getHead() : nullptr; item; item = item->getNext())
        if (item->keyEqualsStr(key))
            return item;
    return nullptr;
}

OV_ListItem *_ovHashMap::findBucketItem(uint32_t bucket, const orvane::StringBuffer &key) const
{
    return findBucketItemStr(bucket, key.getString());
}

bool _ovHashMap::hashInsert(const char *key, OrvaneObject *value)
{
    if (m_mapTag != kHashMapTag || key == nullptr || m_buckets == nullptr)
        return false;
    uint32_t bucket = hashIndexStr(key);
    if (OV_ListItem *item = findBucketItemStr(bucket, key)) {
        item->setValue(value);
        return true;
    }
    OV_List *&list = m_buckets[bucket];
    if (list == nullptr && (list = OV_List::createNew()) == nullptr)
        return false;
    if (!list->insertOrReplace(key, value))
        return false;
    ++m_count;
    return true;
}

bool _ovHashMap::hashInsertSb(const orvane::StringBuffer &key, OrvaneObject *value)
{
    return hashInsert(key.getString(), value);
}

bool _ovHashMap::hashInsertString(const char *key, const char *text)
{
    if (m_mapTag != kHashMapTag || key == nullptr)
        return false;
    orvane::StringBuffer *copy = orvane::StringBuffer::createFromCString(text);
    if (copy == nullptr)
        return false;
    if (!hashInsert(key, copy)) {
        orvane::StringBuffer::deleteSb(copy);
        return false;
    }
    return true;
}

bool _ovHashMap::hashAddKey(const char *key) { return hashInsert(key, nullptr); }

bool _ovHashMap::hashContains(const char *key) const { return findBucketItemStr(hashIndexStr(key), key) != nullptr; }

OrvaneObject *_ovHashMap::hashLookup(const char *key) const
{
    OV_ListItem *item = findBucketItemStr(hashIndexStr(key), key);
    return item ? item->getValue() : nullptr;
}

OrvaneObject *_ovHashMap::hashLookupSb(const orvane::StringBuffer &key) const { return hashLookup(key.getString()); }

bool _ovHashMap::hashLookupString(const char *key, orvane::StringBuffer &out) const
{
    if (m_mapTag != kHashMapTag)
        return false;
    out.clearNoFree();
    auto *sb = static_cast<orvane::StringBuffer *>(hashLookup(key));
    if (sb == nullptr || !sb->isValidObject() || !sb->isValid())
        return false;
    out.appendSb(*sb);
    return true;
}

bool _ovHashMap::hashDelete(const char *key)
{
    if (m_mapTag != kHashMapTag || key == nullptr || m_buckets == nullptr)
        return false;
    uint32_t bucket = hashIndexStr(key);
    OV_ListItem *item = findBucketItemStr(bucket, key);
    if (item == nullptr)
        return false;
    m_buckets[bucket]->removeItem(item);
    if (m_count > 0)
        --m_count;
    return true;
}

bool _ovHashMap::hashDeleteSb(const orvane::StringBuffer &key) { return hashDelete(key.getString()); }
