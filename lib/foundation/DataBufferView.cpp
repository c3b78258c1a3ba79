// Locked byte buffer with a read position; every operation holds the view's lock.
#include "foundation/DataBufferView.h"

namespace {

// Bytes that must have been consumed before a buffer of the given size is compacted; a buffer
// of 20,000 bytes or less never is.
uint32_t compactThreshold(uint32_t size)
{
    if (size > 2000000)
        return 1990000;
    if (size > 200000)
        return 199000;
    if (size > 20000)
        return 19900;
    return UINT32_MAX;
}

}  // namespace

DataBufferView::~DataBufferView()
{
    CritSecExitor lock(this);
}

bool DataBufferView::append(const void *bytes, uint32_t n)
{
    if (bytes == nullptr || n == 0)
        return true;
    CritSecExitor lock(this);
    return m_buffer.append(bytes, n);
}

bool DataBufferView::appendBuffer(const DataBuffer &db)
{
    if (db.getSize() == 0)
        return true;
    CritSecExitor lock(this);
    return m_buffer.append(db.getData(), db.getSize());
}

const unsigned char *DataBufferView::getViewData()
{
    CritSecExitor lock(this);
    return m_viewIdx < m_buffer.getSize() ? m_buffer.getData() + m_viewIdx : nullptr;
}

uint32_t DataBufferView::getViewSize()
{
    CritSecExitor lock(this);
    return m_viewIdx < m_buffer.getSize() ? m_buffer.getSize() - m_viewIdx : 0;
}

bool DataBufferView::addToViewIdx(uint32_t n)
{
    CritSecExitor lock(this);
    if (n >= m_buffer.getSize() - m_viewIdx) {
        m_buffer.clear();
        m_viewIdx = 0;
        return true;
    }
    m_viewIdx += n;
    compactLocked();
    return true;
}

bool DataBufferView::compact()
{
    CritSecExitor lock(this);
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
    if (m_viewIdx > compactThreshold(size)) {
        m_buffer.removeHead(m_viewIdx);
        m_viewIdx = 0;
    }
}

void DataBufferView::clear()
{
    CritSecExitor lock(this);
    m_buffer.clear();
    m_viewIdx = 0;
}

bool DataBufferView::copyUnreadTo(DataBuffer &out)
{
    CritSecExitor lock(this);
    const uint32_t n = m_buffer.getSize() - m_viewIdx;
    return n == 0 || out.append(m_buffer.getData() + m_viewIdx, n);
}

bool DataBuffer::appendView(DataBufferView &view) { return view.copyUnreadTo(*this); }
