// HTTP client object: creation and the calls the public wrapper forwards to.
#include "http/client/ClsHttp.h"

#include <new>

#include "services/ClsTask.h"
#include "services/FileSys.h"
#include "services/OrvaneSysTime.h"

_clsBgTask::_clsBgTask()
{
    m_bgItems.m_ownsObjects = true;
}

_clsBgTask::~_clsBgTask()
{
    m_bgItems.removeAllObjects();
}

ClsHttp::ClsHttp()
{
    m_allowNoConnect = 1;   // plain HTTP through a proxy goes to the proxy directly
}

ClsHttp *ClsHttp::createNew()
{
    try {
        return new (std::nothrow) ClsHttp();
    } catch (...) {
        return nullptr;
    }
}

ClsHttp::~ClsHttp() = default;

void ClsHttp::normalizeUrlScheme(XString &url)
{
    if (url.beginsWithUtf8("https:\\\\", false))
        url.replaceFirstUtf8("https:\\\\", "https://", false);
    else if (url.beginsWithUtf8("http:\\\\", false))
        url.replaceFirstUtf8("http:\\\\", "http://", false);
}

bool ClsHttp::Download(XString &url, XString &localPath, ProgressEvent *sink)
{
    url.getUtf8SbRw().trimWhitespace();
    CritSecExitor cs(this);
    return download(url, localPath, sink, m_log);
}

bool ClsHttp::download(XString &url, XString &localPath, ProgressEvent *sink, LogBase &log)
{
    LogContextExitor method(*this, "Download");
    log.logDataX("url", url);
    log.logDataX("toLocalPath", localPath);
    normalizeUrlScheme(url);
    XString cwd;
    if (getCurrentDirectory(cwd))
        log.logDataX("currentWorkingDir", cwd);
    DataBuffer errorBody;
    const bool ok = downloadToFile(url, localPath, false, errorBody, sink, log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::downloadToFile(XString &url, XString &localPath, bool append, DataBuffer &errorBody,
                             ProgressEvent *sink, LogBase &log)
{
    (void)url;
    (void)localPath;
    (void)append;
    (void)sink;
    errorBody.clear();
    // The request engine is not part of the library yet, so no transfer is attempted.
    log.logError("The HTTP client is not built yet.");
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
