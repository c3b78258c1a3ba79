// Public wide-character HTTP client and its base classes. Until the HTTP client is part of the
// library every transfer fails and says so in the last error text; nothing is fetched.
#pragma once
#include <cstdint>
#include <string>

class OvTaskW;

class OvObject {
public:
    OvObject() = default;
    virtual ~OvObject() = default;
    OvObject(const OvObject &) = delete;
    OvObject &operator=(const OvObject &) = delete;
};

class OvWideCharBase : public OvObject {
public:
    // Text of the last call. The pointer stays valid until ten more results of this object.
    const char16_t *LastErrorText();

protected:
    virtual const char16_t *lastErrorSource() const = 0;

private:
    unsigned nextResultString();
    uint32_t m_ringIndex = 0;
    std::u16string m_results[10];
};

class OvClassWithCallbacksW : public OvWideCharBase {};

class OvHttpW : public OvClassWithCallbacksW {
public:
    OvHttpW();
    ~OvHttpW() override;

    // Synchronous GET of url into the local file.
    bool Download(const char16_t *url, const char16_t *localPath);
    // The same transfer as a task, owned by the caller; null when it cannot be created.
    OvTaskW *DownloadAsync(const char16_t *url, const char16_t *localPath);
    bool CloseAllConnections();
    void SetServeFromCache(bool flag);

private:
    const char16_t *lastErrorSource() const override;
    void setLastCall(const char16_t *method, bool success, const std::u16string &detail);

    bool m_serveFromCache = true;
    bool m_lastSuccess = false;
    std::u16string m_lastError;
};

// The sentence every transfer reports while the library has no HTTP client.
extern const char16_t kHttpClientMissing[];
