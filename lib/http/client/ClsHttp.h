// The HTTP client's implementation object as the public wrapper sees it: its connection
// settings (SOCKS, HTTP proxy, TCP, TLS), creation, the file download, closing pooled
// connections, the serve-from-cache switch and the download task of its asynchronous table.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "http/client/_clsTcp.h"
#include "services/ProgressEvent.h"

class ClsTask;
class ProgressMonitor;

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

enum class HttpClassId : uint32_t { Http = 46 };

class ClsHttp : public _clsTls, public _clsBgTask, public ClsBase {
public:
    // One reference for the caller; null when memory runs out.
    static ClsHttp *createNew();
    ~ClsHttp() override;

    // Public methods: trim the URL and take the object lock.
    bool Download(XString &url, XString &localPath, ProgressEvent *sink);
    bool CloseAllConnections(ProgressEvent *sink);
    void SetServeFromCache(bool flag);

    // The operations behind them.
    bool download(XString &url, XString &localPath, ProgressEvent *sink, LogBase &log);
    bool downloadToFile(XString &url, XString &localPath, bool append, DataBuffer &errorBody, ProgressEvent *sink,
                        LogBase &log);

    // "http:\\host" and "https:\\host" become "http://host" and "https://host".
    static void normalizeUrlScheme(XString &url);

    // Task function of DownloadAsync: string arguments 0 (URL) and 1 (local path).
    static bool downloadTask(ClsBase *caller, ClsTask *task);

    bool m_serveFromCache = false;
    uint32_t m_classId = static_cast<uint32_t>(HttpClassId::Http);

private:
    ClsHttp();
};
