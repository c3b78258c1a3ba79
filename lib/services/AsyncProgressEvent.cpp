// The task's own event sink and the router to the application's callback object.
#include "services/AsyncProgressEvent.h"

#include <new>

#include "foundation/XString.h"
#include "services/ClsTask.h"
#include "services/OvCallbacks.h"
#include "services/OvTask.h"
#include "services/OvTaskW.h"

// ---------------------------------------------------------------- AsyncProgressEvent

AsyncProgressEvent::AsyncProgressEvent() : m_inner(nullptr), m_lastPercent(0) { m_isAsync = 1; }

AsyncProgressEvent::~AsyncProgressEvent()
{
    CritSecExitor cs(static_cast<OrvaneCritSec *>(this));
    OrvaneObject::deleteObject(m_inner);
    m_inner = nullptr;
}

void AsyncProgressEvent::setInner(ProgressEvent *inner)
{
    if (inner == m_inner)
        return;
    CritSecExitor cs(static_cast<OrvaneCritSec *>(this));
    OrvaneObject::deleteObject(m_inner);
    m_inner = inner;
}

// Forwards an abort question unchanged: the inner answer (false unless it says otherwise).
template <class F>
void AsyncProgressEvent::forwardAnswer(bool *abort, F call)
{
    bool answer = false;
    callIfLive(m_inner, [&](ProgressEvent *in) { call(in, &answer); });
    if (abort)
        *abort = answer;
}

void AsyncProgressEvent::PercentDone(uint32_t percent, bool *abort)
{
    m_lastPercent = percent;
    bool stop = m_abortRequested.load() != 0;
    bool answer = false;
    callIfLive(m_inner, [&](ProgressEvent *in) { in->PercentDone(percent, &answer); });
    if (abort)
        *abort = stop || answer;
}

void AsyncProgressEvent::AbortCheck(bool *abort)
{
    bool stop = m_abortRequested.load() != 0;
    bool answer = false;
    callIfLive(m_inner, [&](ProgressEvent *in) { in->AbortCheck(&answer); });
    if (abort)
        *abort = stop || answer;
}

void AsyncProgressEvent::TaskCompleted(ClsTask *task)
{
    if (task && task->checkObjectValidity())
        callIfLive(m_inner, [&](ProgressEvent *in) { in->TaskCompleted(task); });
}

void AsyncProgressEvent::ProgressInfo(const char *n, const char *v)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ProgressInfo(n, v); });
}
void AsyncProgressEvent::TextNotice(const char *t)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->TextNotice(t); });
}
void AsyncProgressEvent::DataNotice(const void *d, uint32_t n)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->DataNotice(d, n); });
}
void AsyncProgressEvent::SendRate(uint64_t n, uint32_t r)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->SendRate(n, r); });
}
void AsyncProgressEvent::ReceiveRate(uint64_t n, uint32_t r)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ReceiveRate(n, r); });
}
void AsyncProgressEvent::ReservedEvent10(const char *t, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent10(t, x); });
}
void AsyncProgressEvent::ReservedEvent11(const char *t, uint64_t v)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ReservedEvent11(t, v); });
}
void AsyncProgressEvent::ReservedEvent12(const char *t, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent12(t, x); });
}
void AsyncProgressEvent::ReservedEvent13(const char *t, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent13(t, x); });
}
void AsyncProgressEvent::ReservedEvent14(const char *t, uint64_t v)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ReservedEvent14(t, v); });
}
void AsyncProgressEvent::ReservedEvent15(const char *t, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent15(t, x); });
}
void AsyncProgressEvent::ReservedEvent16(const char *t, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent16(t, x); });
}
void AsyncProgressEvent::ReservedEvent17(const char *t, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent17(t, x); });
}
void AsyncProgressEvent::ChunkedResponse()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->ChunkedResponse(); });
}
void AsyncProgressEvent::BeginReceiveResponse()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->BeginReceiveResponse(); });
}
void AsyncProgressEvent::EndReceiveResponse(bool ok)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->EndReceiveResponse(ok); });
}
void AsyncProgressEvent::BeginSendRequest()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->BeginSendRequest(); });
}
void AsyncProgressEvent::EndSendRequest(bool ok)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->EndSendRequest(ok); });
}
void AsyncProgressEvent::HttpRedirect(const char *f, const char *t, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->HttpRedirect(f, t, x); });
}
void AsyncProgressEvent::ReservedEvent24(const char *t, uint64_t v, uint32_t w, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent24(t, v, w, x); });
}
void AsyncProgressEvent::ReservedEvent25(const char *t1, const char *t2, const char *t3, const char *t4, const char *t5,
                                         const char *t6, int32_t v)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ReservedEvent25(t1, t2, t3, t4, t5, t6, v); });
}
void AsyncProgressEvent::ReservedEvent26(const char *t, uint64_t v, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent26(t, v, x); });
}
void AsyncProgressEvent::ReservedEvent27(const char *t, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent27(t, x); });
}
void AsyncProgressEvent::ReservedEvent28(const char *t, uint64_t v, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent28(t, v, x); });
}
void AsyncProgressEvent::ReservedEvent29(const char *t, uint64_t v, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent29(t, v, x); });
}
void AsyncProgressEvent::ReservedEvent30(const char *t, uint64_t v, uint64_t w, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent30(t, v, w, x); });
}
void AsyncProgressEvent::ReservedEvent31(const char *t, uint64_t v, uint64_t w, int32_t c, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent31(t, v, w, c, x); });
}
void AsyncProgressEvent::ReservedEvent32(const char *t, uint64_t v, uint64_t w, int32_t c)
{
    callIfLive(m_inner, [&](ProgressEvent *in) { in->ReservedEvent32(t, v, w, c); });
}
void AsyncProgressEvent::ReservedEvent33(const char *t, uint64_t v, uint64_t w, int32_t c, bool *a)
{
    forwardAnswer(a, [&](ProgressEvent *in, bool *x) { in->ReservedEvent33(t, v, w, c, x); });
}
void AsyncProgressEvent::ReservedEvent34()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->ReservedEvent34(); });
}
void AsyncProgressEvent::ReservedEvent35()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->ReservedEvent35(); });
}
void AsyncProgressEvent::ReservedEvent36()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->ReservedEvent36(); });
}
void AsyncProgressEvent::ReservedEvent37()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->ReservedEvent37(); });
}
void AsyncProgressEvent::ReservedEvent38()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->ReservedEvent38(); });
}
void AsyncProgressEvent::ReservedEvent39()
{
    callIfLive(m_inner, [](ProgressEvent *in) { in->ReservedEvent39(); });
}

// ---------------------------------------------------------------- PevCallbackRouter

namespace {

// A UTF-8 event text in the UTF-16 form of the wide and UTF-16 callback families.
class Utf16Text {
public:
    explicit Utf16Text(const char *utf8) : m_text(utf8) {}
    const char16_t *get() { return m_text.getUtf16(); }

private:
    XString m_text;
};

void setFalse(bool *abort)
{
    if (abort)
        *abort = false;
}

}  // namespace

PevCallbackRouter::PevCallbackRouter(_ovWeakPtr *holder, int kind) : m_kind(kind), m_holder(holder)
{
    if (m_holder)
        m_holder->incRefCount();
}

PevCallbackRouter::~PevCallbackRouter()
{
    if (m_holder)
        m_holder->decRefCount();
    m_holder = nullptr;
}

PevCallbackRouter *PevCallbackRouter::createNew(_ovWeakPtr *holder, int kind)
{
    return new (std::nothrow) PevCallbackRouter(holder, kind);
}

bool PevCallbackRouter::isClassKind() const { return m_kind > 0 && m_kind < 30 && unit() >= 1 && unit() <= 7; }

bool PevCallbackRouter::receivesRates() const { return isClassKind() && (unit() == 2 || unit() == 3 || unit() == 7); }

template <class F>
void PevCallbackRouter::deliver(bool receives, F f)
{
    if (!m_holder || !receives)
        return;
    void *target = m_holder->lockPointer();
    if (!target)
        return;
    f(target);
    m_holder->unlockPointer();
}

// Casts for the three class families: the holder keeps a pointer to the family's base class.
#define CB8(n) static_cast<OvCallback##n *>(static_cast<OvCallback1 *>(t))
#define CBW(n) static_cast<OvCallbackW##n *>(static_cast<OvCallbackW1 *>(t))
#define CBU(n) static_cast<OvCallbackU##n *>(static_cast<OvCallbackU1 *>(t))
#define REC8 static_cast<OvCallbackFunctions *>(t)
#define REC9 static_cast<OvCallbackFunctionsW *>(t)

void PevCallbackRouter::AbortCheck(bool *abort)
{
    setFalse(abort);
    bool dummy = false;
    bool *answer = abort ? abort : &dummy;
    deliver(isClassKind() || m_kind == 8 || m_kind == 9, [&](void *t) {
        if (m_kind == 8) {
            if (REC8->abortCheckUd)
                *answer = REC8->abortCheckUd(REC8->userData) != 0;
            else if (REC8->abortCheck)
                *answer = REC8->abortCheck() != 0;
        } else if (m_kind == 9) {
            if (REC9->abortCheck)
                *answer = REC9->abortCheck() != 0;
        } else if (flavour() == 0) {
            static_cast<OvCallback1 *>(t)->AbortCheck(answer);
        } else if (flavour() == 1) {
            static_cast<OvCallbackW1 *>(t)->AbortCheck(answer);
        } else {
            static_cast<OvCallbackU1 *>(t)->AbortCheck(answer);
        }
    });
}

void PevCallbackRouter::PercentDone(uint32_t percent, bool *abort)
{
    setFalse(abort);
    bool dummy = false;
    bool *answer = abort ? abort : &dummy;
    deliver(isClassKind() || m_kind == 8 || m_kind == 9, [&](void *t) {
        if (m_kind == 8) {
            if (REC8->percentDoneUd)
                *answer = REC8->percentDoneUd(static_cast<int>(percent), REC8->userData) != 0;
            else if (REC8->percentDone)
                *answer = REC8->percentDone(static_cast<int>(percent)) != 0;
        } else if (m_kind == 9) {
            if (REC9->percentDone)
                *answer = REC9->percentDone(static_cast<int>(percent)) != 0;
        } else if (flavour() == 0) {
            static_cast<OvCallback1 *>(t)->PercentDone(percent, answer);
        } else if (flavour() == 1) {
            static_cast<OvCallbackW1 *>(t)->PercentDone(percent, answer);
        } else {
            static_cast<OvCallbackU1 *>(t)->PercentDone(percent, answer);
        }
    });
}

void PevCallbackRouter::ProgressInfo(const char *name, const char *value)
{
    deliver(isClassKind() || m_kind == 8 || m_kind == 9, [&](void *t) {
        if (m_kind == 8) {
            if (REC8->progressInfoUd)
                REC8->progressInfoUd(name, value, REC8->userData);
            else if (REC8->progressInfo)
                REC8->progressInfo(name, value);
        } else if (m_kind == 9) {
            if (REC9->progressInfo) {
                Utf16Text n(name), v(value);
                REC9->progressInfo(n.get(), v.get());
            }
        } else if (flavour() == 0) {
            static_cast<OvCallback1 *>(t)->ProgressInfo(name, value);
        } else {
            Utf16Text n(name), v(value);
            if (flavour() == 1)
                static_cast<OvCallbackW1 *>(t)->ProgressInfo(n.get(), v.get());
            else
                static_cast<OvCallbackU1 *>(t)->ProgressInfo(n.get(), v.get());
        }
    });
}

void PevCallbackRouter::TaskCompleted(ClsTask *task)
{
    if (!m_holder || !task || !(isClassKind() || m_kind == 8 || m_kind == 9))
        return;
    void *t = m_holder->lockPointer();
    if (!t)
        return;
    // A temporary wrapper of the callback's flavour, valid only during the call.
    OvTask *w8 = nullptr;
    OvTaskW *wW = nullptr;
    OvTaskU *wU = nullptr;
    const bool eightBit = m_kind == 8 || m_kind == 9 || flavour() == 0;
    if (eightBit)
        w8 = OvTask::createNew();
    else if (flavour() == 1)
        wW = OvTaskW::createNew();
    else
        wU = OvTaskU::createNew();
    if (w8 || wW || wU) {
        task->incRefCount();
        if (w8)
            w8->inject(task);
        else if (wW)
            wW->inject(task);
        else
            wU->inject(task);
        task->m_inCompletionCallback = true;
        if (m_kind == 8) {
            if (REC8->taskCompletedUd)
                REC8->taskCompletedUd(w8, REC8->userData);
            else if (REC8->taskCompleted)
                REC8->taskCompleted(w8);
        } else if (m_kind == 9) {
            if (REC9->taskCompleted)
                REC9->taskCompleted(w8);
        } else if (flavour() == 0) {
            static_cast<OvCallback1 *>(t)->TaskCompleted(w8);
        } else if (flavour() == 1) {
            static_cast<OvCallbackW1 *>(t)->TaskCompleted(wW);
        } else {
            static_cast<OvCallbackU1 *>(t)->TaskCompleted(wU);
        }
        task->m_inCompletionCallback = false;
    }
    m_holder->unlockPointer();
    delete w8;
    delete wW;
    delete wU;
}

void PevCallbackRouter::TextNotice(const char *text)
{
    deliver(isClassKind() || m_kind == 8 || m_kind == 9, [&](void *t) {
        if (m_kind == 8) {
            if (REC8->textNotice)
                REC8->textNotice(text);
        } else if (m_kind == 9) {
            if (REC9->textNotice) {
                Utf16Text w(text);
                REC9->textNotice(w.get());
            }
        } else if (flavour() == 0) {
            static_cast<OvCallback1 *>(t)->TextNotice(text);
        } else {
            Utf16Text w(text);
            if (flavour() == 1)
                static_cast<OvCallbackW1 *>(t)->TextNotice(w.get());
            else
                static_cast<OvCallbackU1 *>(t)->TextNotice(w.get());
        }
    });
}

void PevCallbackRouter::DataNotice(const void *data, uint32_t length)
{
    deliver(isClassKind() || m_kind == 8 || m_kind == 9, [&](void *t) {
        if (m_kind == 8) {
            if (REC8->dataNotice)
                REC8->dataNotice(data, length);
        } else if (m_kind == 9) {
            if (REC9->dataNotice)
                REC9->dataNotice(data, length);
        } else if (flavour() == 0) {
            static_cast<OvCallback1 *>(t)->DataNotice(data, length);
        } else if (flavour() == 1) {
            static_cast<OvCallbackW1 *>(t)->DataNotice(data, length);
        } else {
            static_cast<OvCallbackU1 *>(t)->DataNotice(data, length);
        }
    });
}

// Rates: classes 2, 3 and 7 of each family.
#define RATE_CALL(op)                                                                                                  \
    deliver(receivesRates(), [&](void *t) {                                                                            \
        switch (m_kind) {                                                                                              \
        case 2: CB8(2)->op(n, r); break;                                                                               \
        case 3: CB8(3)->op(n, r); break;                                                                               \
        case 7: CB8(7)->op(n, r); break;                                                                               \
        case 12: CBW(2)->op(n, r); break;                                                                              \
        case 13: CBW(3)->op(n, r); break;                                                                              \
        case 17: CBW(7)->op(n, r); break;                                                                              \
        case 22: CBU(2)->op(n, r); break;                                                                              \
        case 23: CBU(3)->op(n, r); break;                                                                              \
        case 27: CBU(7)->op(n, r); break;                                                                              \
        }                                                                                                              \
    })

void PevCallbackRouter::SendRate(uint64_t n, uint32_t r) { RATE_CALL(SendRate); }
void PevCallbackRouter::ReceiveRate(uint64_t n, uint32_t r) { RATE_CALL(ReceiveRate); }

// An event of one class unit: the 8-bit call passes the texts unchanged, the two 16-bit
// families receive them converted (declared inside the lambda as needed).
#define UNIT_CALL(u, call8, ...)                                                                                       \
    deliver(isClassKind() && unit() == (u), [&](void *t) {                                                             \
        if (flavour() == 0) {                                                                                          \
            auto *c = CB8(u);                                                                                          \
            call8;                                                                                                     \
        } else if (flavour() == 1) {                                                                                   \
            auto *c = CBW(u);                                                                                          \
            __VA_ARGS__;                                                                                               \
        } else {                                                                                                       \
            auto *c = CBU(u);                                                                                          \
            __VA_ARGS__;                                                                                               \
        }                                                                                                              \
    })

#define ANSWER_PREP(abort)                                                                                             \
    setFalse(abort);                                                                                                   \
    bool dummy_ = false;                                                                                               \
    bool *ans = (abort) ? (abort) : &dummy_

void PevCallbackRouter::ReservedEvent10(const char *t1, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(2, c->ReservedEvent10(t1, ans), {
        Utf16Text w(t1);
        c->ReservedEvent10(w.get(), ans);
    });
}
void PevCallbackRouter::ReservedEvent11(const char *t1, uint64_t v)
{
    UNIT_CALL(2, c->ReservedEvent11(t1, v), {
        Utf16Text w(t1);
        c->ReservedEvent11(w.get(), v);
    });
}
void PevCallbackRouter::ReservedEvent12(const char *t1, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(2, c->ReservedEvent12(t1, ans), {
        Utf16Text w(t1);
        c->ReservedEvent12(w.get(), ans);
    });
}
void PevCallbackRouter::ReservedEvent13(const char *t1, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(2, c->ReservedEvent13(t1, ans), {
        Utf16Text w(t1);
        c->ReservedEvent13(w.get(), ans);
    });
}
void PevCallbackRouter::ReservedEvent14(const char *t1, uint64_t v)
{
    UNIT_CALL(2, c->ReservedEvent14(t1, v), {
        Utf16Text w(t1);
        c->ReservedEvent14(w.get(), v);
    });
}
void PevCallbackRouter::ReservedEvent15(const char *t1, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(2, c->ReservedEvent15(t1, ans), {
        Utf16Text w(t1);
        c->ReservedEvent15(w.get(), ans);
    });
}
void PevCallbackRouter::ReservedEvent16(const char *t1, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(2, c->ReservedEvent16(t1, ans), {
        Utf16Text w(t1);
        c->ReservedEvent16(w.get(), ans);
    });
}
void PevCallbackRouter::ReservedEvent17(const char *t1, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(2, c->ReservedEvent17(t1, ans), {
        Utf16Text w(t1);
        c->ReservedEvent17(w.get(), ans);
    });
}
void PevCallbackRouter::ChunkedResponse() { UNIT_CALL(3, c->ChunkedResponse(), c->ChunkedResponse()); }
void PevCallbackRouter::BeginReceiveResponse() { UNIT_CALL(3, c->BeginReceiveResponse(), c->BeginReceiveResponse()); }
void PevCallbackRouter::EndReceiveResponse(bool ok)
{
    UNIT_CALL(3, c->EndReceiveResponse(ok), c->EndReceiveResponse(ok));
}
void PevCallbackRouter::BeginSendRequest() { UNIT_CALL(3, c->BeginSendRequest(), c->BeginSendRequest()); }
void PevCallbackRouter::EndSendRequest(bool ok) { UNIT_CALL(3, c->EndSendRequest(ok), c->EndSendRequest(ok)); }
void PevCallbackRouter::HttpRedirect(const char *from, const char *to, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(3, c->HttpRedirect(from, to, ans), {
        Utf16Text a(from), b(to);
        c->HttpRedirect(a.get(), b.get(), ans);
    });
}
void PevCallbackRouter::ReservedEvent24(const char *t1, uint64_t v, uint32_t x, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(5, c->ReservedEvent24(t1, v, x, ans), {
        Utf16Text w(t1);
        c->ReservedEvent24(w.get(), v, x, ans);
    });
}
void PevCallbackRouter::ReservedEvent25(const char *t1, const char *t2, const char *t3, const char *t4, const char *t5,
                                        const char *t6, int32_t v)
{
    UNIT_CALL(6, c->ReservedEvent25(t1, t2, t3, t4, t5, t6, v), {
        Utf16Text a(t1), b(t2), d(t3), e(t4), f(t5), g(t6);
        c->ReservedEvent25(a.get(), b.get(), d.get(), e.get(), f.get(), g.get(), v);
    });
}
void PevCallbackRouter::ReservedEvent26(const char *t1, uint64_t v, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(4, c->ReservedEvent26(t1, v, ans), {
        Utf16Text w(t1);
        c->ReservedEvent26(w.get(), v, ans);
    });
}
void PevCallbackRouter::ReservedEvent27(const char *t1, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(4, c->ReservedEvent27(t1, ans), {
        Utf16Text w(t1);
        c->ReservedEvent27(w.get(), ans);
    });
}
void PevCallbackRouter::ReservedEvent28(const char *t1, uint64_t v, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(4, c->ReservedEvent28(t1, v, ans), {
        Utf16Text w(t1);
        c->ReservedEvent28(w.get(), v, ans);
    });
}
void PevCallbackRouter::ReservedEvent29(const char *t1, uint64_t v, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(4, c->ReservedEvent29(t1, v, ans), {
        Utf16Text w(t1);
        c->ReservedEvent29(w.get(), v, ans);
    });
}
void PevCallbackRouter::ReservedEvent30(const char *t1, uint64_t v, uint64_t x, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(4, c->ReservedEvent30(t1, v, x, ans), {
        Utf16Text w(t1);
        c->ReservedEvent30(w.get(), v, x, ans);
    });
}
void PevCallbackRouter::ReservedEvent31(const char *t1, uint64_t v, uint64_t x, int32_t y, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(4, c->ReservedEvent31(t1, v, x, y, ans), {
        Utf16Text w(t1);
        c->ReservedEvent31(w.get(), v, x, y, ans);
    });
}
void PevCallbackRouter::ReservedEvent32(const char *t1, uint64_t v, uint64_t x, int32_t y)
{
    UNIT_CALL(4, c->ReservedEvent32(t1, v, x, y), {
        Utf16Text w(t1);
        c->ReservedEvent32(w.get(), v, x, y);
    });
}
void PevCallbackRouter::ReservedEvent33(const char *t1, uint64_t v, uint64_t x, int32_t y, bool *abort)
{
    ANSWER_PREP(abort);
    UNIT_CALL(4, c->ReservedEvent33(t1, v, x, y, ans), {
        Utf16Text w(t1);
        c->ReservedEvent33(w.get(), v, x, y, ans);
    });
}
void PevCallbackRouter::ReservedEvent34() { UNIT_CALL(4, c->ReservedEvent34(), c->ReservedEvent34()); }
void PevCallbackRouter::ReservedEvent35() { UNIT_CALL(4, c->ReservedEvent35(), c->ReservedEvent35()); }
void PevCallbackRouter::ReservedEvent36() { UNIT_CALL(4, c->ReservedEvent36(), c->ReservedEvent36()); }
void PevCallbackRouter::ReservedEvent37() { UNIT_CALL(4, c->ReservedEvent37(), c->ReservedEvent37()); }
void PevCallbackRouter::ReservedEvent38() { UNIT_CALL(4, c->ReservedEvent38(), c->ReservedEvent38()); }
void PevCallbackRouter::ReservedEvent39() { UNIT_CALL(4, c->ReservedEvent39(), c->ReservedEvent39()); }
