// Asynchronous task: building, running on the pool, cancelling, results and the run operation
// that a worker calls.
#include "services/ClsTask.h"

#include <new>

#include "services/ThreadPool.h"

namespace {

const char *statusLogName(int32_t status)
{
    switch (status) {
    case kTaskEmpty: return "TASK_STATUS_EMPTY";
    case kTaskLoaded: return "TASK_STATUS_LOADED";
    case kTaskQueued: return "TASK_STATUS_QUEUED";
    case kTaskRunning: return "TASK_STATUS_RUNNING";
    case kTaskCanceled: return "TASK_STATUS_CANCELED";
    case kTaskAborted: return "TASK_STATUS_ABORTED";
    case kTaskCompleted: return "TASK_STATUS_COMPLETED";
    default: return nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------- _ovTaskArg

_ovTaskArg::~_ovTaskArg() { reset(); }

void _ovTaskArg::reset()
{
    switch (m_kind) {
    case kString: delete static_cast<XString *>(m_ptr); break;
    case kBinary: delete static_cast<DataBuffer *>(m_ptr); break;
    case kObject: delete static_cast<_clsBaseHolder *>(m_ptr); break;
    default: break;
    }
    m_ptr = nullptr;
    m_int = 0;
    m_kind = kNone;
}

// ---------------------------------------------------------------- _clsTaskBase

_clsTaskBase::_clsTaskBase() : m_taskTag(kTaskTag), m_status(kTaskEmpty), m_canceled(false)
{
    m_statusWord.setFromUtf8("empty");
}

_clsTaskBase::~_clsTaskBase() { clearTag(m_taskTag); }

bool _clsTaskBase::callTaskFunction(LogBase *) { return false; }

// ---------------------------------------------------------------- ClsTask

ClsTask::ClsTask()
    : m_caller(nullptr), m_taskFunction(nullptr), m_taskSuccess(false), m_inCompletionCallback(false),
      m_resultHasStatus(false), m_statusResult(true)
{
    m_args.m_ownsObjects = true;
}

ClsTask *ClsTask::createNewTask() { return new (std::nothrow) ClsTask(); }

ClsTask::~ClsTask()
{
    if (checkObjectValidity()) {
        m_taskFunction = nullptr;
        if (m_caller)
            m_caller->decRefCountIfValid();
        m_caller = nullptr;
    }
}

_ovTaskArg *ClsTask::argAt(int index)
{
    if (!checkObjectValidity())
        return nullptr;
    return static_cast<_ovTaskArg *>(m_args.elementAt(index));
}

bool ClsTask::pushArg(_ovTaskArg *arg)
{
    if (!arg)
        return false;
    if (!m_args.appendObject(arg)) {
        delete arg;
        return false;
    }
    return true;
}

bool ClsTask::pushStringArg(const char16_t *text)
{
    auto *arg = new (std::nothrow) _ovTaskArg();
    XString *s = XString::createNewObject();
    if (!arg || !s) {
        delete arg;
        delete s;
        return false;
    }
    s->setFromUtf16(text);
    arg->m_kind = _ovTaskArg::kString;
    arg->m_ptr = s;
    return pushArg(arg);
}

bool ClsTask::pushIntArg(int32_t value)
{
    auto *arg = new (std::nothrow) _ovTaskArg();
    if (arg) {
        arg->m_kind = _ovTaskArg::kInt;
        arg->m_int = value;
    }
    return pushArg(arg);
}

bool ClsTask::pushBoolArg(bool value)
{
    auto *arg = new (std::nothrow) _ovTaskArg();
    if (arg) {
        arg->m_kind = _ovTaskArg::kBool;
        arg->m_int = value ? 1 : 0;
    }
    return pushArg(arg);
}

bool ClsTask::pushBinaryArg(const void *bytes, uint32_t n)
{
    auto *arg = new (std::nothrow) _ovTaskArg();
    auto *db = new (std::nothrow) DataBuffer();
    if (!arg || !db || !db->append(bytes, n)) {
        delete arg;
        delete db;
        return false;
    }
    arg->m_kind = _ovTaskArg::kBinary;
    arg->m_ptr = db;
    return pushArg(arg);
}

bool ClsTask::pushObjectArg(ClsBase *obj)
{
    auto *arg = new (std::nothrow) _ovTaskArg();
    _clsBaseHolder *h = _clsBaseHolder::createNewObject();
    if (!arg || !h) {
        delete arg;
        delete h;
        return false;
    }
    h->holdClsBase(obj);
    arg->m_kind = _ovTaskArg::kObject;
    arg->m_ptr = h;
    return pushArg(arg);
}

void ClsTask::setCallbackSink(ProgressEvent *sink) { m_progress.setInner(sink); }

void ClsTask::setTaskFunction(ClsBase *caller, TaskFunction fn)
{
    if (caller != m_caller) {
        if (caller)
            caller->incRefCount();
        if (m_caller)
            m_caller->decRefCountIfValid();
        m_caller = caller;
    }
    m_taskFunction = fn;
    if (m_caller)
        setStatus("loaded", kTaskLoaded);
    else
        setStatus("empty", kTaskEmpty);
}

void ClsTask::setStatus(const char *word, int32_t code)
{
    CritSecExitor cs(this);
    m_statusWord.setFromUtf8(word);
    m_status = code;
    if (code == kTaskCanceled)
        m_settled.set();
}

void ClsTask::logTaskStatus(LogBase &log, const char *name, int32_t status)
{
    if (const char *text = statusLogName(status))
        log.logData(name, text);
    else
        log.logDataInt(name, status);
}

void ClsTask::getLabelUtf8(orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.setString(m_label.getUtf8());
}

void ClsTask::getStatusWordUtf8(orvane::StringBuffer &out)
{
    CritSecExitor cs(this);
    out.setString(m_statusWord.getUtf8());
}

bool ClsTask::runTask()
{
    if (!isValidTask() || m_inCompletionCallback)
        return false;
    CritSecExitor cs(this);
    LogContextExitor method(*this, "Run");
    CritSecExitor cs2(this);
    LogContextExitor ctx(m_log, "runTask");
    logTaskStatus(m_log, "initialTaskStatus", m_status.load());
    if (m_canceled) {
        m_log.logError("This task has already been canceled.");
        return false;
    }
    if (m_status.load() != kTaskLoaded) {
        m_log.logError("A task can only be run when it is in the loaded state.");
        m_log.logData("taskState", m_statusWord.getUtf8());
        return false;
    }
    if (!startupThreadPool(m_log)) {
        m_log.logError("Failed to get thread pool.");
        return false;
    }
    // Held while queueing: a clean-up on another thread cannot free the pool under us.
    PoolRef pool;
    if (!pool) {
        m_log.logError("Failed to get thread pool.");
        return false;
    }
    return pool->queueTask(this, m_log);
}

bool ClsTask::Cancel()
{
    if (!isValidTask() || m_inCompletionCallback)
        return false;
    LogContextExitor method(*this, "Cancel");
    const int32_t status = m_status.load();
    logTaskStatus(m_log, "currentTaskStatus", status);
    if (status != kTaskQueued && status != kTaskRunning)
        return false;
    m_progress.m_abortRequested = 1;
    if (status == kTaskQueued) {
        // Decided under the task's lock so a worker that starts the task meanwhile either sees
        // the flag or has already moved the status on to running.
        CritSecExitor cs(this);
        if (m_status.load() == kTaskQueued) {
            m_canceled = true;
            setStatus("canceled", kTaskCanceled);
        }
    }
    return true;
}

bool ClsTask::GetResultBool()
{
    CritSecExitor cs(this);
    m_log.clearLog();
    LogContextExitor ctx(m_log, "GetResultBool");
    ClsBase::logVersion(m_log);
    switch (m_result.m_kind) {
    case _ovTaskArg::kInt:
    case _ovTaskArg::kBool: return m_result.m_int != 0;
    case _ovTaskArg::kString:
    case _ovTaskArg::kBinary:
    case _ovTaskArg::kObject: return m_result.m_ptr != nullptr;
    default: return false;
    }
}

bool ClsTask::isFinished() const
{
    if (!isValidTask())
        return true;
    const int32_t s = m_status.load();
    return s == kTaskCanceled || s == kTaskAborted || s == kTaskCompleted;
}

bool ClsTask::waitFinished(uint32_t maxWaitMs)
{
    if (!isValidTask())
        return true;
    const int32_t s = m_status.load();
    if (s == kTaskEmpty || s == kTaskLoaded)
        return false;
    // The completion callback runs before the task settles: waiting there would wait on itself.
    if (m_inCompletionCallback)
        return isFinished();
    return m_settled.wait(maxWaitMs);
}

uint32_t ClsTask::percentDone() const { return isValidTask() ? m_progress.lastPercent() : 0; }

int32_t ClsTask::statusCode() const { return isValidTask() ? m_status.load() : kTaskAborted; }

int32_t ClsTask::getIntArg(int index)
{
    _ovTaskArg *a = argAt(index);
    return a && a->m_kind == _ovTaskArg::kInt ? a->m_int : 0;
}

bool ClsTask::getBoolArg(int index)
{
    _ovTaskArg *a = argAt(index);
    return a && a->m_kind == _ovTaskArg::kBool && a->m_int != 0;
}

bool ClsTask::getStringArg(int index, XString &out)
{
    _ovTaskArg *a = argAt(index);
    if (!a || a->m_kind != _ovTaskArg::kString)
        return false;
    out.clear();
    return !a->m_ptr || out.copyFromX(*static_cast<XString *>(a->m_ptr));
}

bool ClsTask::getBinaryArg(int index, DataBuffer &out)
{
    _ovTaskArg *a = argAt(index);
    if (!a || a->m_kind != _ovTaskArg::kBinary)
        return false;
    out.clear();
    if (a->m_ptr)
        out.takeBuffer(*static_cast<DataBuffer *>(a->m_ptr));
    return true;
}

ClsBase *ClsTask::getObjectArg(int index)
{
    _ovTaskArg *a = argAt(index);
    if (!a || a->m_kind != _ovTaskArg::kObject || !a->m_ptr)
        return nullptr;
    return static_cast<_clsBaseHolder *>(a->m_ptr)->getHeldPointer();
}

void ClsTask::setBoolResult(bool value)
{
    if (!isValidTask())
        return;
    CritSecExitor cs(this);
    m_result.reset();
    m_result.m_kind = _ovTaskArg::kBool;
    m_result.m_int = value ? 1 : 0;
    m_resultHasStatus = true;
    m_statusResult = value;
}

void ClsTask::setIntResult(int32_t value)
{
    if (!isValidTask())
        return;
    CritSecExitor cs(this);
    m_result.reset();
    m_result.m_kind = _ovTaskArg::kInt;
    m_result.m_int = value;
    m_resultHasStatus = false;
}

void ClsTask::setStringResult(bool success, XString &text)
{
    if (!isValidTask())
        return;
    CritSecExitor cs(this);
    m_result.reset();
    m_result.m_kind = _ovTaskArg::kString;
    m_resultHasStatus = true;
    m_statusResult = success;
    if (success) {
        XString *copy = XString::createNewObject();
        if (copy && copy->copyFromX(text))
            m_result.m_ptr = copy;
        else
            delete copy;
    }
}

void ClsTask::setBinaryResult(bool success, DataBuffer &bytes)
{
    if (!isValidTask())
        return;
    CritSecExitor cs(this);
    m_result.reset();
    m_result.m_kind = _ovTaskArg::kBinary;
    m_resultHasStatus = true;
    m_statusResult = success;
    auto *db = new (std::nothrow) DataBuffer();
    if (db) {
        db->takeBuffer(bytes);
        m_result.m_ptr = db;
    }
}

void ClsTask::setObjectResult(ClsBase *obj)
{
    if (!isValidTask())
        return;
    CritSecExitor cs(this);
    m_result.reset();
    m_result.m_kind = _ovTaskArg::kObject;
    m_resultHasStatus = true;
    m_statusResult = false;
    if (!obj)
        return;
    _clsBaseHolder *h = _clsBaseHolder::createNewObject();
    if (!h) {
        obj->decRefCount();  // the caller's reference is ours to release
        return;
    }
    // The holder takes over the caller's reference, whoever else holds the object.
    h->takeClsBase(obj);
    m_result.m_ptr = h;
    m_statusResult = true;
}

bool ClsTask::callTaskFunction(LogBase *log)
{
    if (!isValidTask() || !m_caller || !m_caller->checkObjectValidity())
        return false;
    // The task and its caller stay alive until the result is stored, even when every other
    // holder lets go meanwhile.
    incRefCount();
    ClsBase *caller = m_caller;
    caller->incRefCount();
    struct Release {
        ClsTask *task;
        ClsBase *caller;
        ~Release()
        {
            caller->decRefCount();
            task->decRefCount();
        }
    } release{this, caller};

    if (log && log->m_verbose)
        log->logInfo("About to call task function...");
    m_taskSuccess = false;
    TaskFunction fn = m_taskFunction;
    {
        CritSecExitor cs(this);
        if (m_canceled) {
            if (log)
                log->logInfo("Task already canceled.");
            return true;
        }
        if (!fn) {
            if (log)
                log->logError("Internal error -- missing caller object or async function.");
            return false;
        }
        setStatus("running", kTaskRunning);
    }
    const bool rc = fn(caller, this);

    if (m_progress.m_abortRequested.load())
        setStatus("aborted", kTaskAborted);
    else
        setStatus("completed", kTaskCompleted);
    // The caller's text is fetched before the task's lock is taken: no lock of the caller is
    // ever held inside the task's.
    XString errorText;
    caller->getLastErrorTextForHost(errorText);
    {
        CritSecExitor cs(this);
        m_taskSuccess = m_result.m_kind == _ovTaskArg::kBool ? m_result.m_int != 0 : caller->getLastMethodSuccess();
        m_resultErrorText.copyFromX(errorText);
    }
    m_progress.TaskCompleted(this);
    m_settled.set();
    return rc;
}
