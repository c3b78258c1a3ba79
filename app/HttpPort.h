// The dialog's view of the library's HTTP client and its tasks. In the program it is backed by
// OvHttpW and OvTaskW; tests put their own transfer double behind it.
#pragma once
#include <cstdint>
#include <memory>

class DownloadTask {
public:
    virtual ~DownloadTask() = default;
    virtual bool Run() = 0;
    virtual bool Cancel() = 0;
    virtual bool IsFinished() = 0;
    virtual int StatusCode() = 0;
    virtual uint32_t PercentDone() = 0;
    virtual bool GetResultBool() = 0;
};

class HttpPort {
public:
    virtual ~HttpPort() = default;
    virtual bool Download(const char16_t *url, const char16_t *localPath) = 0;
    // A new task owned by the caller, or null.
    virtual DownloadTask *DownloadAsync(const char16_t *url, const char16_t *localPath) = 0;
    virtual bool CloseAllConnections() = 0;
    virtual void SetServeFromCache(bool flag) = 0;
    virtual const char16_t *LastErrorText() = 0;
};

// The library's HTTP client.
std::unique_ptr<HttpPort> makeLibraryHttp();
