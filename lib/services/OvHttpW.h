// The public wide-character wrapper classes: the wrapper root, the wide base with its ring of
// ten result strings, the callback-holding base and the HTTP client wrapper. Each wrapper
// holds one reference to its implementation object.
#pragma once
#include <cstdint>

class ClsBase;
class ClsHttp;
class OvTaskW;
class XString;
class _ovWeakPtr;
namespace orvane {
class StringBuffer;
}

class OvObject {
public:
    OvObject();
    virtual ~OvObject();
    OvObject(const OvObject &) = delete;
    OvObject &operator=(const OvObject &) = delete;

    void *m_ownedBlock;  // freed on destruction; nothing here fills it
};

// One text result of a wrapper.
class OvString : public OvObject {
public:
    OvString();
    ~OvString() override;

    void clear();
    // UTF-16 text, or null when there is no text object.
    const char16_t *getWide();

    XString *m_text;  // null when memory ran out
    orvane::StringBuffer *m_8bit;  // nothing here fills it
    bool m_utf8;
};

class OvWideCharBase : public OvObject {
public:
    OvWideCharBase();
    ~OvWideCharBase() override;

    // The implementation's last error text; valid until ten more results of this wrapper.
    const char16_t *LastErrorText();

protected:
    // Advances the ring (slot 1 first) and makes sure the slot has a string.
    uint32_t nextResultString();

    void *m_impl;  // the whole implementation object
    ClsBase *m_base;  // its ClsBase part
    uint32_t m_ringIndex;
    OvString *m_results[10];
};

class OvClassWithCallbacksW : public OvWideCharBase {
public:
    OvClassWithCallbacksW();
    ~OvClassWithCallbacksW() override;

protected:
    _ovWeakPtr *m_callbackHolder;  // one reference; null when there is no callback object
    int32_t m_callbackKind;
};

class OvHttpW : public OvClassWithCallbacksW {
public:
    OvHttpW();
    ~OvHttpW() override;

    // Synchronous GET of url into the local file.
    bool Download(const char16_t *url, const char16_t *localPath);
    // The same transfer as a task that the caller runs and deletes; null when it cannot be made.
    OvTaskW *DownloadAsync(const char16_t *url, const char16_t *localPath);
    bool CloseAllConnections();
    void SetServeFromCache(bool flag);
    // When on, a server certificate must chain to a trusted root and name the host (off by default).
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool on);

private:
    ClsHttp *http() const;
    bool m_ownsCallback;
};
