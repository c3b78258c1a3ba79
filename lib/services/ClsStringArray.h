// ClsStringArray: the public ordered list of texts (for example object names handed to a
// multi-delete). Every operation runs under the object's lock.
#pragma once
#include "foundation/ClsBase.h"
#include "foundation/ExtPtrArray.h"

class XString;

class ClsStringArray : public ClsBase {
public:
    // One reference held by the caller; null when memory is exhausted.
    static ClsStringArray *create();
    ~ClsStringArray() override;
    ClsStringArray(const ClsStringArray &) = delete;
    ClsStringArray &operator=(const ClsStringArray &) = delete;

    int count() const;
    // Empties out, then copies text i; false (out empty) when i is out of range.
    bool getString(int i, XString &out) const;
    // A null text appends an empty one, so positions stay as the caller counts them.
    void append(const char *utf8);

private:
    ClsStringArray() = default;

    ExtPtrArraySb m_strings;  // owns its buffers
};
