// The wrapper root, the wide base with its result ring, the callback base and the HTTP wrapper.
#include "services/OvHttpW.h"

#include <cstdlib>
#include <new>

#include "foundation/ClsBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/XString.h"
#include "http/client/ClsHttp.h"
#include "services/AsyncProgressEvent.h"
#include "services/ClsTask.h"
#include "services/OvCallbacks.h"
#include "services/OvTaskW.h"

// ---------------------------------------------------------------- OvObject, OvString

OvObject::OvObject() : m_ownedBlock(nullptr) {}

OvObject::~OvObject()
{
    std::free(m_ownedBlock);
    m_ownedBlock = nullptr;
}

OvString::OvString()
    : m_text(XString::createNewObject()), m_8bit(nullptr), m_utf8(g_hostLanguageCode == 13 || g_hostLanguageCode == 15)
{
}

OvString::~OvString()
{
    if (m_text) {
        m_text->secureClear();
        delete m_text;
        m_text = nullptr;
    }
    if (m_8bit) {
        m_8bit->secureClear();
        delete m_8bit;
        m_8bit = nullptr;
    }
}

void OvString::clear()
{
    if (m_text)
        m_text->clear();
}

const char16_t *OvString::getWide() { return m_text ? m_text->getWideStr() : nullptr; }

// ---------------------------------------------------------------- OvWideCharBase

OvWideCharBase::OvWideCharBase() : m_impl(nullptr), m_base(nullptr), m_ringIndex(0), m_results{} {}

OvWideCharBase::~OvWideCharBase()
{
    for (OvString *&s : m_results) {
        delete s;
        s = nullptr;
    }
    m_impl = nullptr;
    m_base = nullptr;
    m_ringIndex = 0;
}

uint32_t OvWideCharBase::nextResultString()
{
    m_ringIndex = m_ringIndex + 1;
    if (m_ringIndex >= 10)
        m_ringIndex = 0;
    if (!m_results[m_ringIndex])
        m_results[m_ringIndex] = new (std::nothrow) OvString();
    return m_ringIndex;
}

const char16_t *OvWideCharBase::LastErrorText()
{
    OvString *s = m_results[nextResultString()];
    if (!s)
        return nullptr;
    s->clear();
    if (s->m_text) {
        if (m_base)
            m_base->getLastErrorTextForHost(*s->m_text);
        else
            s->m_text->setFromUtf8("m_base is NULL.");
    }
    return s->getWide();
}

// ---------------------------------------------------------------- OvClassWithCallbacksW

OvClassWithCallbacksW::OvClassWithCallbacksW() : m_callbackHolder(nullptr), m_callbackKind(0) {}

OvClassWithCallbacksW::~OvClassWithCallbacksW()
{
    if (m_callbackHolder)
        m_callbackHolder->decRefCount();
    m_callbackHolder = nullptr;
}

// ---------------------------------------------------------------- OvHttpW

OvHttpW::OvHttpW() : m_ownsCallback(false)
{
    ClsHttp *h = ClsHttp::createNew();
    m_impl = h;
    m_base = h ? static_cast<ClsBase *>(h) : nullptr;
}

OvHttpW::~OvHttpW()
{
    if (m_base && m_base->checkObjectValidity())
        m_base->decRefCountIfValid();
    m_impl = nullptr;
    m_base = nullptr;
    if (m_callbackHolder && m_ownsCallback) {
        // Waits for a callback that is running, then takes the object out of the holder.
        void *target = m_callbackHolder->lockPointer();
        if (target)
            m_callbackHolder->unlockPointer();
        m_callbackHolder->setPointer(nullptr);
        // The holder of an owned callback always holds a wide callback object.
        delete static_cast<OvCallbackW1 *>(target);
    }
}

ClsHttp *OvHttpW::http() const { return static_cast<ClsHttp *>(m_impl); }

bool OvHttpW::Download(const char16_t *url, const char16_t *localPath)
{
    ClsHttp *h = http();
    if (!h || !m_base)
        return false;
    m_base->m_lastMethodSuccess = false;
    PevCallbackRouter router(m_callbackHolder, m_callbackKind);
    XString xUrl, xPath;
    xUrl.setFromUtf16(url);
    xPath.setFromUtf16(localPath);
    bool ok = h->Download(xUrl, xPath, m_callbackHolder ? &router : nullptr);
    m_base->m_lastMethodSuccess = ok;
    return ok;
}

OvTaskW *OvHttpW::DownloadAsync(const char16_t *url, const char16_t *localPath)
{
    ClsTask *task = ClsTask::createNewTask();
    if (!task)
        return nullptr;
    if (!m_impl || !m_base || !m_base->checkObjectValidity()) {
        task->decRefCount();
        return nullptr;
    }
    m_base->m_lastMethodSuccess = false;
    task->setCallbackSink(PevCallbackRouter::createNew(m_callbackHolder, m_callbackKind));
    task->pushStringArg(url);
    task->pushStringArg(localPath);
    task->setTaskFunction(m_base, &ClsHttp::downloadTask);
    OvTaskW *wrapper = OvTaskW::createNew();
    if (!wrapper) {
        task->decRefCount();
        return nullptr;
    }
    wrapper->inject(task);
    m_base->logMethodResult("DownloadAsync", true);
    m_base->m_lastMethodSuccess = true;
    return wrapper;
}

bool OvHttpW::CloseAllConnections()
{
    ClsHttp *h = http();
    if (!h || !m_base)
        return false;
    m_base->m_lastMethodSuccess = false;
    PevCallbackRouter router(m_callbackHolder, m_callbackKind);
    bool ok = h->CloseAllConnections(m_callbackHolder ? &router : nullptr);
    m_base->m_lastMethodSuccess = ok;
    return ok;
}

void OvHttpW::SetServeFromCache(bool flag)
{
    if (ClsHttp *h = http())
        h->SetServeFromCache(flag);
}

bool OvHttpW::get_RequireSslCertVerify()
{
    ClsHttp *h = http();
    return h && h->m_requireSslCertVerify != 0;
}

void OvHttpW::put_RequireSslCertVerify(bool on)
{
    if (ClsHttp *h = http()) {
        CritSecExitor cs(h);
        h->m_requireSslCertVerify = on ? 1 : 0;
    }
}
