// String-keyed hash map with a fixed number of buckets (521 by default, at least 101), each a
// linked list. Values are owned library objects, or nothing (set use), or string copies.
#pragma once
#include <cstdint>
#include "foundation/OV_List.h"
#include "foundation/OrvaneObject.h"

namespace orvane {
class StringBuffer;
}

constexpr uint32_t kHashMapTag = 0x6119A407;

class _ovHashMap : public NonRefCountedObj {
public:
    _ovHashMap();
    explicit _ovHashMap(uint32_t bucketCount);  // 0 means 521; below 101 becomes 101
    ~_ovHashMap() override;
    _ovHashMap(const _ovHashMap &) = delete;
    _ovHashMap &operator=(const _ovHashMap &) = delete;

    // Null when the map or its bucket array cannot be allocated.
    static _ovHashMap *createNew(uint32_t bucketCount);

    uint32_t hashIndex(const orvane::StringBuffer &key) const;
    // An existing key gets the new value (the old one deleted). On false the value stays
    // with the caller.
    bool hashInsertSb(const orvane::StringBuffer &key, OrvaneObject *value);
    bool hashInsert(const char *key, OrvaneObject *value);
    bool hashInsertString(const char *key, const char *text);
    bool hashAddKey(const char *key);
    bool hashContains(const char *key) const;
    OrvaneObject *hashLookupSb(const orvane::StringBuffer &key) const;
    // Empties out; true with the value's text appended when the key has a string value.
    bool hashLookupString(const char *key, orvane::StringBuffer &out) const;
    bool hashDelete(const char *key);
    bool hashDeleteSb(const orvane::StringBuffer &key);
    OV_ListItem *findBucketItem(uint32_t bucket, const orvane::StringBuffer &key) const;

    uint32_t m_mapTag = kHashMapTag;
    uint32_t m_bucketCount = 0;
    OV_List **m_buckets = nullptr;
    uint32_t m_count = 0;

private:
    uint32_t hashIndexStr(const char *key) const;
    OrvaneObject *hashLookup(const char *key) const;
    OV_ListItem *findBucketItemStr(uint32_t bucket, const char *key) const;
};
