// The read-until-match loop. Searches restart overlap bytes before the old end so that a
// marker split across two receives is found; very long gatherings move their head into spill
// pieces so each search only looks at the new bytes.
#include "services/ReadUntilMatch.h"

#include <algorithm>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/SocketParams.h"
#include "text/ContentCoding.h"

namespace {

constexpr uint32_t kNoWaitTimeoutMsValue = 0xabcd0123;  // passed on as 0: the source decides
constexpr uint32_t kDefaultTimeoutMs = 21600000;
constexpr uint32_t kMaxReceiveGrowth = 65536;
constexpr uint32_t kLoggedBytes = 2000;

// Offset just past the first occurrence of the marker at or after `from`; 0 when absent.
uint32_t findPast(const DataBuffer &db, uint32_t from, const unsigned char *marker, uint32_t len)
{
    if (marker == nullptr || len == 0 || db.getSize() < len || from > db.getSize() - len)
        return 0;
    const unsigned char *begin = db.getData() + from;
    const unsigned char *end = db.getData() + db.getSize();
    const unsigned char *hit = std::search(begin, end, marker, marker + len);
    return hit == end ? 0 : (uint32_t)(hit - db.getData()) + len;
}

uint32_t findEither(const DataBuffer &db, uint32_t from, const unsigned char *m1, uint32_t n1, const unsigned char *m2,
                    uint32_t n2)
{
    const uint32_t past = findPast(db, from, m1, n1);
    return past ? past : findPast(db, from, m2, n2);
}

// The gathered bytes in order: the spilled pieces, then what out still holds.
class Gathered {
public:
    Gathered(DataBuffer &out) : m_out(out) {}

    // Joins the spilled pieces back in front of out.
    bool join()
    {
        if (m_spill.getSize() == 0)
            return true;
        if (!m_spill.append(m_out.getData(), m_out.getSize()))
            return false;
        m_out.clear();
        const bool ok = m_out.append(m_spill.getData(), m_spill.getSize());
        m_spill.clear();
        return ok;
    }
    // Everything gathered goes back in front of the read-ahead buffer's unread bytes.
    void giveBack(DataBufferView &readAhead)
    {
        join();
        DataBuffer rest;
        readAhead.copyUnreadTo(rest);
        readAhead.clear();
        readAhead.append(m_out.getData(), m_out.getSize());
        readAhead.append(rest.getData(), rest.getSize());
        m_out.clear();
    }
    // Moves all but the last `keep` bytes of out into the spill.
    bool spill(uint32_t keep)
    {
        if (m_out.getSize() <= keep)
            return true;
        const uint32_t n = m_out.getSize() - keep;
        if (!m_spill.append(m_out.getData(), n))
            return false;
        m_out.removeHead(n);
        return true;
    }

private:
    DataBuffer &m_out;
    DataBuffer m_spill;
};

}  // namespace

bool ReadUntilMatchSrc::receiveMore(DataBuffer &, uint32_t, uint32_t, bool &endOfStream, SocketParams &, LogBase &)
{
    endOfStream = false;
    return false;
}

bool ReadUntilMatchSrc::isConnected(LogBase &) { return false; }

bool ReadUntilMatchSrc::rumReceiveUntilMatchDb(const unsigned char *marker1, uint32_t len1,
                                               const unsigned char *marker2, uint32_t len2, DataBuffer &out,
                                               uint32_t firstReceiveSize, uint32_t timeoutMs, int mode,
                                               bool &endOfStream, SocketParams &params, LogBase &log)
{
    endOfStream = false;
    if (timeoutMs == kNoWaitTimeoutMsValue)
        timeoutMs = 0;
    else if (timeoutMs == 0)
        timeoutMs = kDefaultTimeoutMs;
    if (marker2 == nullptr)
        len2 = 0;
    const uint32_t overlap = std::max(len1, len2);
    out.clear();

    DataBufferView *readAhead = getReadAheadBuffer();
    if (readAhead == nullptr) {
        log.logError("No buffer for reading until match.");
        return false;
    }

    // Bytes already received: a marker there ends the call without receiving.
    DataBuffer pending;
    readAhead->copyUnreadTo(pending);
    if (pending.getSize() != 0) {
        const uint32_t past = findEither(pending, 0, marker1, len1, marker2, len2);
        if (past != 0) {
            readAhead->addToViewIdx(past);
            if (!out.append(pending.getData(), past)) {
                log.logError("dbReceived.append failed.");
                return false;
            }
            return true;
        }
        readAhead->clear();
        if (!out.append(pending.getData(), pending.getSize())) {
            readAhead->append(pending.getData(), pending.getSize());
            log.logError("dbReceived.append failed.");
            return false;
        }
    }

    Gathered gathered(out);
    uint32_t receiveSize = firstReceiveSize;
    for (;;) {
        if (!isConnected(log)) {
            gathered.giveBack(*readAhead);
            if (log.m_verbose)
                log.logInfo("No longer connected.");
            params.setConnectionClosed();
            return false;
        }
        if (params.isSshChannelEof()) {
            gathered.giveBack(*readAhead);
            if (log.m_verbose)
                log.logInfo("The EOF has been received on this connection.");
            return false;
        }

        const uint32_t searchFrom = out.getSize() > overlap ? out.getSize() - overlap : 0;
        const uint32_t sizeBefore = out.getSize();
        bool eofSeen = false;
        const bool received = receiveMore(out, receiveSize, timeoutMs, eofSeen, params, log);
        if (params.hasAnyFailure()) {
            if (log.m_verbose) {
                log.logDataInt64("nReceived", (int64_t)out.getSize() - sizeBefore);
                orvane::StringBuffer qp;
                ContentCoding coding;
                coding.encodeQuotedPrintable(out.getData(), std::min(out.getSize(), kLoggedBytes), qp);
                log.logData("receivedData", qp.getString());
            }
            gathered.giveBack(*readAhead);
            return false;
        }

        const uint32_t past = findEither(out, searchFrom, marker1, len1, marker2, len2);
        if (past != 0) {
            if (past < out.getSize()) {
                readAhead->append(out.getData() + past, out.getSize() - past);
                out.shorten(out.getSize() - past);
            }
            return gathered.join();
        }
        if (!received) {
            log.logError("Failed to receive more bytes.");
            gathered.giveBack(*readAhead);
            return false;
        }
        if (out.getSize() > kSpillThreshold && !gathered.spill(overlap + 2)) {
            gathered.giveBack(*readAhead);
            return false;
        }
        receiveSize = std::max(receiveSize, std::min(out.getSize() / 10, kMaxReceiveGrowth));
        if (eofSeen) {
            endOfStream = true;
            gathered.join();
            return mode != kModeEndOfStreamFails;
        }
    }
}
