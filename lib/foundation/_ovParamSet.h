// Ordered name/value parameters: add (replacing or keeping duplicates), remove, read by index,
// parse from a query string, and sort by name (modes 10 ascending, 11 descending).
#pragma once
#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneQSorter.h"

namespace orvane {
class StringBuffer;
}

class _ovParamSet : public NonRefCountedObj, public OrvaneQSorter {
public:
    _ovParamSet();
    ~_ovParamSet() override = default;

    bool addParam(const char *name, const char *value, bool allowDuplicates);
    void removeParam(const char *name, bool all);
    int getNumParams() const { return m_params.getSize(); }
    // Appends (does not replace) the name and the value.
    bool getParamByIndex(int index, orvane::StringBuffer &name, orvane::StringBuffer &value) const;
    void clearAllParams();
    bool addQueryParams(const char *text, bool lowerCaseNames);
    int qsortCompare(int mode, const void *a, const void *b) override;

    ExtPtrArray m_params;  // of StringPair, owning
};
