// String hash table object: every operation under the object's lock, the map made lazily.
#include "doc/xml/ClsHashtable.h"

#include <new>

#include "foundation/StringBuffer.h"
#include "foundation/_ovHashMap.h"

ClsHashtable::~ClsHashtable()
{
    CritSecExitor cs(this);
    OrvaneObject::deleteObject(m_map);
    m_map = nullptr;
}

ClsHashtable *ClsHashtable::createNew() { return new (std::nothrow) ClsHashtable(); }

bool ClsHashtable::addStr(const char *key, const char *value)
{
    CritSecExitor cs(this);
    if (!m_map) {
        m_map = _ovHashMap::createNew((uint32_t)m_numBuckets);
        if (!m_map)
            return false;
    }
    return m_map->hashInsertString(key, value);
}

bool ClsHashtable::lookupStr(const char *key, orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (!m_map)
        return false;
    return m_map->hashLookupString(key, out);
}
