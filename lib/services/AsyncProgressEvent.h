// Delivery of an operation's progress events to the application: the task's own sink
// (AsyncProgressEvent, which keeps the last percent and answers cancellation) and the router
// that calls the application's callback object in its string flavour (PevCallbackRouter).
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/OrvaneCritSec.h"
#include "foundation/RefCountedObject.h"
#include "services/ProgressEvent.h"

class AsyncProgressEvent : public ProgressEvent, public OrvaneCritSec {
public:
    AsyncProgressEvent();
    ~AsyncProgressEvent() override;

    // Takes ownership; the same sink again changes nothing, a different one deletes the old.
    void setInner(ProgressEvent *inner);
    uint32_t lastPercent() const { return m_lastPercent.load(); }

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
    void ReservedEvent26(const char *text, uint64_t a, bool *abort) override;
    void ReservedEvent27(const char *text, bool *abort) override;
    void ReservedEvent28(const char *text, uint64_t a, bool *abort) override;
    void ReservedEvent29(const char *text, uint64_t a, bool *abort) override;
    void ReservedEvent30(const char *text, uint64_t a, uint64_t b, bool *abort) override;
    void ReservedEvent31(const char *text, uint64_t a, uint64_t b, int32_t c, bool *abort) override;
    void ReservedEvent32(const char *text, uint64_t a, uint64_t b, int32_t c) override;
    void ReservedEvent33(const char *text, uint64_t a, uint64_t b, int32_t c, bool *abort) override;
    void ReservedEvent34() override;
    void ReservedEvent35() override;
    void ReservedEvent36() override;
    void ReservedEvent37() override;
    void ReservedEvent38() override;
    void ReservedEvent39() override;

    ProgressEvent *m_inner;  // owned
    std::atomic<uint32_t> m_lastPercent;  // written by the worker, read by the poller

private:
    template <class F>
    void forwardAnswer(bool *abort, F call);
};

// Callback kinds: tens digit = string flavour (0 8-bit, 1 wide, 2 UTF-16), unit digit = the
// callback class (1-7); 8 and 9 are function records; anything else delivers nothing.
class PevCallbackRouter : public ProgressEvent {
public:
    PevCallbackRouter(_ovWeakPtr *holder, int kind);
    ~PevCallbackRouter() override;
    static PevCallbackRouter *createNew(_ovWeakPtr *holder, int kind);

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
    void ReservedEvent26(const char *text, uint64_t a, bool *abort) override;
    void ReservedEvent27(const char *text, bool *abort) override;
    void ReservedEvent28(const char *text, uint64_t a, bool *abort) override;
    void ReservedEvent29(const char *text, uint64_t a, bool *abort) override;
    void ReservedEvent30(const char *text, uint64_t a, uint64_t b, bool *abort) override;
    void ReservedEvent31(const char *text, uint64_t a, uint64_t b, int32_t c, bool *abort) override;
    void ReservedEvent32(const char *text, uint64_t a, uint64_t b, int32_t c) override;
    void ReservedEvent33(const char *text, uint64_t a, uint64_t b, int32_t c, bool *abort) override;
    void ReservedEvent34() override;
    void ReservedEvent35() override;
    void ReservedEvent36() override;
    void ReservedEvent37() override;
    void ReservedEvent38() override;
    void ReservedEvent39() override;

    int m_kind;
    _ovWeakPtr *m_holder;  // one reference; null when the wrapper has no callback object

private:
    // Calls f(target) with the holder locked, when the kind receives the event.
    template <class F>
    void deliver(bool receives, F f);
    int flavour() const { return m_kind / 10; }
    int unit() const { return m_kind % 10; }
    bool isClassKind() const;
    bool receivesRates() const;
};
