// Asynchronous-call handle. Without a thread pool and HTTP client a run ends at once as a
// completed call whose result is false; the reason stays readable as the last error text.
#include "services/OvTaskW.h"

#include <new>

OvTaskW::OvTaskW() = default;
OvTaskW::~OvTaskW() = default;

OvTaskW *OvTaskW::createNew()
{
    return new (std::nothrow) OvTaskW();
}

void OvTaskW::loadUnavailableTransfer(const std::u16string &errorText)
{
    m_status = kLoaded;
    m_result = false;
    m_error = errorText;
}

bool OvTaskW::Run()
{
    if (m_status != kLoaded)
        return false;
    // The transfer function runs and fails: the call is complete, its result is false.
    m_status = kCompleted;
    m_result = false;
    return true;
}

bool OvTaskW::Cancel()
{
    // Only a queued or running call can be cancelled; these tasks are never in either state.
    return m_status == kQueued || m_status == kRunning;
}

bool OvTaskW::IsFinished()
{
    return m_status == kCanceled || m_status == kAborted || m_status == kCompleted;
}

int OvTaskW::StatusCode()
{
    return m_status;
}

uint32_t OvTaskW::PercentDone()
{
    return 0;
}

bool OvTaskW::GetResultBool()
{
    return m_result;
}

const char16_t *OvTaskW::lastErrorSource() const
{
    return m_error.c_str();
}
