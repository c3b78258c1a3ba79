// See HttpTaskCall.h.
#include "http/client/HttpTaskCall.h"

#include "http/client/ClsHttp.h"

HttpTaskCall::HttpTaskCall(ClsBase *caller, ClsTask *task) : m_task(task)
{
    if (!caller || !task || !task->checkObjectValidity() || !caller->checkObjectValidity())
        return;
    // The ClsBase part sits at a fixed place inside ClsHttp; the cast adjusts for it.
    m_http = static_cast<ClsHttp *>(caller);
}

XString &HttpTaskCall::text(int i)
{
    // Positions are fixed by the table; one out of range reads as empty from the spare slot.
    const bool inRange = i >= 0 && i < kMaxArgs;
    XString &x = m_text[inRange ? i : kMaxArgs];
    x.clear();
    if (inRange)
        m_task->getStringArg(i, x);
    return x;
}

DataBuffer &HttpTaskCall::bytes(int i)
{
    const bool inRange = i >= 0 && i < kMaxArgs;
    DataBuffer &db = m_bytes[inRange ? i : kMaxArgs];
    db.clear();
    if (inRange)
        m_task->getBinaryArg(i, db);
    return db;
}

bool HttpTaskCall::storeBool(bool value)
{
    m_task->setBoolResult(value);
    return true;
}

bool HttpTaskCall::storeInt(int value)
{
    m_task->setIntResult(value);
    return true;
}

bool HttpTaskCall::storeText(bool success, XString &text)
{
    m_task->setStringResult(success, text);
    return true;
}

bool HttpTaskCall::storeBytes(bool success, DataBuffer &bytes)
{
    m_task->setBinaryResult(success, bytes);
    return true;
}

bool HttpTaskCall::storeObject(ClsBase *obj)
{
    m_task->setObjectResult(obj);
    return true;
}
