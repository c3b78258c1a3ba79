// ClsStringBuilder: the public text builder, one XString that methods append to or read in
// place (a download appends the decoded body). Callers hold the object lock while touching m_str.
#pragma once
#include "foundation/ClsBase.h"
#include "foundation/XString.h"

class ClsStringBuilder : public ClsBase {
public:
    // One reference held by the caller; null when memory is exhausted.
    static ClsStringBuilder *create();
    ~ClsStringBuilder() override = default;
    ClsStringBuilder(const ClsStringBuilder &) = delete;
    ClsStringBuilder &operator=(const ClsStringBuilder &) = delete;

    XString m_str;

private:
    ClsStringBuilder() = default;
};
