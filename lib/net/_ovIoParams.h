// The per-operation parameter object every stream operation receives; the sinks and sources
// read only its progress monitor (null: no progress calls and no abort checks).
#pragma once

class ProgressMonitor;

class _ovIoParams {
public:
    explicit _ovIoParams(ProgressMonitor *pm) : m_progressMonitor(pm) {}
    virtual ~_ovIoParams() = default;
    _ovIoParams(const _ovIoParams &) = delete;
    _ovIoParams &operator=(const _ovIoParams &) = delete;

    ProgressMonitor *getProgressMonitor() const { return m_progressMonitor; }

    ProgressMonitor *m_progressMonitor;
};
