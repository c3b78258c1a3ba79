// Public wide-character handle of one asynchronous library call. The HTTP client is not in
// the library yet, so the only tasks that exist are transfers that end in failure when run.
#pragma once
#include <cstdint>
#include <string>

#include "services/OvHttpW.h"

class OvTaskW : public OvWideCharBase {
public:
    OvTaskW();
    ~OvTaskW() override;
    OvTaskW(const OvTaskW &) = delete;
    OvTaskW &operator=(const OvTaskW &) = delete;

    // Null when memory runs out.
    static OvTaskW *createNew();

    bool Run();
    bool Cancel();
    bool IsFinished();
    int StatusCode();
    uint32_t PercentDone();
    bool GetResultBool();

    // Status values: empty, loaded, queued, running, canceled, aborted, completed.
    enum : int { kEmpty = 1, kLoaded = 2, kQueued = 3, kRunning = 4, kCanceled = 5, kAborted = 6, kCompleted = 7 };

private:
    friend class OvHttpW;
    // Loads the task with a transfer that cannot be carried out; errorText becomes its last error.
    void loadUnavailableTransfer(const std::u16string &errorText);
    const char16_t *lastErrorSource() const override;

    int m_status = kEmpty;
    bool m_result = false;
    std::u16string m_error;
};
