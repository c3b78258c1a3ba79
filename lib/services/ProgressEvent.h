// The callback interface every long operation reports through (percent done, abort questions,
// information lines, rates, HTTP milestones, task completion), and the recording forwarder
// EventHistorian with its history of (name, value) records.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/OrvaneObject.h"

class ClsTask;

constexpr uint32_t kProgressEventTag = 0x77109ACD;

// Abort answers: the raiser sets *abort to false before the call and reads it afterwards
// (true = stop the operation). Texts are NUL-terminated UTF-8.
class ProgressEvent : public NonRefCountedObj {
public:
    ProgressEvent();
    ~ProgressEvent() override;

    virtual void PercentDone(uint32_t percent, bool *abort);
    virtual void AbortCheck(bool *abort);
    virtual void ProgressInfo(const char *name, const char *value);
    virtual void TaskCompleted(ClsTask *task);
    virtual void TextNotice(const char *text);
    virtual void DataNotice(const void *data, uint32_t length);
    virtual void SendRate(uint64_t byteCount, uint32_t bytesPerSec);
    virtual void ReceiveRate(uint64_t byteCount, uint32_t bytesPerSec);
    virtual void ReservedEvent10(const char *text, bool *abort);
    virtual void ReservedEvent11(const char *text, uint64_t value);
    virtual void ReservedEvent12(const char *text, bool *abort);
    virtual void ReservedEvent13(const char *text, bool *abort);
    virtual void ReservedEvent14(const char *text, uint64_t value);
    virtual void ReservedEvent15(const char *text, bool *abort);
    virtual void ReservedEvent16(const char *text, bool *abort);
    virtual void ReservedEvent17(const char *text, bool *abort);
    virtual void ChunkedResponse();
    virtual void BeginReceiveResponse();
    virtual void EndReceiveResponse(bool success);
    virtual void BeginSendRequest();
    virtual void EndSendRequest(bool success);
    virtual void HttpRedirect(const char *requestedUrl, const char *redirectUrl, bool *abort);
    virtual void ReservedEvent24(const char *text, uint64_t a, uint32_t b, bool *abort);
    virtual void ReservedEvent25(const char *t1, const char *t2, const char *t3, const char *t4, const char *t5,
                                 const char *t6, int32_t value);
    virtual void ReservedEvent26(const char *text, uint64_t a, bool *abort);
    virtual void ReservedEvent27(const char *text, bool *abort);
    virtual void ReservedEvent28(const char *text, uint64_t a, bool *abort);
    virtual void ReservedEvent29(const char *text, uint64_t a, bool *abort);
    virtual void ReservedEvent30(const char *text, uint64_t a, uint64_t b, bool *abort);
    virtual void ReservedEvent31(const char *text, uint64_t a, uint64_t b, int32_t c, bool *abort);
    virtual void ReservedEvent32(const char *text, uint64_t a, uint64_t b, int32_t c);
    virtual void ReservedEvent33(const char *text, uint64_t a, uint64_t b, int32_t c, bool *abort);
    virtual void ReservedEvent34();
    virtual void ReservedEvent35();
    virtual void ReservedEvent36();
    virtual void ReservedEvent37();
    virtual void ReservedEvent38();
    virtual void ReservedEvent39();

    // ProgressInfo with the number in decimal (the 32-bit form prints it unsigned).
    void progressInfoUint64(const char *name, uint64_t value);
    void progressInfoInt(const char *name, int32_t value);

    bool isLiveSink() const { return m_pevTag == kProgressEventTag; }
    // A sink held by a raiser that did not create it is called only while its tag is intact.
    static bool isLive(const ProgressEvent *sink) { return sink && sink->isLiveSink(); }
    // Calls call(sink) when the sink is alive; whatever the sink throws is swallowed (the
    // forwarders' rule for the inner sink they pass events on to).
    template <class F>
    static void callIfLive(ProgressEvent *sink, F &&call)
    {
        if (!isLive(sink))
            return;
        try {
            call(sink);
        } catch (...) {
        }
    }

    uint32_t m_pevTag;
    unsigned char m_isAsync;
    // Written by a task's Cancel on the caller's thread, read by the worker without a lock.
    std::atomic<unsigned char> m_abortRequested;
};

// The recorded events in arrival order; appends and clearing happen under its own lock.
class EventHistory : public OrvaneCritSec {
public:
    EventHistory();
    ~EventHistory() override;

    // Skips the record when it cannot be allocated.
    void append(const char *name, const char *value);
    void clear();
    int size();
    // Copies record i into name and value; false when it does not exist.
    bool getRecord(int i, orvane::StringBuffer &name, orvane::StringBuffer &value);

    ExtPtrArray m_records;  // owns StringPair records
};

class EventHistorian : public ProgressEvent {
public:
    EventHistorian();
    ~EventHistorian() override;

    void PercentDone(uint32_t percent, bool *abort) override;
    void AbortCheck(bool *abort) override;
    void ProgressInfo(const char *name, const char *value) override;
    void TaskCompleted(ClsTask *task) override;
    void TextNotice(const char *text) override;
    void DataNotice(const void *data, uint32_t length) override;
    void SendRate(uint64_t byteCount, uint32_t bytesPerSec) override;
    void ReceiveRate(uint64_t byteCount, uint32_t bytesPerSec) override;
    void ReservedEvent10(const char *text, bool *abort) override;
    void ReservedEvent11(const char *text, uint64_t value) override;
    void ReservedEvent12(const char *text, bool *abort) override;
    void ReservedEvent13(const char *text, bool *abort) override;
    void ReservedEvent14(const char *text, uint64_t value) override;
    void ReservedEvent15(const char *text, bool *abort) override;
    void ReservedEvent16(const char *text, bool *abort) override;
    void ReservedEvent17(const char *text, bool *abort) override;
    void ChunkedResponse() override;
    void BeginReceiveResponse() override;
    void EndReceiveResponse(bool success) override;
    void BeginSendRequest() override;
    void EndSendRequest(bool success) override;
    void HttpRedirect(const char *requestedUrl, const char *redirectUrl, bool *abort) override;
    void ReservedEvent24(const char *text, uint64_t a, uint32_t b, bool *abort) override;
    void ReservedEvent25(const char *t1, const char *t2, const char *t3, const char *t4, const char *t5, const char *t6,
                         int32_t value) override;

    EventHistory m_history;
    bool m_recording;
    bool m_defaultAbort;
    ProgressEvent *m_inner;  // not owned
    uint32_t m_lastPercent;
};
