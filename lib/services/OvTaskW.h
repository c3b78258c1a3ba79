// Public handle of one asynchronous library call (wide-character family).
#pragma once
#include <cstdint>

#include "services/OvHttpW.h"

class ClsTask;

class OvTaskW : public OvWideCharBase {
public:
    OvTaskW();
    ~OvTaskW() override;

    // Null when memory runs out.
    static OvTaskW *createNew();
    // Adopts a task made elsewhere, taking over one reference the caller holds.
    void inject(ClsTask *task);

    bool Run();
    bool Cancel();
    bool IsFinished();
    // Waits up to maxWaitMs for the task to finish instead of polling IsFinished; true when it
    // has, with its result and status final.
    bool Wait(uint32_t maxWaitMs);
    int StatusCode();
    uint32_t PercentDone();
    bool GetResultBool();

    // Status values: empty, loaded, queued, running, canceled, aborted, completed.
    enum : int { kEmpty = 1, kLoaded = 2, kQueued = 3, kRunning = 4, kCanceled = 5, kAborted = 6, kCompleted = 7 };

private:
    ClsTask *task() const;
};
