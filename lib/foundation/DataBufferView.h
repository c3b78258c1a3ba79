// A byte buffer with a read position under its own lock: a producer appends while a consumer
// reads the unread bytes and consumes them from the front. The consumed part is moved out
// only once it passes a size-dependent threshold, so a long stream is not copied per read.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneCritSec.h"

class DataBufferView : public OrvaneCritSec {
public:
    DataBufferView() = default;
    // Takes and releases the lock once, so a current user finishes first.
    ~DataBufferView() override;

    bool append(const void *bytes, uint32_t n);
    bool appendBuffer(const DataBuffer &db);
    // Valid only until the next change to the view; null when nothing is unread.
    const unsigned char *getViewData();
    uint32_t getViewSize();
    // Consumes n bytes; consuming everything (or more) empties the view.
    bool addToViewIdx(uint32_t n);
    bool compact();
    void clear();
    // Appends the unread bytes to out, copied while the view is locked.
    bool copyUnreadTo(DataBuffer &out) { return out.appendView(*this); }

private:
    friend class DataBuffer;  // appendView copies the unread bytes under the lock
    void compactLocked();

    DataBuffer m_buffer;
    uint32_t m_viewIdx = 0;
};
