// Public HTTP wrapper. The transfer engine comes with the HTTP client; until then each transfer
// reports kHttpClientMissing and leaves the local file untouched.
#include "services/OvHttpW.h"

#include "services/OvTaskW.h"

const char16_t kHttpClientMissing[] = u"The HTTP client is not built yet.";

unsigned OvWideCharBase::nextResultString()
{
    m_ringIndex = (m_ringIndex + 1) % 10;
    return m_ringIndex;
}

const char16_t *OvWideCharBase::LastErrorText()
{
    std::u16string &slot = m_results[nextResultString()];
    slot.clear();
    const char16_t *src = lastErrorSource();
    slot = src ? src : u"m_base is NULL.";
    return slot.c_str();
}

OvHttpW::OvHttpW() = default;
OvHttpW::~OvHttpW() = default;

void OvHttpW::setLastCall(const char16_t *method, bool success, const std::u16string &detail)
{
    m_lastSuccess = success;
    m_lastError = method;
    m_lastError += u":\r\n  ";
    if (!detail.empty()) {
        m_lastError += detail;
        m_lastError += u"\r\n  ";
    }
    m_lastError += success ? u"Success." : u"Failed.";
    m_lastError += u"\r\n";
}

bool OvHttpW::Download(const char16_t *url, const char16_t *localPath)
{
    (void)url;
    (void)localPath;
    setLastCall(u"Download", false, kHttpClientMissing);
    return false;
}

OvTaskW *OvHttpW::DownloadAsync(const char16_t *url, const char16_t *localPath)
{
    (void)url;
    (void)localPath;
    OvTaskW *task = OvTaskW::createNew();
    if (!task)
        return nullptr;
    // The task is created as the real one would be; running it fails with the reason below.
    task->loadUnavailableTransfer(kHttpClientMissing);
    setLastCall(u"DownloadAsync", true, std::u16string());
    // The failure of the transfer itself is what a caller reads after the task ends.
    m_lastError += u"Download:\r\n  ";
    m_lastError += kHttpClientMissing;
    m_lastError += u"\r\n  Failed.\r\n";
    return task;
}

bool OvHttpW::CloseAllConnections()
{
    // No connection can exist without the HTTP client, so there is nothing to close.
    setLastCall(u"CloseAllConnections", true, std::u16string());
    return true;
}

void OvHttpW::SetServeFromCache(bool flag)
{
    m_serveFromCache = flag;
}

const char16_t *OvHttpW::lastErrorSource() const
{
    return m_lastError.c_str();
}
