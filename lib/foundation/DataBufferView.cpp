// DataBufferView: every operation holds the view's lock while it reads or changes the buffer
// or the read position; invariant: read position <= size.
#include "foundation/DataBufferView.h"

#include <cstring>

namespace {
// (size above, consumed bytes needed before the unread rest moves to the front)
struct CompactStep {
    uint32_t sizeAbove;
    uint32_t consumedAbove;
};
constexpr CompactStep kCompactSteps[] = {{2000000, 1990000}, {200000, 199000}, {20000, 19900}};
}  // namespace

DataBufferView::~DataBufferView()
{
    enterCriticalSection();
    leaveCriticalSection();
}

bool DataBufferView::append(const void *bytes, uint32_t n)
{
    if (!bytes || n == 0)
        return true;
    CritSecExitor hold(this);
    return m_buffer.append(bytes, n);
}

bool DataBufferView::appendBuffer(const DataBuffer &db)
{
    if (db.getSize() == 0)
        return true;
    CritSecExitor hold(this);
    return m_buffer.appendBuffer(db);
}

const unsigned char *DataBufferView::getViewData()
{
    CritSecExitor hold(this);
    if (m_viewIdx >= m_buffer.getSize())
        return nullptr;
    return m_buffer.getData() + m_viewIdx;
}

uint32_t DataBufferView::getViewSize()
{
    CritSecExitor hold(this);
    const uint32_t size = m_buffer.getSize();
    return m_viewIdx < size ? size - m_viewIdx : 0;
}

bool DataBufferView::addToViewIdx(uint32_t n)
{
    CritSecExitor hold(this);
    const uint32_t size = m_buffer.getSize();
    // Compared as a difference so that a huge n cannot wrap the position.
    if (n >= size - m_viewIdx) {
        m_buffer.clear();
        m_viewIdx = 0;
        return true;
    }
    m_viewIdx += n;
    compactLocked();
    return true;
}

void DataBufferView::compactLocked()
{
    const uint32_t size = m_buffer.getSize();
    if (m_viewIdx >= size) {
        m_buffer.clear();
        m_viewIdx = 0;
        return;
    }
    for (const CompactStep &step : kCompactSteps) {
        if (size > step.sizeAbove) {
            if (m_viewIdx > step.consumedAbove) {
                unsigned char *d = m_buffer.getData();
                std::memmove(d, d + m_viewIdx, size - m_viewIdx);
                m_buffer.setSize(size - m_viewIdx);
                m_viewIdx = 0;
            }
            return;
        }
    }
}

bool DataBufferView::compact()
{
    CritSecExitor hold(this);
    compactLocked();
    return true;
}

void DataBufferView::clear()
{
    CritSecExitor hold(this);
    m_buffer.clear();
    m_viewIdx = 0;
}

bool DataBuffer::appendView(DataBufferView &view)
{
    // The copy is made under the view's lock: a producer appending at the same time may move
    // the view's bytes, so a pointer read under the lock is not valid after it.
    CritSecExitor hold(&view);
    const uint32_t size = view.m_buffer.getSize();
    if (view.m_viewIdx >= size)
        return true;
    return append(view.m_buffer.getData() + view.m_viewIdx, size - view.m_viewIdx);
}
