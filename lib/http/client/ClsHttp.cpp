// HTTP client object: the calls the public wrapper forwards to.
#include "http/client/ClsHttp.h"

#include <new>

#include "services/ClsTask.h"

_clsBgTask::_clsBgTask()
{
    m_bgItems.m_ownsObjects = true;
}

_clsBgTask::~_clsBgTask()
{
    m_bgItems.removeAllObjects();
}

ClsHttp *ClsHttp::createNew()
{
    return new (std::nothrow) ClsHttp();
}

ClsHttp::~ClsHttp() = default;

bool ClsHttp::Download(XString &url, XString &localPath, ProgressEvent *sink)
{
    (void)sink;
    url.getUtf8SbRw().trimWhitespace();
    CritSecExitor cs(this);
    LogContextExitor method(*this, "Download");
    (void)localPath;
    // The request engine comes with the HTTP client; until then no transfer is attempted.
    m_log.logError("The HTTP client is not built yet.");
    logSuccessFailure(false);
    return false;
}

bool ClsHttp::CloseAllConnections(ProgressEvent *sink)
{
    (void)sink;
    CritSecExitor cs(this);
    LogContextExitor method(*this, "CloseAllConnections");
    // No connection pool exists without the request engine, so nothing is open.
    logSuccessFailure(true);
    return true;
}

void ClsHttp::SetServeFromCache(bool flag)
{
    CritSecExitor cs(this);
    m_serveFromCache = flag;
}

bool ClsHttp::downloadTask(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !task->checkObjectValidity() || !caller->checkObjectValidity())
        return false;
    auto *http = static_cast<ClsHttp *>(caller);
    XString url, localPath;
    task->getStringArg(0, url);
    task->getStringArg(1, localPath);
    bool ok = http->Download(url, localPath, task->getTaskProgressEvent());
    task->setBoolResult(ok);
    return true;
}
