// The wide-character task handle and the task handles of the 8-bit and UTF-16 families.
#include "services/OvTaskW.h"

#include <new>

#include "foundation/ClsBase.h"
#include "services/ClsTask.h"
#include "services/OvTask.h"

namespace {

// Replaces the held task by one whose reference the caller hands over.
void adoptTask(void *&impl, ClsBase *&base, ClsTask *task)
{
    if (!task || task == impl)
        return;
    auto *old = static_cast<ClsTask *>(impl);
    if (old && old->checkObjectValidity())
        old->decRefCountIfValid();
    impl = task;
    base = task;
}

void releaseTask(void *&impl, ClsBase *&base)
{
    auto *task = static_cast<ClsTask *>(impl);
    if (task && task->checkObjectValidity())
        task->decRefCountIfValid();
    impl = nullptr;
    base = nullptr;
}

void newTask(void *&impl, ClsBase *&base)
{
    ClsTask *t = ClsTask::createNewTask();
    impl = t;
    base = t;
}

}  // namespace

// ---------------------------------------------------------------- OvTaskW

OvTaskW::OvTaskW() { newTask(m_impl, m_base); }

OvTaskW::~OvTaskW() { releaseTask(m_impl, m_base); }

OvTaskW *OvTaskW::createNew() { return new (std::nothrow) OvTaskW(); }

void OvTaskW::inject(ClsTask *task) { adoptTask(m_impl, m_base, task); }

ClsTask *OvTaskW::task() const { return static_cast<ClsTask *>(m_impl); }

bool OvTaskW::Run()
{
    ClsTask *t = task();
    if (!t || !t->checkObjectValidity())
        return false;
    t->m_lastMethodSuccess = false;
    bool ok = t->runTask();
    t->m_lastMethodSuccess = ok;
    return ok;
}

bool OvTaskW::Cancel()
{
    ClsTask *t = task();
    return t && t->Cancel();
}

bool OvTaskW::IsFinished()
{
    ClsTask *t = task();
    return !t || t->isFinished();
}

bool OvTaskW::Wait(uint32_t maxWaitMs)
{
    ClsTask *t = task();
    return !t || t->waitFinished(maxWaitMs);
}

int OvTaskW::StatusCode()
{
    ClsTask *t = task();
    return t ? t->statusCode() : kAborted;
}

uint32_t OvTaskW::PercentDone()
{
    ClsTask *t = task();
    return t ? t->percentDone() : 0;
}

bool OvTaskW::GetResultBool()
{
    ClsTask *t = task();
    return t && t->isValidTask() && t->GetResultBool();
}

// ---------------------------------------------------------------- 8-bit family

OvMultiByteBase::OvMultiByteBase()
    : m_impl(nullptr), m_base(nullptr), m_utf8(g_hostLanguageCode == 13 || g_hostLanguageCode == 15),
      m_ringIndex(0), m_results{}, m_mbTag(kMultiByteBaseTag)
{
}

OvMultiByteBase::~OvMultiByteBase()
{
    for (OvObject *&r : m_results) {
        delete r;
        r = nullptr;
    }
    m_impl = nullptr;
    m_base = nullptr;
    m_ringIndex = 0;
    m_mbTag = 0;
}

OvTask::OvTask() { newTask(m_impl, m_base); }

OvTask::~OvTask() { releaseTask(m_impl, m_base); }

OvTask *OvTask::createNew() { return new (std::nothrow) OvTask(); }

void OvTask::inject(ClsTask *task) { adoptTask(m_impl, m_base, task); }

// ---------------------------------------------------------------- UTF-16 family

OvUtf16Base::OvUtf16Base() : m_impl(nullptr), m_base(nullptr), m_ringIndex(0), m_results{} {}

OvUtf16Base::~OvUtf16Base()
{
    for (OvObject *&r : m_results) {
        delete r;
        r = nullptr;
    }
    m_impl = nullptr;
    m_base = nullptr;
    m_ringIndex = 0;
}

OvTaskU::OvTaskU() { newTask(m_impl, m_base); }

OvTaskU::~OvTaskU() { releaseTask(m_impl, m_base); }

OvTaskU *OvTaskU::createNew() { return new (std::nothrow) OvTaskU(); }

void OvTaskU::inject(ClsTask *task) { adoptTask(m_impl, m_base, task); }
