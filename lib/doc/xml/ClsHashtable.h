// ClsHashtable: a small locked string-to-string table over the library hash map, used to hand a
// set of named parameters from a caller to an operation. Logs nothing.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"

class _ovHashMap;
namespace orvane {
class StringBuffer;
}

class ClsHashtable : public ClsBase {
public:
    static constexpr int kDefaultBuckets = 521;

    ClsHashtable() = default;
    ~ClsHashtable() override;
    ClsHashtable(const ClsHashtable &) = delete;
    ClsHashtable &operator=(const ClsHashtable &) = delete;

    // One reference held by the caller; null when memory is exhausted.
    static ClsHashtable *createNew();

    // Inserts or replaces; the map is created on first use.
    bool addStr(const char *key, const char *value);
    // Empties out; true with the value copied when the key is present.
    bool lookupStr(const char *key, orvane::StringBuffer &out);

private:
    int m_numBuckets = kDefaultBuckets;
    _ovHashMap *m_map = nullptr;
};
