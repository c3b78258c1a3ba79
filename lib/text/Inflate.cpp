// Deflate/zlib decoder: a state machine that reads its input through a bounds-checked bit
// cursor, keeps a 32 KB circular window, and sends output in window-sized pieces. Damaged
// input ends in a numbered decode error; nothing is read or written outside the buffers.
#include "text/Inflate.h"
#include "text/InflatePacked.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/LogBase.h"
#include "net/_ovIoParams.h"
#include "services/DataSource.h"
#include "services/Output.h"
#include "services/ProgressMonitor.h"

namespace {

constexpr uint32_t kWindowSize = 32768;  // the farthest a distance reaches, and an output piece's size
constexpr uint32_t kPieceStart = kWindowSize;  // the window buffer's history comes first
// Pieces written between two slides: each slide copies a window's worth of history down.
constexpr uint32_t kPiecesPerSlide = 6;
constexpr uint32_t kBufferEnd = kPieceStart + kPiecesPerSlide * kWindowSize;
// Past the piece's end: a longest match starting just before it, and the fast copy's overrun.
constexpr uint32_t kWindowSlack = 258 + 2 * 32;
// Input pieces from this size on are decoded into lent space: leaving it copies up to 32 KB
// back into the window, which the output of a smaller piece would not repay.
constexpr uint32_t kLendMinInput = 16384;
constexpr uint32_t kMaxLentWant = 64u << 20;
constexpr int kMaxLit = 286;
constexpr int kMaxDist = 30;

// Lent space smaller than two pieces (with the slack) is not worth the switch.
constexpr uint32_t kLeastLent = 2 * kWindowSize + kWindowSlack;
// Space to ask for when about n bytes of input remain: about twice their size, but not so much
// that a growing sink grabs memory it will not need.
uint32_t lendWant(size_t n)
{
    return static_cast<uint32_t>(std::min<size_t>(2 * n, kMaxLentWant));
}

const unsigned char kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned char kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned char kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Code {
    uint32_t rev;  // bit-reversed canonical code
    uint32_t len;
    int sym;
};

// Fills node t (width bits) with the codes whose first `consumed` bits led here.
bool fillNode(InflateTable *t, uint32_t bits, Code *codes, uint32_t nc, uint32_t consumed)
{
    const uint32_t size = 1u << bits;
    t->bits = bits;
    t->entries = new (std::nothrow) InflateTable::Entry[size];
    if (!t->entries)
        return false;
    for (uint32_t i = 0; i < size; ++i)
        t->entries[i] = {static_cast<uint8_t>(bits), -1, nullptr};

    uint32_t numLong = 0;
    for (uint32_t i = 0; i < nc; ++i) {
        const uint32_t l = codes[i].len - consumed;
        if (l > bits) {
            codes[numLong++] = codes[i];  // keep the long codes at the front for the sub-tables
            continue;
        }
        // l <= bits, so the start index is below size and the step is at least 1.
        for (uint32_t idx = codes[i].rev >> consumed; idx < size; idx += 1u << l)
            t->entries[idx] = {static_cast<uint8_t>(l), static_cast<int16_t>(codes[i].sym), nullptr};
    }
    if (numLong == 0)
        return true;

    const uint32_t mask = size - 1;
    std::sort(codes, codes + numLong, [&](const Code &a, const Code &b) {
        return ((a.rev >> consumed) & mask) < ((b.rev >> consumed) & mask);
    });
    uint32_t groups = 0;
    for (uint32_t i = 0; i < numLong; ++i)
        if (i == 0 || ((codes[i].rev >> consumed) & mask) != ((codes[i - 1].rev >> consumed) & mask))
            ++groups;
    t->subs = new (std::nothrow) InflateTable *[groups]();
    if (!t->subs)
        return false;

    for (uint32_t i = 0; i < numLong;) {
        const uint32_t idx = (codes[i].rev >> consumed) & mask;
        uint32_t j = i;
        uint32_t maxLen = 0;
        while (j < numLong && ((codes[j].rev >> consumed) & mask) == idx)
            maxLen = std::max(maxLen, codes[j++].len);
        InflateTable *sub = new (std::nothrow) InflateTable;
        if (!sub)
            return false;
        t->subs[t->numSubs++] = sub;
        const uint32_t subBits = std::min<uint32_t>(InflateTable::kSubBits, maxLen - consumed - bits);
        if (!fillNode(sub, subBits, codes + i, j - i, consumed + bits))
            return false;
        t->entries[idx] = {static_cast<uint8_t>(bits), -1, sub};
        i = j;
    }
    return true;
}

// The packed entry of symbol s without its length bits.
uint32_t packSymbol(int s, bool distances)
{
    if (distances) {
        if (s >= kMaxDist)
            return packEntry(0, 0, kPkBad, 0);
        return packEntry(0, kDistExtra[s], kPkCode, kDistBase[s]);
    }
    if (s < 256)
        return packEntry(0, 0, kPkLiteral, static_cast<uint32_t>(s));
    if (s == 256)
        return packEntry(0, 0, kPkEnd, 0);
    if (s >= kMaxLit)
        return packEntry(0, 0, kPkIgnored, 0);
    return packEntry(0, kLenExtra[s - 257], kPkCode, kLenBase[s - 257]);
}

enum DecodeResult { kNeedBits, kDecoded, kNoCode };

// Looks up the next symbol in buf (count valid bits; the bits above are zero). A result is
// only given once the bits it rests on are all present.
inline DecodeResult decodeSymbol(const InflateTable *t, uint32_t buf, int count, int &sym, int &used)
{
    int u = 0;
    for (;;) {
        const InflateTable::Entry &e = t->entries[(buf >> u) & ((1u << t->bits) - 1)];
        if (u + e.bits > count)
            return kNeedBits;
        if (e.sub) {
            u += e.bits;
            t = e.sub;
            continue;
        }
        if (e.symbol < 0)
            return kNoCode;
        sym = e.symbol;
        used = u + e.bits;
        return kDecoded;
    }
}

// decodeSymbol for a packed table: the entry of the next code, given once all its bits are present.
inline DecodeResult decodePacked(const InflateTable *t, uint32_t buf, int count, uint32_t &entry)
{
    uint32_t e = t->packed[buf & ((1u << t->bits) - 1)];
    if ((e & kPkKindMask) == (kPkSub << 12)) {
        if (static_cast<int>(e & 63) > count)
            return kNeedBits;
        e = t->packed[(e >> 16) + ((buf >> (e & 63)) & ((1u << ((e >> 8) & 15)) - 1))];
    }
    if (static_cast<int>(packedCodeBits(e)) > count)
        return kNeedBits;
    if (packedKind(e) == kPkBad)
        return kNoCode;
    entry = e;
    return kDecoded;
}

// The fixed tables, shared by every decoder and built under the lock on first use.
std::mutex g_fixedLock;
std::atomic<InflateTable *> g_fixedLit{nullptr};
std::atomic<InflateTable *> g_fixedDist{nullptr};

bool ensureFixedTables()
{
    if (g_fixedLit.load(std::memory_order_acquire) && g_fixedDist.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> hold(g_fixedLock);
    if (!g_fixedLit.load(std::memory_order_relaxed)) {
        unsigned char lengths[288];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        bool oom = false;
        g_fixedLit.store(InflateTable::buildPacked(lengths, 288, InflateTable::Shape::AnyPrefix,
                                                   InflateTable::kLiteralRootBits, false, oom),
                         std::memory_order_release);
    }
    if (!g_fixedDist.load(std::memory_order_relaxed)) {
        unsigned char lengths[32];
        std::memset(lengths, 5, 32);
        bool oom = false;
        g_fixedDist.store(InflateTable::buildPacked(lengths, 32, InflateTable::Shape::AnyPrefix,
                                                    InflateTable::kRootBits, true, oom),
                          std::memory_order_release);
    }
    return g_fixedLit.load(std::memory_order_relaxed) && g_fixedDist.load(std::memory_order_relaxed);
}

}  // namespace

const char *inflateStatusText(InflateStatus s)
{
    switch (s) {
    case InflateStatus::Ok: return "ok";
    case InflateStatus::BadZlibHeader: return "bad zlib header";
    case InflateStatus::BadCodeLengths: return "bad code lengths";
    case InflateStatus::BadLiteralCode: return "bad literal/length code";
    case InflateStatus::LiteralWriteFailed: return "output write failed (literal)";
    case InflateStatus::BadDistanceCode: return "bad distance code";
    case InflateStatus::MatchWriteFailed: return "output write failed (match)";
    case InflateStatus::StoredLengthMismatch: return "stored block length mismatch";
    case InflateStatus::StoredWriteFailed: return "output write failed (stored block)";
    }
    return "unknown inflate status";
}

// ---- Decoding tables ----

InflateTable::~InflateTable()
{
    delete[] packed;
    for (uint32_t i = 0; i < numSubs; ++i)
        delete subs[i];
    delete[] subs;
    delete[] entries;
}

namespace {

// The low len bits of c in reverse order (len 1..15).
inline uint32_t reverseBits(uint32_t c, uint32_t len)
{
    c = ((c & 0x5555) << 1) | ((c >> 1) & 0x5555);
    c = ((c & 0x3333) << 2) | ((c >> 2) & 0x3333);
    c = ((c & 0x0f0f) << 4) | ((c >> 4) & 0x0f0f);
    c = ((c & 0x00ff) << 8) | ((c >> 8) & 0x00ff);
    return c >> (16 - len);
}

// The canonical codes of n lengths, bit-reversed for least-significant-first reading; false
// for lengths that form no code the shape accepts.
bool canonicalCodes(const unsigned char *lengths, uint32_t n, InflateTable::Shape shape, Code *codes, uint32_t &nc,
                    uint32_t &maxLen, bool *complete = nullptr)
{
    using Shape = InflateTable::Shape;
    if (!lengths || n > 320)
        return false;
    uint32_t count[16] = {};
    maxLen = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (lengths[i] > 15)
            return false;
        count[lengths[i]]++;
        maxLen = std::max<uint32_t>(maxLen, lengths[i]);
    }
    count[0] = 0;
    int left = 1;
    for (uint32_t len = 1; len <= 15; ++len) {
        left = (left << 1) - static_cast<int>(count[len]);
        if (left < 0)
            return false;  // over-subscribed
    }
    // Deflate's codes are complete. A code of one symbol cannot be: it is sent one bit long and
    // the other pattern never occurs. An empty code fails only when a symbol is decoded with it.
    if (left > 0 && maxLen > 0 && shape != Shape::AnyPrefix && (shape == Shape::Complete || maxLen != 1))
        return false;
    if (complete)
        *complete = left == 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (uint32_t len = 1; len <= 15; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    nc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t len = lengths[i];
        if (len == 0)
            continue;
        codes[nc++] = {reverseBits(next[len]++, len), len, static_cast<int>(i)};
    }
    return true;
}

}  // namespace

InflateTable *InflateTable::build(const unsigned char *lengths, uint32_t n, Shape shape, uint32_t rootBits)
{
    Code codes[320];
    uint32_t nc = 0, maxLen = 0;
    if (!canonicalCodes(lengths, n, shape, codes, nc, maxLen))
        return nullptr;
    InflateTable *t = new (std::nothrow) InflateTable;
    if (!t)
        return nullptr;
    if (!fillNode(t, maxLen == 0 ? 1 : std::min(rootBits, maxLen), codes, nc, 0)) {
        delete t;
        return nullptr;
    }
    return t;
}

InflateTable *InflateTable::buildPacked(const unsigned char *lengths, uint32_t n, Shape shape, uint32_t rootBits,
                                        bool distances, bool &outOfMemory)
{
    outOfMemory = false;
    Code codes[320];
    uint32_t nc = 0, maxLen = 0;
    bool complete = false;
    if (rootBits > kLiteralRootBits || rootBits + kSubBits < 15 ||
        !canonicalCodes(lengths, n, shape, codes, nc, maxLen, &complete))
        return nullptr;
    // The root always has 2^rootBits entries, so the fast loops index it with a fixed mask;
    // codes shorter than the root fill it in copies. root is what a sub-table link and a
    // pattern no code uses consume: it is less than rootBits only when no code is longer.
    const uint32_t root = maxLen == 0 ? 1 : std::min(rootBits, maxLen);
    const uint32_t rootSize = 1u << rootBits;
    const uint32_t rootMask = (1u << root) - 1;
    // Per root pattern: the longest code that continues past the root (0: none), which sets
    // the width of its sub-table, and where that sub-table starts. Only the long codes are
    // visited, so the work follows the number of codes rather than the root's size.
    uint8_t longest[1u << kLiteralRootBits];
    uint16_t subStart[1u << kLiteralRootBits];
    std::memset(longest, 0, rootSize);
    for (uint32_t i = 0; i < nc; ++i) {
        const uint32_t len = codes[i].len;
        if (len > root) {
            uint8_t &l = longest[codes[i].rev & rootMask];
            l = std::max<uint8_t>(l, static_cast<uint8_t>(len));
        }
    }
    // Each sub-table is placed when the first of its codes comes by; kPlaced marks that.
    constexpr uint8_t kPlaced = 0x80;
    uint32_t total = rootSize;
    for (uint32_t i = 0; i < nc; ++i) {
        const uint32_t at = codes[i].rev & rootMask;
        if (codes[i].len > root && !(longest[at] & kPlaced)) {
            subStart[at] = static_cast<uint16_t>(total);  // below 2^11 + 320 * 2^kSubBits
            total += 1u << (longest[at] - root);  // the width is at most 15 - root <= kSubBits
            longest[at] |= kPlaced;
        }
    }
    InflateTable *t = new (std::nothrow) InflateTable;
    uint32_t *packed = t ? new (std::nothrow) uint32_t[total] : nullptr;
    if (!packed) {
        delete t;
        outOfMemory = true;
        return nullptr;
    }
    t->bits = rootBits;
    t->packed = packed;
    // Patterns no code uses decode to nothing once all their bits are there (a sub-table's
    // after the root's and its own); a complete code covers every pattern.
    if (!complete) {
        std::fill(packed, packed + rootSize, packEntry(root, 0, kPkBad, 0));
        for (uint32_t i = 0; i < rootSize; ++i)
            if (longest[i]) {
                const uint32_t width = (longest[i] & ~kPlaced) - root;
                std::fill(packed + subStart[i], packed + subStart[i] + (1u << width),
                          packEntry(root + width, 0, kPkBad, 0));
            }
    }
    for (uint32_t i = 0; i < nc; ++i) {
        const uint32_t len = codes[i].len;
        uint32_t e = packSymbol(codes[i].sym, distances);
        e |= len + packedExtra(e);
        if (len <= root) {
            for (uint32_t idx = codes[i].rev; idx < rootSize; idx += 1u << len)
                packed[idx] = e;
            continue;
        }
        const uint32_t at = codes[i].rev & rootMask;
        uint32_t *sub = packed + subStart[at];
        const uint32_t width = (longest[at] & ~kPlaced) - root;
        // A sub-table's link consumes the root's bits.
        packed[at] = packEntry(root, width, kPkSub, subStart[at]);
        for (uint32_t idx = codes[i].rev >> root; idx < (1u << width); idx += 1u << (len - root))
            sub[idx] = e;
    }
    return t;
}

// ---- The state machine ----

InflateState::InflateState()
    : m_litTable(nullptr), m_distTable(nullptr), m_clTable(nullptr), m_headerSeen(false), m_storedAdler(0),
      m_finalBlock(false), m_done(false), m_state(InflateStep::ZlibHeader), m_entry(0),
      m_hlit(0), m_hdist(0), m_hclen(0), m_lengthsRead(0), m_repeatBits(0), m_repeatBase(0), m_repeatValue(0),
      m_pendingLength(0), m_storedLength(0), m_codeLengths(), m_window(nullptr), m_out(nullptr), m_writePos(kPieceStart), m_flushedPos(kPieceStart),
      m_pieceEnd(kPieceStart + kWindowSize), m_lowest(kPieceStart), m_lentRoom(0), m_histEnd(0), m_histLen(0),
      m_fixedBlock(false)
{
    ensureFixedTables();
}

InflateState::~InflateState()
{
    releaseBlockTables();
    delete m_clTable;
    delete[] m_window;
}

void InflateState::freeTables()
{
    std::lock_guard<std::mutex> hold(g_fixedLock);
    delete g_fixedLit.exchange(nullptr);
    delete g_fixedDist.exchange(nullptr);
}

bool InflateState::fixedTablesBuilt() { return g_fixedLit.load() && g_fixedDist.load(); }

void InflateState::releaseBlockTables()
{
    if (!m_fixedBlock) {
        delete m_litTable;
        delete m_distTable;
    }
    m_fixedBlock = false;
    m_litTable = nullptr;
    m_distTable = nullptr;
}

bool InflateState::flushWindow(_ovOutput &out, ProgressMonitor *pm, LogBase &log)
{
    const uint32_t n = m_writePos - m_flushedPos;  // the flushed position never passes the write position
    m_flushedPos = m_writePos;
    if (n == 0)
        return true;
    if (m_lentRoom)
        return out.writeLent(m_out + m_writePos - n, n, pm, log);
    return out.writeBytesPM(m_out + m_writePos - n, n, pm, log);
}

bool InflateState::finishPiece(_ovOutput &out, ProgressMonitor *pm, LogBase &log)
{
    const uint32_t n = m_pieceEnd - m_flushedPos;
    if (m_lentRoom) {
        const bool ok = n == 0 || out.writeLent(m_out + m_flushedPos, n, pm, log);
        m_flushedPos = m_pieceEnd;
        m_pieceEnd += kWindowSize;
        if (ok && m_pieceEnd + kWindowSlack <= m_lentRoom)
            return true;
        // The lent space ends before the next piece does: on in the window, or in new space.
        leaveLent();
        if (!ok) {
            m_flushedPos = m_writePos;
            return false;
        }
        enterLent(out, lendWant(m_bits.pieceRemaining()), log);
        return true;
    }
    const bool ok = n == 0 || out.writeBytesPM(m_window + m_flushedPos, n, pm, log);
    m_flushedPos = m_pieceEnd;
    if (m_pieceEnd == kBufferEnd) {
        // The last piece becomes the history; bytes written past it follow it down.
        const uint32_t shift = kBufferEnd - kWindowSize;
        std::memmove(m_window, m_window + shift, m_writePos - shift);
        m_writePos -= shift;
        m_flushedPos -= shift;
        m_pieceEnd = kPieceStart + kWindowSize;
        m_lowest = m_lowest > shift ? m_lowest - shift : 0;
    } else {
        m_pieceEnd += kWindowSize;
    }
    // After a refused write nothing more is sent.
    if (!ok)
        m_flushedPos = m_writePos;
    return ok;
}

void InflateState::enterLent(_ovOutput &out, uint32_t wish, LogBase &log)
{
    if (m_lentRoom || m_done)
        return;
    uint32_t room = 0;
    unsigned char *space = out.lendSpace(kLeastLent, wish, room, log);
    if (!space)
        return;
    // Bytes written past the last piece handed over go first; pieces keep their places.
    const uint32_t pending = m_writePos - m_flushedPos;
    const uint32_t pieceLeft = m_pieceEnd - m_flushedPos;
    std::memcpy(space, m_window + m_flushedPos, pending);
    m_histEnd = m_flushedPos;
    m_histLen = std::min(m_flushedPos - m_lowest, kWindowSize);
    m_out = space;
    m_lentRoom = room;
    m_writePos = pending;
    m_flushedPos = 0;
    m_pieceEnd = pieceLeft;
    m_lowest = 0;
}

void InflateState::leaveLent()
{
    if (!m_lentRoom)
        return;
    // Laid out as the window would be: the bytes not handed over start at the same place in
    // their piece, the history of up to 32 KB ends where they start.
    const uint32_t pending = m_writePos - m_flushedPos;
    const uint32_t at = kPieceStart + kWindowSize - (m_pieceEnd - m_flushedPos);
    const uint32_t hist = std::min(kWindowSize, m_flushedPos + m_histLen);
    const uint32_t fromWindow = hist > m_flushedPos ? hist - m_flushedPos : 0;
    std::memmove(m_window + at - hist, m_window + m_histEnd - fromWindow, fromWindow);
    std::memcpy(m_window + at - hist + fromWindow, m_out + m_flushedPos - (hist - fromWindow),
                hist - fromWindow + pending);
    m_out = m_window;
    m_lentRoom = 0;
    m_histEnd = 0;
    m_histLen = 0;
    m_lowest = at - hist;
    m_flushedPos = at;
    m_writePos = at + pending;
    m_pieceEnd = kPieceStart + kWindowSize;
}

void InflateState::copyAcrossLent(uint32_t pos, uint32_t dist, uint32_t len)
{
    // Checked by the caller: dist <= pos + m_histLen, so every source byte is output.
    for (uint32_t i = 0; i < len; ++i, ++pos)
        m_out[pos] = pos >= dist ? m_out[pos - dist] : m_window[m_histEnd - (dist - pos)];
}

bool InflateState::fail(InflateStatus status, _ovOutput &out, ProgressMonitor *pm, LogBase &log)
{
    if (m_window) {
        flushWindow(out, pm, log);
        leaveLent();
    }
    log.logDataInt("decodeErrNum", static_cast<int>(status));
    log.logError("inflate decode error.");
    return false;
}

bool InflateState::inflateBlock(const unsigned char *in, uint32_t n, uint32_t &unusedIn, _ovOutput &out,
                                ProgressMonitor *pm, LogBase &log)
{
    unusedIn = 0;
    if (m_done) {
        unusedIn = n;
        return true;
    }
    m_bits.feed(in, in ? n : 0);
    if (!m_window) {
        m_window = new (std::nothrow) unsigned char[kBufferEnd + kWindowSlack]();
        if (!m_window) {
            log.logMemoryAllocFailed(1, static_cast<int>(kBufferEnd + kWindowSlack));
            return false;
        }
        m_out = m_window;
    }
    // Large pieces of input are decoded straight into the sink's memory when it lends some.
    if (n >= kLendMinInput)
        enterLent(out, lendWant(n), log);
    // k <= 16 and k <= the bits available, checked by the caller.
    auto take = [&](int k) -> uint32_t { return m_bits.take(k); };
    // decodeSymbol's view of the buffer: codes are at most 15 bits long.
    auto bits32 = [&] { return m_bits.peek(32); };
    auto count32 = [&] { return std::min(m_bits.available(), 32); };
    // Stores one byte; a full piece goes to the output and slides into the history.
    auto put = [&](unsigned char b) -> bool {
        m_out[m_writePos++] = b;
        return m_writePos < m_pieceEnd || finishPiece(out, pm, log);
    };

    for (;;) {
        // A stored block's bytes are copied straight from the input, not through the bit buffer.
        if (m_state != InflateStep::StoredBytes)
            m_bits.fill();
        switch (m_state) {
        case InflateStep::ZlibHeader: {
            if (m_bits.available() < 16)
                goto needInput;
            const uint32_t cmf = take(8);
            const uint32_t header = cmf * 256 + take(8);
            if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (header & 0x20) || header % 31 != 0) {
                log.logDataHex32("zlib_header", header);
                return fail(InflateStatus::BadZlibHeader, out, pm, log);
            }
            m_headerSeen = true;
            m_state = InflateStep::BlockHeader;
            break;
        }
        case InflateStep::BlockHeader: {
            if (m_finalBlock) {
                if (m_headerSeen) {
                    m_lengthsRead = 0;
                    m_storedAdler = 0;
                    m_state = InflateStep::AdlerTrailer;
                    break;
                }
                goto streamEnd;
            }
            if (m_bits.available() < 3)
                goto needInput;
            m_finalBlock = take(1) != 0;
            switch (take(2)) {
            case 0:
                take(m_bits.available() & 7);
                m_state = InflateStep::StoredLength;
                break;
            case 1:
                if (!ensureFixedTables()) {
                    log.logMemoryAllocFailed(2, 0);
                    return fail(InflateStatus::BadLiteralCode, out, pm, log);
                }
                m_fixedBlock = true;
                m_litTable = g_fixedLit.load(std::memory_order_acquire);
                m_distTable = g_fixedDist.load(std::memory_order_acquire);
                m_state = InflateStep::Literal;
                break;
            case 2: m_state = InflateStep::DynamicCounts; break;
            default:  // reserved block type: no code to decode with
                return fail(InflateStatus::BadLiteralCode, out, pm, log);
            }
            break;
        }
        case InflateStep::DynamicCounts: {
            if (m_bits.available() < 14)
                goto needInput;
            m_hlit = static_cast<int>(take(5)) + 257;
            m_hdist = static_cast<int>(take(5)) + 1;
            m_hclen = static_cast<int>(take(4)) + 4;
            // The lengths array holds at most 286 + 30 entries after the 19 code-length ones.
            if (m_hlit > kMaxLit || m_hdist > kMaxDist) {
                log.logDataInt("hlit", m_hlit);
                log.logDataInt("hdist", m_hdist);
                return fail(InflateStatus::BadCodeLengths, out, pm, log);
            }
            std::memset(m_codeLengths, 0, 19);
            m_lengthsRead = 0;
            m_state = InflateStep::CodeLengthCodeLengths;
            break;
        }
        case InflateStep::CodeLengthCodeLengths: {
            if (m_lengthsRead < m_hclen) {
                if (m_bits.available() < 3)
                    goto needInput;
                m_codeLengths[kClOrder[m_lengthsRead++]] = static_cast<unsigned char>(take(3));
                break;
            }
            delete m_clTable;
            m_clTable = InflateTable::build(m_codeLengths, 19, InflateTable::Shape::Complete);
            if (!m_clTable)
                return fail(InflateStatus::BadCodeLengths, out, pm, log);
            m_lengthsRead = 0;
            m_state = InflateStep::CodeLengths;
            break;
        }
        case InflateStep::CodeLengths: {
            const int total = m_hlit + m_hdist;
            if (m_lengthsRead >= total) {
                releaseBlockTables();
                // Without a code for end-of-block the block could never end.
                if (m_codeLengths[19 + 256] == 0)
                    return fail(InflateStatus::BadLiteralCode, out, pm, log);
                bool oom = false;
                m_litTable = InflateTable::buildPacked(m_codeLengths + 19, static_cast<uint32_t>(m_hlit),
                                                       InflateTable::Shape::CompleteOrOne,
                                                       InflateTable::kLiteralRootBits, false, oom);
                if (!m_litTable && !oom)
                    return fail(InflateStatus::BadLiteralCode, out, pm, log);
                if (m_litTable)
                    m_distTable = InflateTable::buildPacked(m_codeLengths + 19 + m_hlit,
                                                            static_cast<uint32_t>(m_hdist),
                                                            InflateTable::Shape::CompleteOrOne,
                                                            InflateTable::kRootBits, true, oom);
                if (!m_distTable && !oom)
                    return fail(InflateStatus::BadDistanceCode, out, pm, log);
                if (oom) {
                    log.logMemoryAllocFailed(3, static_cast<int>(sizeof(uint32_t) << InflateTable::kLiteralRootBits));
                    return fail(InflateStatus::BadLiteralCode, out, pm, log);
                }
                delete m_clTable;
                m_clTable = nullptr;
                m_state = InflateStep::Literal;
                break;
            }
            int sym = 0, used = 0;
            const DecodeResult r = decodeSymbol(m_clTable, bits32(), count32(), sym, used);
            if (r == kNeedBits)
                goto needInput;
            if (r == kNoCode)
                return fail(InflateStatus::BadCodeLengths, out, pm, log);
            take(used);
            if (sym < 16) {
                m_codeLengths[19 + m_lengthsRead++] = static_cast<unsigned char>(sym);
                break;
            }
            if (sym == 16) {
                // A repeat of the previous length needs a previous length.
                if (m_lengthsRead == 0)
                    return fail(InflateStatus::BadCodeLengths, out, pm, log);
                m_repeatValue = m_codeLengths[19 + m_lengthsRead - 1];
                m_repeatBits = 2;
                m_repeatBase = 3;
            } else {
                m_repeatValue = 0;
                m_repeatBits = sym == 17 ? 3 : 7;
                m_repeatBase = sym == 17 ? 3 : 11;
            }
            m_state = InflateStep::LengthRepeat;
            break;
        }
        case InflateStep::LengthRepeat: {
            if (m_bits.available() < m_repeatBits)
                goto needInput;
            const int count = m_repeatBase + static_cast<int>(take(m_repeatBits));
            // Lengths are counted over both codes together; a repeat may not run past them.
            if (count > m_hlit + m_hdist - m_lengthsRead)
                return fail(InflateStatus::BadCodeLengths, out, pm, log);
            std::memset(m_codeLengths + 19 + m_lengthsRead, m_repeatValue, static_cast<size_t>(count));
            m_lengthsRead += count;
            m_state = InflateStep::CodeLengths;
            break;
        }
        case InflateStep::Literal: {
            if (m_bits.pieceRemaining() >= 8) {
                const InflateStatus err = decodeFast(out, pm, log);
                if (err != InflateStatus::Ok)
                    return fail(err, out, pm, log);
                break;
            }
            uint32_t e = 0;
            const DecodeResult r = decodePacked(m_litTable, bits32(), count32(), e);
            if (r == kNeedBits)
                goto needInput;
            if (r == kNoCode)
                return fail(InflateStatus::BadLiteralCode, out, pm, log);
            take(static_cast<int>(packedCodeBits(e)));
            const uint32_t kind = packedKind(e);
            if (kind == kPkLiteral) {
                if (!put(static_cast<unsigned char>(e >> 16)))
                    return fail(InflateStatus::LiteralWriteFailed, out, pm, log);
            } else if (kind == kPkEnd) {
                releaseBlockTables();
                m_state = InflateStep::BlockHeader;
            } else if (kind == kPkCode) {
                m_entry = e;
                m_state = InflateStep::LengthExtra;
            }
            break;
        }
        case InflateStep::LengthExtra: {
            const int extra = static_cast<int>((m_entry >> 8) & 15);
            if (m_bits.available() < extra)
                goto needInput;
            m_pendingLength = static_cast<int>((m_entry >> 16) + take(extra));
            m_state = InflateStep::DistanceCode;
            break;
        }
        case InflateStep::DistanceCode: {
            uint32_t e = 0;
            const DecodeResult r = decodePacked(m_distTable, bits32(), count32(), e);
            if (r == kNeedBits)
                goto needInput;
            if (r == kNoCode)
                return fail(InflateStatus::BadDistanceCode, out, pm, log);
            take(static_cast<int>(packedCodeBits(e)));
            m_entry = e;
            m_state = InflateStep::DistanceExtra;
            break;
        }
        case InflateStep::DistanceExtra: {
            const int extra = static_cast<int>((m_entry >> 8) & 15);
            if (m_bits.available() < extra)
                goto needInput;
            const uint32_t dist = (m_entry >> 16) + take(extra);
            // A distance may only reach bytes that were really written.
            if (dist > m_writePos - m_lowest + m_histLen) {
                log.logDataUint32("distance", dist);
                return fail(InflateStatus::BadDistanceCode, out, pm, log);
            }
            // A piece handed over may move writing between the lent space and the window, so
            // the source is found afresh for every byte.
            for (int i = 0; i < m_pendingLength; ++i) {
                const uint32_t reach = m_writePos - m_lowest;
                const unsigned char b =
                    dist <= reach ? m_out[m_writePos - dist] : m_window[m_histEnd - (dist - reach)];
                if (!put(b))
                    return fail(InflateStatus::MatchWriteFailed, out, pm, log);
            }
            m_pendingLength = 0;
            m_state = InflateStep::Literal;
            break;
        }
        case InflateStep::StoredLength:
            if (m_bits.available() < 16)
                goto needInput;
            m_storedLength = static_cast<int>(take(16));
            m_state = InflateStep::StoredComplement;
            break;
        case InflateStep::StoredComplement: {
            if (m_bits.available() < 16)
                goto needInput;
            const uint32_t nlen = take(16);
            if (nlen != (~static_cast<uint32_t>(m_storedLength) & 0xffff))
                return fail(InflateStatus::StoredLengthMismatch, out, pm, log);
            m_state = m_storedLength == 0 ? InflateStep::BlockHeader : InflateStep::StoredBytes;
            break;
        }
        case InflateStep::StoredBytes: {
            // The bit buffer is byte-aligned here: its whole bytes come first, then the input.
            if (m_bits.available() >= 8) {
                if (!put(static_cast<unsigned char>(take(8))))
                    return fail(InflateStatus::StoredWriteFailed, out, pm, log);
                --m_storedLength;
            } else if (m_bits.pieceRemaining() > 0) {
                uint32_t k = static_cast<uint32_t>(
                    std::min<size_t>(m_bits.pieceRemaining(), static_cast<uint32_t>(m_storedLength)));
                k = std::min(k, m_pieceEnd - m_writePos);
                (void)m_bits.copyBytes(m_out + m_writePos, k);  // k fits both the input and the piece
                m_storedLength -= static_cast<int>(k);
                m_writePos += k;
                if (m_writePos == m_pieceEnd && !finishPiece(out, pm, log))
                    return fail(InflateStatus::StoredWriteFailed, out, pm, log);
            } else {
                goto needInput;
            }
            if (m_storedLength == 0)
                m_state = InflateStep::BlockHeader;
            break;
        }
        case InflateStep::AdlerTrailer:
            take(m_bits.available() & 7);
            if (m_bits.available() < 8)
                goto needInput;
            m_storedAdler = (m_storedAdler << 8) | take(8);
            if (++m_lengthsRead == 4)
                goto streamEnd;
            break;
        default:
            log.logDataInt("state", static_cast<int>(m_state));
            return fail(InflateStatus::BadLiteralCode, out, pm, log);
        }
    }

streamEnd:
    m_done = true;
    unusedIn = static_cast<uint32_t>(m_bits.unusedBytes());
    m_bits.reset();
    releaseBlockTables();
    // fall through to the final flush
needInput:
    const bool flushed = flushWindow(out, pm, log);
    // The sink may differ on the next call: its lent space is not kept.
    leaveLent();
    if (!flushed) {
        // Reporting success here would hide output that never arrived.
        log.logError("Failed to flush to output.");
        return false;
    }
    return true;
}

// ---- Drivers ----

bool inflateSource(InflateState &state, _ovDataSource &src, uint32_t chunkSize, _ovOutput &out, _ovIoParams &params,
                   uint32_t timeoutMs, LogBase &log)
{
    LogContextExitor ctx(log, "inflateSource");
    if (chunkSize == 0)
        chunkSize = 32768;
    chunkSize = std::clamp<uint32_t>(chunkSize, 256, 262144);
    unsigned char *chunk = nullptr;
    for (int attempt = 0; attempt < 3 && !chunk; ++attempt) {
        chunk = new (std::nothrow) unsigned char[chunkSize];
        if (!chunk)
            chunkSize /= 2;
    }
    if (!chunk)
        return false;

    ProgressMonitor *pm = params.getProgressMonitor();
    out.beginPerfChunk(pm, log);
    bool ok = true;
    for (;;) {
        if (pm && pm->abortCheck(log))
            break;
        uint32_t numRead = 0;
        bool eos = false;
        if (!src.readSource(chunk, chunkSize, numRead, eos, params, timeoutMs, log)) {
            log.logError("Data source read failed.");
            ok = false;
            break;
        }
        if (numRead == 0)
            break;
        uint32_t unused = 0;
        if (!state.inflateBlock(chunk, numRead, unused, out, pm, log)) {
            log.logError("inflateBlock failed.");
            ok = false;
            break;
        }
        if (state.done()) {
            if (unused > 0)
                src.seekRelative(-static_cast<int64_t>(unused), log);
            break;
        }
        if (pm && pm->abortCheck(log))
            break;
        if (eos || src.endOfStream())
            break;
    }
    out.endPerfChunk(pm, log);
    delete[] chunk;
    return ok;
}

bool inflateFromSource(bool zlib, _ovDataSource &src, _ovOutput &out, _ovIoParams &params, uint32_t timeoutMs,
                       LogBase &log)
{
    LogContextExitor ctx(log, "inflateFromSource");
    InflateState state;
    state.setState(zlib ? InflateStep::ZlibHeader : InflateStep::BlockHeader);
    if (zlib) {
        out.m_computeAdler = true;
        out.m_adler = 1;
    }
    if (!inflateSource(state, src, 32768, out, params, timeoutMs, log)) {
        log.logError("Inflate from source failed.");
        return false;
    }
    // A stream cut before its trailer has no stored value to match, whatever the sum is.
    if (zlib && (!state.done() || out.m_adler != state.storedAdler())) {
        log.logError("Computed and received Adler checksums do NOT match.");
        return false;
    }
    return true;
}
