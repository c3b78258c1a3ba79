// The ordered text list over a string-buffer array; the lock is taken through a const cast
// because reading still has to exclude a concurrent append.
#include "services/ClsStringArray.h"

#include <new>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

ClsStringArray *ClsStringArray::create() { return new (std::nothrow) ClsStringArray(); }

ClsStringArray::~ClsStringArray()
{
    CritSecExitor cs(this);
    m_strings.removeAllSbs();
}

int ClsStringArray::count() const
{
    CritSecExitor cs(const_cast<ClsStringArray *>(this));
    return m_strings.getSize();
}

bool ClsStringArray::getString(int i, XString &out) const
{
    CritSecExitor cs(const_cast<ClsStringArray *>(this));
    out.clear();
    const orvane::StringBuffer *sb = m_strings.sbAt(i);
    if (!sb)
        return false;
    return out.setFromSbUtf8(*sb);
}

void ClsStringArray::append(const char *utf8)
{
    CritSecExitor cs(this);
    m_strings.appendString(utf8 ? utf8 : "");
}
