// One run of an HTTP task function: checks both validity tags, reads the task's arguments by
// position and kind into locals that live for the call, and stores the method's result by kind.
// Every entry of the asynchronous table goes through it, so the checks exist once.
#pragma once
#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "services/ClsTask.h"

class ClsHttp;

class HttpTaskCall {
public:
    static constexpr int kMaxArgs = 8;

    // The caller is the ClsBase part of a ClsHttp; null caller or task, or a broken tag on
    // either, leaves the call not ok.
    HttpTaskCall(ClsBase *caller, ClsTask *task);
    HttpTaskCall(const HttpTaskCall &) = delete;
    HttpTaskCall &operator=(const HttpTaskCall &) = delete;

    bool ok() const { return m_http != nullptr; }
    ClsHttp &http() { return *m_http; }
    ProgressEvent *sink() { return m_task->getTaskProgressEvent(); }

    // Argument i as text, integer, boolean or bytes (bytes are moved out of the task). A
    // missing or other-kind argument reads as empty, 0 or false, as the method then sees it.
    XString &text(int i);
    int integer(int i) { return m_task->getIntArg(i); }
    bool flag(int i) { return m_task->getBoolArg(i); }
    DataBuffer &bytes(int i);
    // Object argument i when it is present, live and of the wanted class; otherwise null, and
    // the task function returns false without running the method.
    template <class T>
    T *object(int i)
    {
        ClsBase *obj = m_task->getObjectArg(i);
        return (obj && obj->checkObjectValidity()) ? dynamic_cast<T *>(obj) : nullptr;
    }

    // Results by kind; each returns true, the task function's own result once it stored one.
    bool storeBool(bool value);
    bool storeInt(int value);
    // The text is kept only on success.
    bool storeText(bool success, XString &text);
    bool storeBytes(bool success, DataBuffer &bytes);
    // Takes over the method's reference (null stores an empty object result).
    bool storeObject(ClsBase *obj);

    // Output locals for text and bytes results.
    XString m_outText;
    DataBuffer m_outBytes;

private:
    ClsHttp *m_http = nullptr;
    ClsTask *m_task;
    XString m_text[kMaxArgs + 1];  // the last one is the spare
    DataBuffer m_bytes[kMaxArgs + 1];
};
