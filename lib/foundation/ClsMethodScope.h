// The frame of a document object's public method: the object's lock, its log cleared and the
// method's context opened with the short header (the version line only), closed on leaving.
#pragma once
#include "foundation/ClsBase.h"
#include "foundation/OrvaneCritSec.h"

struct ClsMethodScope {
    ClsMethodScope(ClsBase &obj, const char *name) : lock(&obj), ctx((obj.m_log.clearLog(), &obj.m_log), name)
    {
        ClsBase::logVersion(obj.m_log);
    }
    CritSecExitor lock;
    LogContextExitor ctx;
};
