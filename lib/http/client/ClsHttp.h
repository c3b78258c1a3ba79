// The HTTP client's implementation object as the public wrapper sees it: creation, the
// download (whose transfer engine is not part of the library yet, so every transfer fails and
// says so), closing pooled connections, the serve-from-cache switch and the download task
// function of its table of asynchronous methods.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "services/ProgressEvent.h"

class ClsTask;

// Background-task part of the HTTP object; constructed and destroyed only.
class _clsBgTask {
public:
    _clsBgTask();
    virtual ~_clsBgTask();

    unsigned char m_bgFlag0 = 0;
    unsigned char m_bgFlag1 = 1;
    unsigned char m_bgFlag2 = 0;
    ExtPtrArray m_bgItems;   // owning
    uint32_t m_bgCount = 0;
    unsigned char m_bgByte = 0;
    XString m_bgText;
    DataBuffer m_bgData;
    uint32_t m_bgValue = 0;
    _ovLogger m_bgLog;
    EventHistorian m_bgHistorian;
};

// The ClsBase part sits behind the background-task part, at a fixed place in the object.
class ClsHttp : public _clsBgTask, public ClsBase {
public:
    // One reference for the caller; null when memory runs out.
    static ClsHttp *createNew();
    ~ClsHttp() override;

    bool Download(XString &url, XString &localPath, ProgressEvent *sink);
    bool CloseAllConnections(ProgressEvent *sink);
    void SetServeFromCache(bool flag);

    // Task function of DownloadAsync: string arguments 0 (URL) and 1 (local path).
    static bool downloadTask(ClsBase *caller, ClsTask *task);

    bool m_serveFromCache = false;

private:
    ClsHttp() = default;
};
