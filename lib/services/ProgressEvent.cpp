// Default event behaviour (abort answers false, everything else ignored) and the recording
// forwarder.
#include "services/ProgressEvent.h"

#include <charconv>

#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"

namespace {

void setFalse(bool *abort)
{
    if (abort)
        *abort = false;
}

// Decimal text of an unsigned 64-bit value in a caller buffer of at least 21 bytes.
const char *decimal(char *buf, size_t size, uint64_t v)
{
    auto r = std::to_chars(buf, buf + size - 1, v);
    *r.ptr = 0;
    return buf;
}

}  // namespace

ProgressEvent::ProgressEvent() : m_pevTag(kProgressEventTag), m_isAsync(0), m_abortRequested(0) {}

ProgressEvent::~ProgressEvent() { clearTag(m_pevTag); }

void ProgressEvent::PercentDone(uint32_t, bool *abort) { setFalse(abort); }
void ProgressEvent::AbortCheck(bool *abort) { setFalse(abort); }
void ProgressEvent::ProgressInfo(const char *, const char *) {}
void ProgressEvent::TaskCompleted(ClsTask *) {}
void ProgressEvent::TextNotice(const char *) {}
void ProgressEvent::DataNotice(const void *, uint32_t) {}
void ProgressEvent::SendRate(uint64_t, uint32_t) {}
void ProgressEvent::ReceiveRate(uint64_t, uint32_t) {}
void ProgressEvent::ReservedEvent10(const char *, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent11(const char *, uint64_t) {}
void ProgressEvent::ReservedEvent12(const char *, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent13(const char *, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent14(const char *, uint64_t) {}
void ProgressEvent::ReservedEvent15(const char *, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent16(const char *, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent17(const char *, bool *abort) { setFalse(abort); }
void ProgressEvent::ChunkedResponse() {}
void ProgressEvent::BeginReceiveResponse() {}
void ProgressEvent::EndReceiveResponse(bool) {}
void ProgressEvent::BeginSendRequest() {}
void ProgressEvent::EndSendRequest(bool) {}
void ProgressEvent::HttpRedirect(const char *, const char *, bool *abort) { setFalse(abort); }
// Every raiser clears the answer before the call, so this one is cleared as well.
void ProgressEvent::ReservedEvent24(const char *, uint64_t, uint32_t, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent25(const char *, const char *, const char *, const char *, const char *, const char *,
                                    int32_t)
{
}
void ProgressEvent::ReservedEvent26(const char *, uint64_t, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent27(const char *, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent28(const char *, uint64_t, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent29(const char *, uint64_t, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent30(const char *, uint64_t, uint64_t, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent31(const char *, uint64_t, uint64_t, int32_t, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent32(const char *, uint64_t, uint64_t, int32_t) {}
void ProgressEvent::ReservedEvent33(const char *, uint64_t, uint64_t, int32_t, bool *abort) { setFalse(abort); }
void ProgressEvent::ReservedEvent34() {}
void ProgressEvent::ReservedEvent35() {}
void ProgressEvent::ReservedEvent36() {}
void ProgressEvent::ReservedEvent37() {}
void ProgressEvent::ReservedEvent38() {}
void ProgressEvent::ReservedEvent39() {}

void ProgressEvent::progressInfoUint64(const char *name, uint64_t value)
{
    char buf[24];
    ProgressInfo(name, decimal(buf, sizeof buf, value));
}

void ProgressEvent::progressInfoInt(const char *name, int32_t value)
{
    char buf[24];
    ProgressInfo(name, decimal(buf, sizeof buf, static_cast<uint32_t>(value)));
}

// ---------------------------------------------------------------- EventHistory

EventHistory::EventHistory() { m_records.m_ownsObjects = true; }

EventHistory::~EventHistory() { clear(); }

void EventHistory::append(const char *name, const char *value)
{
    CritSecExitor cs(this);
    StringPair *rec = StringPair::createNewObject(name, value);
    if (!rec)
        return;
    if (!m_records.appendObject(rec))
        delete rec;
}

void EventHistory::clear()
{
    CritSecExitor cs(this);
    m_records.removeAllObjects();
}

int EventHistory::size()
{
    CritSecExitor cs(this);
    return m_records.getSize();
}

bool EventHistory::getRecord(int i, orvane::StringBuffer &name, orvane::StringBuffer &value)
{
    CritSecExitor cs(this);
    auto *rec = static_cast<StringPair *>(m_records.elementAt(i));
    if (!rec)
        return false;
    name.setString(rec->getKey());
    value.setString(rec->getValue());
    return true;
}

// ---------------------------------------------------------------- EventHistorian

EventHistorian::EventHistorian() : m_recording(false), m_defaultAbort(false), m_inner(nullptr), m_lastPercent(0) {}

EventHistorian::~EventHistorian()
{
    m_inner = nullptr;
    m_history.clear();
}

// An abort answer from the inner sink is taken only when the call returns normally.
#define FORWARD_WITH_ANSWER(abort, expr)                                                                               \
    do {                                                                                                               \
        bool answer_ = (abort) ? *(abort) : false;                                                                     \
        bool completed_ = false;                                                                                       \
        callIfLive(m_inner, [&](ProgressEvent *in) {                                                                   \
            expr;                                                                                                      \
            completed_ = true;                                                                                         \
        });                                                                                                            \
        if (completed_ && (abort))                                                                                     \
            *(abort) = answer_;                                                                                        \
    } while (0)

void EventHistorian::PercentDone(uint32_t percent, bool *abort)
{
    if (m_recording) {
        char buf[24];
        m_history.append("PercentDone", decimal(buf, sizeof buf, percent));
    }
    m_lastPercent = percent;
    if (!m_inner) {
        if (abort)
            *abort = m_defaultAbort;
        return;
    }
    FORWARD_WITH_ANSWER(abort, in->PercentDone(percent, &answer_));
}

void EventHistorian::AbortCheck(bool *abort)
{
    if (!m_inner) {
        if (abort)
            *abort = m_defaultAbort;
        return;
    }
    FORWARD_WITH_ANSWER(abort, in->AbortCheck(&answer_));
}

void EventHistorian::ProgressInfo(const char *name, const char *value)
{
    if (m_recording)
        m_history.append(name, value);
    if (name && value)
        callIfLive(m_inner, [&](ProgressEvent *in) { in->ProgressInfo(name, value); });
}

void EventHistorian::TaskCompleted(ClsTask *task)
{
    if (task)
        callIfLive(m_inner, [&](ProgressEvent *in) { in->TaskCompleted(task); });
}

void EventHistorian::TextNotice(const char *text)
{
    if (text)
        callIfLive(m_inner, [&](ProgressEvent *in) { in->TextNotice(text); });
}

void EventHistorian::DataNotice(const void *data, uint32_t length)
{
    if (data)
        callIfLive(m_inner, [&](ProgressEvent *in) { in->DataNotice(data, length); });
}

void EventHistorian::SendRate(uint64_t byteCount, uint32_t bytesPerSec)
{
    if (m_recording) {
        char buf[24];
        m_history.append("SendByteCount", decimal(buf, sizeof buf, byteCount));
        m_history.append("SendBytesPerSec", decimal(buf, sizeof buf, bytesPerSec));
    }
    callIfLive(m_inner, [&](ProgressEvent *in) { in->SendRate(byteCount, bytesPerSec); });
}

void EventHistorian::ReceiveRate(uint64_t byteCount, uint32_t bytesPerSec)
{
    if (m_recording) {
        char buf[24];
        m_history.append("RecvByteCount", decimal(buf, sizeof buf, byteCount));
        m_history.append("RecvBytesPerSec", decimal(buf, sizeof buf, bytesPerSec));
    }
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ReceiveRate(byteCount, bytesPerSec); });
}

void EventHistorian::ReservedEvent10(const char *t, bool *abort)
{
    FORWARD_WITH_ANSWER(abort, in->ReservedEvent10(t, &answer_));
}
void EventHistorian::ReservedEvent11(const char *t, uint64_t v)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ReservedEvent11(t, v); });
}
void EventHistorian::ReservedEvent12(const char *t, bool *abort)
{
    FORWARD_WITH_ANSWER(abort, in->ReservedEvent12(t, &answer_));
}
void EventHistorian::ReservedEvent13(const char *t, bool *abort)
{
    FORWARD_WITH_ANSWER(abort, in->ReservedEvent13(t, &answer_));
}
void EventHistorian::ReservedEvent14(const char *t, uint64_t v)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ReservedEvent14(t, v); });
}
void EventHistorian::ReservedEvent15(const char *t, bool *abort)
{
    FORWARD_WITH_ANSWER(abort, in->ReservedEvent15(t, &answer_));
}
void EventHistorian::ReservedEvent16(const char *t, bool *abort)
{
    FORWARD_WITH_ANSWER(abort, in->ReservedEvent16(t, &answer_));
}
void EventHistorian::ReservedEvent17(const char *t, bool *abort)
{
    FORWARD_WITH_ANSWER(abort, in->ReservedEvent17(t, &answer_));
}
void EventHistorian::ChunkedResponse()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->ChunkedResponse(); });
}
void EventHistorian::BeginReceiveResponse()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->BeginReceiveResponse(); });
}
void EventHistorian::EndReceiveResponse(bool ok)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->EndReceiveResponse(ok); });
}
void EventHistorian::BeginSendRequest()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->BeginSendRequest(); });
}
void EventHistorian::EndSendRequest(bool ok)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->EndSendRequest(ok); });
}
void EventHistorian::HttpRedirect(const char *from, const char *to, bool *abort)
{
    FORWARD_WITH_ANSWER(abort, in->HttpRedirect(from, to, &answer_));
}
void EventHistorian::ReservedEvent24(const char *t, uint64_t a, uint32_t b, bool *abort)
{
    FORWARD_WITH_ANSWER(abort, in->ReservedEvent24(t, a, b, &answer_));
}
void EventHistorian::ReservedEvent25(const char *t1, const char *t2, const char *t3, const char *t4, const char *t5,
                                     const char *t6, int32_t v)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ReservedEvent25(t1, t2, t3, t4, t5, t6, v); });
}
