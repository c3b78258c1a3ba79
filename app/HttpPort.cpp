// HttpPort over the library's public wrappers OvHttpW and OvTaskW.
#include "HttpPort.h"

#include <new>

#include "services/OvHttpW.h"
#include "services/OvTaskW.h"

namespace {

class LibraryTask : public DownloadTask {
public:
    explicit LibraryTask(OvTaskW *task) : m_task(task) {}
    bool Run() override { return m_task->Run(); }
    bool Cancel() override { return m_task->Cancel(); }
    bool IsFinished() override { return m_task->IsFinished(); }
    int StatusCode() override { return m_task->StatusCode(); }
    uint32_t PercentDone() override { return m_task->PercentDone(); }
    bool GetResultBool() override { return m_task->GetResultBool(); }

private:
    std::unique_ptr<OvTaskW> m_task;
};

class LibraryHttp : public HttpPort {
public:
    // Releases are only worth installing from the server that was asked for: its certificate
    // must chain to a system root (SSL_CERT_FILE and SSL_CERT_DIR name them) and name the host.
    LibraryHttp() { m_http.put_RequireSslCertVerify(true); }
    bool Download(const char16_t *url, const char16_t *localPath) override { return m_http.Download(url, localPath); }
    DownloadTask *DownloadAsync(const char16_t *url, const char16_t *localPath) override
    {
        OvTaskW *task = m_http.DownloadAsync(url, localPath);
        if (!task)
            return nullptr;
        DownloadTask *wrapped = new (std::nothrow) LibraryTask(task);
        if (!wrapped)
            delete task;
        return wrapped;
    }
    bool CloseAllConnections() override { return m_http.CloseAllConnections(); }
    void SetServeFromCache(bool flag) override { m_http.SetServeFromCache(flag); }
    const char16_t *LastErrorText() override { return m_http.LastErrorText(); }

private:
    OvHttpW m_http;
};

}  // namespace

std::unique_ptr<HttpPort> makeLibraryHttp() { return std::make_unique<LibraryHttp>(); }
