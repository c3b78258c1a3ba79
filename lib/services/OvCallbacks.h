// The application's callback classes and function records that receive progress events. The
// position of each virtual operation is part of the interface (the event router reaches each
// one by its place), so operations are never reordered and unused places are kept as fillers.
// Texts: UTF-8 for the 8-bit family and the kind-8 record, UTF-16 for the wide and UTF-16
// families and the kind-9 record.
#pragma once
#include <cstdint>

class OvTask;
class OvTaskW;
class OvTaskU;

// ---------------------------------------------------------------- 8-bit family (kinds 1-7)

class OvCallback1 {  // kind 1: common events
public:
    virtual ~OvCallback1() = default;  // 0
    virtual void unusedSlot1() {}  // 1
    virtual void AbortCheck(bool *) {}  // 2
    virtual void unusedSlot3() {}  // 3
    virtual void PercentDone(uint32_t, bool *) {}  // 4
    virtual void ProgressInfo(const char *, const char *) {}  // 5
    virtual void TaskCompleted(OvTask *) {}  // 6
    virtual void TextNotice(const char *) {}  // 7
    virtual void DataNotice(const void *, uint32_t) {}  // 8
};

class OvCallback2 : public OvCallback1 {  // kind 2
public:
    virtual void unusedSlot9() {}  // 9
    virtual void ReservedEvent10(const char *, bool *) {}  // 10
    virtual void ReservedEvent11(const char *, uint64_t) {}  // 11
    virtual void unusedSlot12() {}  // 12
    virtual void ReservedEvent12(const char *, bool *) {}  // 13
    virtual void unusedSlot14() {}  // 14
    virtual void ReservedEvent13(const char *, bool *) {}  // 15
    virtual void ReservedEvent14(const char *, uint64_t) {}  // 16
    virtual void unusedSlot17() {}  // 17
    virtual void ReservedEvent15(const char *, bool *) {}  // 18
    virtual void unusedSlot19() {}  // 19
    virtual void ReservedEvent16(const char *, bool *) {}  // 20
    virtual void unusedSlot21() {}  // 21
    virtual void ReservedEvent17(const char *, bool *) {}  // 22
    virtual void SendRate(uint64_t, uint32_t) {}  // 23
    virtual void ReceiveRate(uint64_t, uint32_t) {}  // 24
};

class OvCallback3 : public OvCallback1 {  // kind 3: HTTP events
public:
    virtual void unusedSlot9() {}  // 9
    virtual void HttpRedirect(const char *, const char *, bool *) {}  // 10
    virtual void ChunkedResponse() {}  // 11
    virtual void BeginReceiveResponse() {}  // 12
    virtual void EndReceiveResponse(bool) {}  // 13
    virtual void BeginSendRequest() {}  // 14
    virtual void EndSendRequest(bool) {}  // 15
    virtual void ReceiveRate(uint64_t, uint32_t) {}  // 16
    virtual void SendRate(uint64_t, uint32_t) {}  // 17
};

class OvCallback4 : public OvCallback1 {  // kind 4
public:
    virtual void unusedSlot9() {}  // 9
    virtual void ReservedEvent26(const char *, uint64_t, bool *) {}  // 10
    virtual void unusedSlot11() {}  // 11
    virtual void ReservedEvent27(const char *, bool *) {}  // 12
    virtual void unusedSlot13() {}  // 13
    virtual void ReservedEvent28(const char *, uint64_t, bool *) {}  // 14
    virtual void unusedSlot15() {}  // 15
    virtual void ReservedEvent29(const char *, uint64_t, bool *) {}  // 16
    virtual void unusedSlot17() {}  // 17
    virtual void ReservedEvent30(const char *, uint64_t, uint64_t, bool *) {}  // 18
    virtual void unusedSlot19() {}  // 19
    virtual void ReservedEvent31(const char *, uint64_t, uint64_t, int32_t, bool *) {}  // 20
    virtual void unusedSlot21() {}  // 21
    virtual void ReservedEvent33(const char *, uint64_t, uint64_t, int32_t, bool *) {}  // 22
    virtual void ReservedEvent32(const char *, uint64_t, uint64_t, int32_t) {}  // 23
    virtual void ReservedEvent34() {}  // 24
    virtual void ReservedEvent35() {}  // 25
    virtual void ReservedEvent36() {}  // 26
    virtual void ReservedEvent37() {}  // 27
    virtual void ReservedEvent38() {}  // 28
    virtual void ReservedEvent39() {}  // 29
};

class OvCallback5 : public OvCallback1 {  // kind 5
public:
    virtual void unusedSlot9() {}  // 9
    virtual void ReservedEvent24(const char *, uint64_t, uint32_t, bool *) {}  // 10
};

class OvCallback6 : public OvCallback1 {  // kind 6
public:
    virtual void ReservedEvent25(const char *, const char *, const char *, const char *, const char *, const char *,
                                 int32_t)
    {
    }  // 9
};

class OvCallback7 : public OvCallback1 {  // kind 7: rates
public:
    virtual void SendRate(uint64_t, uint32_t) {}  // 9
    virtual void ReceiveRate(uint64_t, uint32_t) {}  // 10
};

// ---------------------------------------------------------------- wide (11-17) and UTF-16 (21-27)

class OvCallbackW1 {  // kind 11
public:
    virtual ~OvCallbackW1() = default;  // 0
    virtual void AbortCheck(bool *) {}  // 1
    virtual void PercentDone(uint32_t, bool *) {}  // 2
    virtual void ProgressInfo(const char16_t *, const char16_t *) {}  // 3
    virtual void TaskCompleted(OvTaskW *) {}  // 4
    virtual void TextNotice(const char16_t *) {}  // 5
    virtual void DataNotice(const void *, uint32_t) {}  // 6
};

class OvCallbackU1 {  // kind 21
public:
    virtual ~OvCallbackU1() = default;  // 0
    virtual void AbortCheck(bool *) {}  // 1
    virtual void PercentDone(uint32_t, bool *) {}  // 2
    virtual void ProgressInfo(const char16_t *, const char16_t *) {}  // 3
    virtual void TaskCompleted(OvTaskU *) {}  // 4
    virtual void unusedSlot5() {}  // 5
    virtual void TextNotice(const char16_t *) {}  // 6
    virtual void DataNotice(const void *, uint32_t) {}  // 7
};

// The wide and UTF-16 families add the same operations in the same order after their base.
template <class Base>
class OvCallbackX2 : public Base {
public:
    virtual void ReservedEvent10(const char16_t *, bool *) {}
    virtual void ReservedEvent11(const char16_t *, uint64_t) {}
    virtual void ReservedEvent12(const char16_t *, bool *) {}
    virtual void ReservedEvent13(const char16_t *, bool *) {}
    virtual void ReservedEvent14(const char16_t *, uint64_t) {}
    virtual void ReservedEvent15(const char16_t *, bool *) {}
    virtual void ReservedEvent16(const char16_t *, bool *) {}
    virtual void ReservedEvent17(const char16_t *, bool *) {}
    virtual void SendRate(uint64_t, uint32_t) {}
    virtual void ReceiveRate(uint64_t, uint32_t) {}
};

template <class Base>
class OvCallbackX3 : public Base {
public:
    virtual void HttpRedirect(const char16_t *, const char16_t *, bool *) {}
    virtual void ChunkedResponse() {}
    virtual void BeginReceiveResponse() {}
    virtual void EndReceiveResponse(bool) {}
    virtual void BeginSendRequest() {}
    virtual void EndSendRequest(bool) {}
    virtual void ReceiveRate(uint64_t, uint32_t) {}
    virtual void SendRate(uint64_t, uint32_t) {}
};

template <class Base>
class OvCallbackX4 : public Base {
public:
    virtual void ReservedEvent26(const char16_t *, uint64_t, bool *) {}
    virtual void ReservedEvent27(const char16_t *, bool *) {}
    virtual void ReservedEvent28(const char16_t *, uint64_t, bool *) {}
    virtual void ReservedEvent29(const char16_t *, uint64_t, bool *) {}
    virtual void ReservedEvent30(const char16_t *, uint64_t, uint64_t, bool *) {}
    virtual void ReservedEvent31(const char16_t *, uint64_t, uint64_t, int32_t, bool *) {}
    virtual void ReservedEvent33(const char16_t *, uint64_t, uint64_t, int32_t, bool *) {}
    virtual void ReservedEvent32(const char16_t *, uint64_t, uint64_t, int32_t) {}
    virtual void ReservedEvent34() {}
    virtual void ReservedEvent35() {}
    virtual void ReservedEvent36() {}
    virtual void ReservedEvent37() {}
    virtual void ReservedEvent38() {}
    virtual void ReservedEvent39() {}
};

template <class Base>
class OvCallbackX5 : public Base {
public:
    virtual void ReservedEvent24(const char16_t *, uint64_t, uint32_t, bool *) {}
};

template <class Base>
class OvCallbackX6 : public Base {
public:
    virtual void ReservedEvent25(const char16_t *, const char16_t *, const char16_t *, const char16_t *,
                                 const char16_t *, const char16_t *, int32_t)
    {
    }
};

template <class Base>
class OvCallbackX7 : public Base {
public:
    virtual void SendRate(uint64_t, uint32_t) {}
    virtual void ReceiveRate(uint64_t, uint32_t) {}
};

using OvCallbackW2 = OvCallbackX2<OvCallbackW1>;
using OvCallbackW3 = OvCallbackX3<OvCallbackW1>;
using OvCallbackW4 = OvCallbackX4<OvCallbackW1>;
using OvCallbackW5 = OvCallbackX5<OvCallbackW1>;
using OvCallbackW6 = OvCallbackX6<OvCallbackW1>;
using OvCallbackW7 = OvCallbackX7<OvCallbackW1>;
using OvCallbackU2 = OvCallbackX2<OvCallbackU1>;
using OvCallbackU3 = OvCallbackX3<OvCallbackU1>;
using OvCallbackU4 = OvCallbackX4<OvCallbackU1>;
using OvCallbackU5 = OvCallbackX5<OvCallbackU1>;
using OvCallbackU6 = OvCallbackX6<OvCallbackU1>;
using OvCallbackU7 = OvCallbackX7<OvCallbackU1>;

// ---------------------------------------------------------------- function records (kinds 8, 9)

// Kind 8: UTF-8 texts; the user-data variants (fields 8-11) win over the plain ones when set.
// The abort-check and percent-done functions return non-zero to abort.
struct OvCallbackFunctions {
    void *unused0;  // 0
    int (*abortCheck)();  // 1
    int (*percentDone)(int percent);  // 2
    void (*progressInfo)(const char *name, const char *value);  // 3
    void (*taskCompleted)(OvTask *task);  // 4
    void (*textNotice)(const char *text);  // 5
    void (*dataNotice)(const void *data, uint32_t length);  // 6
    void *userData;  // 7
    int (*abortCheckUd)(void *userData);  // 8
    int (*percentDoneUd)(int percent, void *userData);  // 9
    void (*progressInfoUd)(const char *name, const char *value, void *userData);  // 10
    void (*taskCompletedUd)(OvTask *task, void *userData);  // 11
};

// Kind 9: plain functions only, wide texts.
struct OvCallbackFunctionsW {
    void *unused0;  // 0
    int (*abortCheck)();  // 1
    int (*percentDone)(int percent);  // 2
    void (*progressInfo)(const char16_t *name, const char16_t *value);  // 3
    void (*taskCompleted)(OvTask *task);  // 4
    void (*textNotice)(const char16_t *text);  // 5
    void (*dataNotice)(const void *data, uint32_t length);  // 6
};
