// A byte buffer with a read position under its own lock: a producer appends while a consumer
// reads the unread bytes and consumes them from the front. Consumed bytes are moved out only
// past a size-dependent threshold, so a long stream is not copied on every read.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneCritSec.h"

class DataBufferView : public OrvaneCritSec {
public:
    DataBufferView() = default;
    // Takes and releases the lock once, so that a current user finishes first.
    ~DataBufferView() override;

    // Null bytes or n = 0: true without locking.
    bool append(const void *bytes, uint32_t n);
    bool appendBuffer(const DataBuffer &db);
    // The unread bytes; valid only until the next change to the view. Null when none.
    const unsigned char *getViewData();
    uint32_t getViewSize();
    // Consumes n bytes; consuming all of them (or more) empties the view.
    bool addToViewIdx(uint32_t n);
    // Moves the unread bytes to the front once enough has been consumed; always true.
    bool compact();
    void clear();
    // Appends the unread bytes to out, copied while the view is locked.
    bool copyUnreadTo(DataBuffer &out);

private:
    void compactLocked();

    DataBuffer m_buffer;
    uint32_t m_viewIdx = 0;  // invariant: m_viewIdx <= m_buffer size
};
