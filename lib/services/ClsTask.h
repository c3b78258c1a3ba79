// An asynchronous call: the object to call, the task function that makes the call, its
// arguments by position, its status (empty, loaded, queued, running, canceled, aborted,
// completed), its progress sink and its result.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "services/AsyncProgressEvent.h"
#include "services/platform/ThreadPlatform.h"

class ClsTask;

constexpr uint32_t kTaskTag = 0xB92A11CE;

enum TaskStatusCode : int32_t {
    kTaskEmpty = 1,
    kTaskLoaded = 2,
    kTaskQueued = 3,
    kTaskRunning = 4,
    kTaskCanceled = 5,
    kTaskAborted = 6,
    kTaskCompleted = 7,
};

// Runs the caller's synchronous method with the task's arguments and stores its result.
using TaskFunction = bool (*)(ClsBase *caller, ClsTask *task);

// One argument or the result: an i32 or bool inline, or an owned string, buffer or object.
class _ovTaskArg : public OrvaneObject {
public:
    enum Kind : int32_t { kNone = 0, kInt = 1, kBool = 4, kString = 5, kBinary = 6, kObject = 7 };

    _ovTaskArg() = default;
    ~_ovTaskArg() override;
    // Frees an owned value; kind none.
    void reset();

    int32_t m_kind = kNone;
    int32_t m_int = 0;
    void *m_ptr = nullptr;  // XString, DataBuffer or _clsBaseHolder by kind
};

class _clsTaskBase : public ClsBase {
public:
    _clsTaskBase();
    ~_clsTaskBase() override;

    // The run operation; the base has nothing to run.
    virtual bool callTaskFunction(LogBase *log);

    bool isValidTask() const { return m_taskTag == kTaskTag && checkObjectValidity(); }

    uint32_t m_taskTag;
    XString m_label;
    XString m_statusWord;  // under the task's lock
    std::atomic<int32_t> m_status;  // read by pollers and the pool without the lock
    std::atomic<bool> m_canceled;  // set once, never cleared
};

class ClsTask : public _clsTaskBase {
public:
    static ClsTask *createNewTask();
    ~ClsTask() override;

    // Building (the calling thread).
    bool pushStringArg(const char16_t *text);
    bool pushIntArg(int32_t value);
    bool pushBoolArg(bool value);
    bool pushBinaryArg(const void *bytes, uint32_t n);
    bool pushObjectArg(ClsBase *obj);
    void setCallbackSink(ProgressEvent *sink);
    void setTaskFunction(ClsBase *caller, TaskFunction fn);

    // Using (the application's thread).
    bool runTask();
    bool Cancel();
    bool GetResultBool();
    bool isFinished() const;
    // Blocks until the task is finished and its run has stored everything (result, success,
    // error text, completion event), or maxWaitMs passed; true when finished. A task that was
    // never run is not waited for.
    bool waitFinished(uint32_t maxWaitMs);
    uint32_t percentDone() const;
    int32_t statusCode() const;

    // Inside the task function (a worker thread).
    ProgressEvent *getTaskProgressEvent() { return &m_progress; }
    int32_t getIntArg(int index);
    bool getBoolArg(int index);
    bool getStringArg(int index, XString &out);
    bool getBinaryArg(int index, DataBuffer &out);
    ClsBase *getObjectArg(int index);
    void setBoolResult(bool value);
    void setIntResult(int32_t value);
    void setStringResult(bool success, XString &text);
    void setBinaryResult(bool success, DataBuffer &bytes);
    // Takes over the caller's reference to obj.
    void setObjectResult(ClsBase *obj);

    void setStatus(const char *word, int32_t code);
    static void logTaskStatus(LogBase &log, const char *name, int32_t status);
    void getLabelUtf8(orvane::StringBuffer &out);
    void getStatusWordUtf8(orvane::StringBuffer &out);
    bool taskSuccess() const { return m_taskSuccess.load(); }

    bool callTaskFunction(LogBase *log) override;

    ClsBase *m_caller;  // one reference
    TaskFunction m_taskFunction;
    ExtPtrArray m_args;  // owns _ovTaskArg
    _ovTaskArg m_result;  // under the task's lock
    XString m_resultErrorText;  // under the task's lock
    std::atomic<bool> m_taskSuccess;
    AsyncProgressEvent m_progress;
    std::atomic<bool> m_inCompletionCallback;
    bool m_resultHasStatus;
    bool m_statusResult;

private:
    // Set once the task can change no more: canceled, or its run operation has ended.
    PlatformEvent m_settled;

    ClsTask();
    _ovTaskArg *argAt(int index);
    bool pushArg(_ovTaskArg *arg);
};
