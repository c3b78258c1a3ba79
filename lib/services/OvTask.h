// The 8-bit and the explicit UTF-16 wrapper families, as far as the task-completed callback
// needs them: their bases and their task handles.
#pragma once
#include <cstdint>

#include "services/OvHttpW.h"

class ClsTask;

constexpr uint32_t kMultiByteBaseTag = 0x81F0CA3B;

class OvMultiByteBase : public OvObject {
public:
    OvMultiByteBase();
    ~OvMultiByteBase() override;

    void *m_impl;
    ClsBase *m_base;
    bool m_utf8;
    uint32_t m_ringIndex;
    OvObject *m_results[10];  // owned
    uint32_t m_mbTag;
};

class OvTask : public OvMultiByteBase {
public:
    OvTask();
    ~OvTask() override;
    static OvTask *createNew();
    void inject(ClsTask *task);
};

class OvUtf16Base : public OvObject {
public:
    OvUtf16Base();
    ~OvUtf16Base() override;

    void *m_impl;
    ClsBase *m_base;
    uint32_t m_ringIndex;
    OvObject *m_results[10];  // owned
};

class OvTaskU : public OvUtf16Base {
public:
    OvTaskU();
    ~OvTaskU() override;
    static OvTaskU *createNew();
    void inject(ClsTask *task);
};
