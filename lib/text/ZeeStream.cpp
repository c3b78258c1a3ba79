// Deflate compressor: a 64 KB sliding window with 4-byte hash chains beside a table of the
// latest positions of each 3-byte prefix, the fast (greedy) and
// the lazy match methods, stored blocks for level 0, and per-block choice between stored,
// fixed and dynamic Huffman codes. Each block is built whole in the pending block and then
// copied out as room allows, so compression resumes exactly where the output filled.
#include "text/ZeeStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "foundation/Adler32.h"
#include "foundation/ByteOrder.h"
#include "foundation/LogBase.h"

namespace {

constexpr uint32_t kWSize = 32768;
constexpr uint32_t kWMask = kWSize - 1;
constexpr uint32_t kWindowBytes = 2 * kWSize + 2;
// The match compare reads 8 bytes at a time and may look a few bytes past the window.
constexpr uint32_t kWindowPad = 16;
// Chains link positions by their first four bytes: a three-byte key fills them with candidates
// that share only three bytes, the commonest case in long chains, and each costs a probe.
// Three-byte matches, worth taking only when near, come from a table holding the two latest
// positions of each bucket of three-byte prefixes (two, so that a colliding prefix does not hide
// a near match).
constexpr uint32_t kHashBits = 16;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kHash3Bits = 15;
constexpr uint32_t kHash3Size = 1u << kHash3Bits;
constexpr uint32_t kHashMultiplier = 0x9E3779B1u;  // spreads the key's bytes over the top bits
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr uint32_t kMaxDist = kWSize - kMinLookahead;
constexpr uint32_t kTooFar = 4096;
constexpr uint32_t kLitBufSize = 8192;
constexpr uint32_t kSkipAfter = 256;
constexpr uint32_t kSkipStep = 32;
constexpr uint32_t kSkipMax = 32;
constexpr uint32_t kMaxStoredBlock = 65535;
// A block is emitted whole while the pending block is empty. Its size is at most that of the
// fixed-code form: 16,383 symbols of at most 32 bits (lengths 9+5, distances 5+13) plus the
// header and end code, under 65,536 bytes; a stored level-0 block is at most 65,535 + 5.
// The slack covers the empty stored block of a full flush and the bits left from earlier.
constexpr uint32_t kPendingSize = 65536 + 1024;

constexpr int kLitCodes = 286;
constexpr int kDistCodes = 30;
constexpr int kClCodes = 19;
constexpr int kEndBlock = 256;
constexpr int kMaxBits = 15;
constexpr int kMaxClBits = 7;

const unsigned char kClOrder[kClCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const unsigned char kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned char kDistExtra[kDistCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint16_t kDistBase[kDistCodes] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

enum class Method { Stored, Fast, Lazy };
enum class Flush { None, Full, Finish };
enum class BlockState { NeedMore, BlockDone, FinishStarted, FinishDone };

struct LevelParams {
    uint16_t good, lazy, nice, chain;
    Method method;
};
const LevelParams kLevels[10] = {
    {0, 0, 0, 0, Method::Stored},       {4, 4, 8, 4, Method::Fast},      {4, 5, 16, 8, Method::Fast},
    {4, 6, 32, 32, Method::Fast},       {4, 4, 16, 16, Method::Lazy},    {8, 16, 32, 32, Method::Lazy},
    {8, 16, 128, 64, Method::Lazy},    {8, 32, 128, 256, Method::Lazy}, {32, 128, 258, 1024, Method::Lazy},
    {32, 258, 258, 2048, Method::Lazy},
};

// Code tables shared by every stream; built at start-up, read-only afterwards.
struct StaticTables {
    unsigned char lengthCode[256];  // match length - 3 -> length code 0..28
    unsigned char distCode[512];  // distance - 1 (< 256), else 256 + ((distance - 1) >> 7)
    uint16_t fixedLitCode[288];
    unsigned char fixedLitLen[288];
    uint16_t fixedDistCode[kDistCodes];
    unsigned char fixedDistLen[kDistCodes];
    StaticTables();
};

uint32_t reverseBits(uint32_t code, int len)
{
    uint32_t r = 0;
    for (int i = 0; i < len; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// Canonical codes (bit-reversed, as deflate sends them least significant bit first).
void makeCodes(const unsigned char *lens, int n, uint16_t *codes)
{
    uint16_t count[kMaxBits + 1] = {};
    for (int i = 0; i < n; ++i)
        count[lens[i]]++;
    count[0] = 0;
    uint32_t next[kMaxBits + 1] = {};
    uint32_t code = 0;
    for (int b = 1; b <= kMaxBits; ++b) {
        code = (code + count[b - 1]) << 1;
        next[b] = code;
    }
    for (int i = 0; i < n; ++i)
        codes[i] = lens[i] ? static_cast<uint16_t>(reverseBits(next[lens[i]]++, lens[i])) : 0;
}

StaticTables::StaticTables()
{
    for (int c = 0; c < 28; ++c)
        for (uint32_t l = kLenBase[c]; l < kLenBase[c] + (1u << kLenExtra[c]); ++l)
            lengthCode[l - 3] = c;
    lengthCode[255] = 28;  // 258 has its own code; 227+31 would otherwise claim it
    for (int c = 0; c < kDistCodes; ++c)
        for (uint32_t d = kDistBase[c]; d < kDistBase[c] + (1u << kDistExtra[c]); ++d) {
            if (d - 1 < 256)
                distCode[d - 1] = c;
            else
                distCode[256 + ((d - 1) >> 7)] = c;
        }
    for (int i = 0; i < 288; ++i)
        fixedLitLen[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    makeCodes(fixedLitLen, 288, fixedLitCode);
    for (int i = 0; i < kDistCodes; ++i)
        fixedDistLen[i] = 5;
    makeCodes(fixedDistLen, kDistCodes, fixedDistCode);
}

const StaticTables kTables;

inline uint32_t distCodeOf(uint32_t dist)
{
    return dist <= 256 ? kTables.distCode[dist - 1] : kTables.distCode[256 + ((dist - 1) >> 7)];
}

// Optimal code lengths for the frequencies, at most `limit` bits. When the Huffman tree is too
// deep the frequencies are halved (kept above 0) and the tree is built again; all-equal
// frequencies give a balanced tree, so this ends. Fewer than two used symbols still get two
// codes of one bit, as a one-code tree is not decodable by every reader.
void buildLengths(const uint32_t *freqIn, int n, int limit, unsigned char *lens)
{
    int syms[kLitCodes];
    uint32_t freq[kLitCodes];
    int used = 0;
    for (int i = 0; i < n; ++i) {
        lens[i] = 0;
        freq[i] = freqIn[i];
        if (freqIn[i])
            syms[used++] = i;
    }
    if (used < 2) {
        const int a = used ? syms[0] : 0;
        lens[a] = 1;
        lens[a == 0 ? 1 : 0] = 1;
        return;
    }
    uint32_t weight[2 * kLitCodes];
    int parent[2 * kLitCodes];
    unsigned char depth[2 * kLitCodes];
    for (;;) {
        std::sort(syms, syms + used, [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
        // Leaves are nodes 0..used-1 in sorted order; inner nodes follow in creation order,
        // which is also increasing weight, so two queues give the two lightest at each step.
        for (int i = 0; i < used; ++i)
            weight[i] = freq[syms[i]];
        int leaf = 0, inner = used, next = used;
        auto take = [&]() {
            if (leaf < used && (inner >= next || weight[leaf] <= weight[inner]))
                return leaf++;
            return inner++;
        };
        while (next < 2 * used - 1) {
            const int a = take();
            const int b = take();
            weight[next] = weight[a] + weight[b];
            parent[a] = parent[b] = next;
            ++next;
        }
        const int root = 2 * used - 2;
        depth[root] = 0;
        int maxDepth = 0;
        for (int i = root - 1; i >= 0; --i) {
            depth[i] = static_cast<unsigned char>(depth[parent[i]] + 1);
            if (i < used)
                maxDepth = std::max<int>(maxDepth, depth[i]);
        }
        if (maxDepth <= limit) {
            for (int i = 0; i < used; ++i)
                lens[syms[i]] = depth[i];
            return;
        }
        for (int i = 0; i < used; ++i)
            freq[syms[i]] = (freq[syms[i]] + 1) / 2;
    }
}

}  // namespace

class ZeeDeflateState {
public:
    ZeeDeflateState() = default;
    virtual ~ZeeDeflateState()
    {
        delete[] m_window;
        delete[] m_head;
        delete[] m_head3;
        delete[] m_prev;
        delete[] m_pending;
        delete[] m_syms;
    }
    ZeeDeflateState(const ZeeDeflateState &) = delete;
    ZeeDeflateState &operator=(const ZeeDeflateState &) = delete;

    bool allocate()
    {
        m_window = new (std::nothrow) unsigned char[kWindowBytes + kWindowPad]();
        m_head = new (std::nothrow) uint16_t[kHashSize]();
        m_head3 = new (std::nothrow) uint16_t[2 * kHash3Size]();
        m_prev = new (std::nothrow) uint16_t[kWSize]();
        m_pending = new (std::nothrow) unsigned char[kPendingSize];
        m_syms = new (std::nothrow) uint32_t[kLitBufSize];
        return m_window && m_head && m_head3 && m_prev && m_pending && m_syms;
    }

    void setLevel(int level)
    {
        const LevelParams &p = kLevels[level];
        m_good = p.good;
        m_lazy = p.lazy;
        m_nice = p.nice;
        m_chain = p.chain;
        m_method = p.method;
    }

    BlockState compress(ZeeStream &strm, Flush flush)
    {
        m_strm = &strm;
        switch (m_method) {
        case Method::Stored: return compressStored(flush);
        case Method::Fast: return compressFast(flush);
        default: return compressLazy(flush);
        }
    }

    uint32_t pendingBytes() const { return m_pendingLen - m_pendingOut; }

    void flushPending(ZeeStream &strm)
    {
        uint32_t n = std::min(pendingBytes(), strm.m_availOut);
        if (n == 0)
            return;
        std::memcpy(strm.m_nextOut, m_pending + m_pendingOut, n);
        strm.m_nextOut += n;
        strm.m_availOut -= n;
        strm.m_totalOut += n;
        m_pendingOut += n;
        if (m_pendingOut == m_pendingLen)
            m_pendingOut = m_pendingLen = 0;
    }

    // The end of a full flush: an empty stored block, and no match may reach back past it.
    void endFullFlush()
    {
        putBits(0, 3);
        alignBits();
        putByte(0);
        putByte(0);
        putByte(0xFF);
        putByte(0xFF);
        std::memset(m_head, 0, kHashSize * sizeof(uint16_t));
        std::memset(m_head3, 0, 2 * kHash3Size * sizeof(uint16_t));
        if (m_lookahead == 0) {
            m_strstart = 0;
            m_blockStart = 0;
        }
    }

    Method m_method = Method::Lazy;
    // Set while a full flush has begun and its empty stored block is not yet written.
    bool m_flushOwed = false;
    uint32_t m_lookahead = 0;

private:
    // ---- input into the window --------------------------------------------------------
    uint32_t readInput(unsigned char *dst, uint32_t room)
    {
        ZeeStream &s = *m_strm;
        const uint32_t n = std::min(room, s.m_availIn);
        if (n == 0)
            return 0;
        std::memcpy(dst, s.m_nextIn, n);
        if (s.m_zlib)
            s.m_adler = adler32Update(s.m_adler, dst, n);
        s.m_nextIn += n;
        s.m_availIn -= n;
        s.m_totalIn += n;
        return n;
    }

    void slideHash()
    {
        for (uint32_t i = 0; i < kHashSize; ++i)
            m_head[i] = m_head[i] >= kWSize ? m_head[i] - kWSize : 0;
        for (uint32_t i = 0; i < 2 * kHash3Size; ++i)
            m_head3[i] = m_head3[i] >= kWSize ? m_head3[i] - kWSize : 0;
        for (uint32_t i = 0; i < kWSize; ++i)
            m_prev[i] = m_prev[i] >= kWSize ? m_prev[i] - kWSize : 0;
    }

    void fillWindow()
    {
        do {
            uint32_t more = 2 * kWSize - m_lookahead - m_strstart;
            if (m_strstart >= kWSize + kMaxDist) {
                // Data lies in [0, strstart + lookahead); its upper part moves down one half.
                std::memcpy(m_window, m_window + kWSize, kWSize - more);
                m_matchStart -= kWSize;
                m_strstart -= kWSize;
                m_blockStart -= kWSize;
                slideHash();
                more += kWSize;
            }
            if (m_strm->m_availIn == 0)
                break;
            m_lookahead += readInput(m_window + m_strstart + m_lookahead, more);
        } while (m_lookahead < kMinLookahead && m_strm->m_availIn != 0);
    }

    // ---- matching -----------------------------------------------------------------------
    // Links pos into its chain; returns the previous head of that chain (0: none). The fourth
    // byte may lie past the lookahead (inside the window's padding): a chain entry only proposes
    // a candidate, which the comparison then measures.
    uint32_t insertChain(uint32_t pos)
    {
        const uint32_t h = (load32le(m_window + pos) * kHashMultiplier) >> (32 - kHashBits);
        const uint32_t head = m_head[h];
        m_prev[pos & kWMask] = static_cast<uint16_t>(head);
        m_head[h] = static_cast<uint16_t>(pos);
        return head;
    }

    // insertChain, and records pos as the latest position of its three-byte prefix's bucket; near3
    // gets the bucket's two positions before it, the later in the low 16 bits (0: none). For the
    // lazy method, the only one that looks for near matches.
    uint32_t insert(uint32_t pos, uint32_t &near3)
    {
        const uint32_t h3 = ((load32le(m_window + pos) << 8) * kHashMultiplier) >> (32 - kHash3Bits);
        uint16_t *slot = m_head3 + 2 * h3;
        near3 = slot[0] | (uint32_t(slot[1]) << 16);
        slot[1] = slot[0];
        slot[0] = static_cast<uint16_t>(pos);
        return insertChain(pos);
    }

    // A three-byte match at a position of near3 when the chain gave nothing better than best (or
    // only a three-byte one too far back to be worth it) and that position lies within kTooFar.
    uint32_t nearMatch3(uint32_t near3, uint32_t best)
    {
        if (best > kMinMatch || (best == kMinMatch && m_strstart - m_matchStart <= kTooFar))
            return best;
        if (m_lookahead < kMinMatch)
            return best;
        for (int k = 0; k < 2; ++k, near3 >>= 16) {
            const uint32_t c = near3 & 0xffff;
            if (c == 0 || m_strstart - c > kTooFar)
                return best;
            const unsigned char *a = m_window + m_strstart, *b = m_window + c;
            if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) {
                m_matchStart = c;
                return kMinMatch;
            }
        }
        return best;
    }

    static uint32_t matchLength(const unsigned char *a, const unsigned char *b)
    {
        uint32_t len = 0;
        while (len < kMaxMatch) {
            uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            const uint64_t d = x ^ y;
            if (d) {
                if constexpr (std::endian::native == std::endian::little)
                    len += std::countr_zero(d) >> 3;
                else
                    len += std::countl_zero(d) >> 3;
                break;
            }
            len += 8;
        }
        return std::min(len, kMaxMatch);
    }

    static uint16_t load16(const unsigned char *p)
    {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }

    // Longest match at strstart along the chain from cur that beats best; sets m_matchStart.
    // A candidate is compared in full only when its first two bytes and the two bytes around
    // the current best length agree.
    uint32_t longestMatch(uint32_t cur, uint32_t best)
    {
        uint32_t chain = m_chain;
        if (best >= m_good)
            chain >>= 2;
        const uint32_t nice = std::min<uint32_t>(m_nice, m_lookahead);
        const uint32_t limit = m_strstart > kMaxDist ? m_strstart - kMaxDist : 0;
        const unsigned char *scan = m_window + m_strstart;
        const uint16_t scanStart = load16(scan);
        uint16_t scanEnd = load16(scan + best - 1);
        do {
            const unsigned char *m = m_window + cur;
            if (load16(m + best - 1) != scanEnd || load16(m) != scanStart)
                continue;
            const uint32_t len = matchLength(scan, m);
            if (len > best) {
                m_matchStart = cur;
                best = len;
                if (len >= nice)
                    break;
                scanEnd = load16(scan + best - 1);
            }
        } while ((cur = m_prev[cur & kWMask]) > limit && --chain != 0);
        return std::min(best, m_lookahead);
    }

    // ---- symbols ------------------------------------------------------------------------
    // In a long run without matches (data that does not compress) positions are passed over
    // without a search: one more for every kSkipStep literals past kSkipAfter, at most
    // kSkipMax. They go out as literals and are still linked into the chains, so that a
    // compressible stretch after them finds its matches at once. Keeps the lookahead and the
    // symbol buffer's room; true when the buffer is full.
    bool skipLiterals(bool near3Too)
    {
        if (m_litRun < kSkipAfter || m_lookahead <= kMinLookahead)
            return false;
        uint32_t n = std::min((m_litRun - kSkipAfter) / kSkipStep, kSkipMax);
        n = std::min(n, m_lookahead - kMinLookahead);
        n = std::min(n, kLitBufSize - 1 - m_symCount);
        uint32_t unused;
        for (uint32_t i = 0; i < n; ++i) {
            const unsigned char c = m_window[m_strstart + i];
            m_syms[m_symCount + i] = c;
            m_litFreq[c]++;
            if (near3Too)
                insert(m_strstart + i, unused);
            else
                insertChain(m_strstart + i);
        }
        m_symCount += n;
        m_litRun += n;
        m_strstart += n;
        m_lookahead -= n;
        return m_symCount == kLitBufSize - 1;
    }

    bool tallyLit(unsigned char c)
    {
        ++m_litRun;
        m_syms[m_symCount++] = c;
        m_litFreq[c]++;
        return m_symCount == kLitBufSize - 1;
    }

    bool tallyMatch(uint32_t dist, uint32_t len)
    {
        m_syms[m_symCount++] = (dist << 8) | (len - kMinMatch);
        m_litFreq[kTables.lengthCode[len - kMinMatch] + 257]++;
        m_distFreq[distCodeOf(dist)]++;
        return m_symCount == kLitBufSize - 1;
    }

    // Emits the block [blockStart, strstart) and sends what fits; true when the output filled.
    bool flushBlock(bool last)
    {
        const unsigned char *stored = m_blockStart >= 0 ? m_window + m_blockStart : nullptr;
        const uint32_t storedLen = static_cast<uint32_t>(static_cast<int64_t>(m_strstart) - m_blockStart);
        if (m_method == Method::Stored)
            emitStored(stored, storedLen, last);
        else
            emitBlock(stored, storedLen, last);
        m_blockStart = m_strstart;
        flushPending(*m_strm);
        return m_strm->m_availOut == 0;
    }

    BlockState finishOrDone(Flush flush)
    {
        if (flush == Flush::Finish) {
            return flushBlock(true) ? BlockState::FinishStarted : BlockState::FinishDone;
        }
        if (m_symCount != 0 || (m_method == Method::Stored && m_strstart > m_blockStart)) {
            if (flushBlock(false))
                return BlockState::NeedMore;
        }
        return BlockState::BlockDone;
    }

    BlockState compressStored(Flush flush)
    {
        for (;;) {
            if (m_lookahead <= 1) {
                fillWindow();
                if (m_lookahead == 0 && flush == Flush::None)
                    return BlockState::NeedMore;
                if (m_lookahead == 0)
                    break;
            }
            m_strstart += m_lookahead;
            m_lookahead = 0;
            const int64_t maxStart = m_blockStart + kMaxStoredBlock;
            if (static_cast<int64_t>(m_strstart) >= maxStart) {
                m_lookahead = static_cast<uint32_t>(m_strstart - maxStart);
                m_strstart = static_cast<uint32_t>(maxStart);
                if (flushBlock(false))
                    return BlockState::NeedMore;
            }
            // Flushed before the window slides, so a stored block always lies in the window.
            if (static_cast<int64_t>(m_strstart) - m_blockStart >= kMaxDist) {
                if (flushBlock(false))
                    return BlockState::NeedMore;
            }
        }
        return finishOrDone(flush);
    }

    BlockState compressFast(Flush flush)
    {
        for (;;) {
            if (m_lookahead < kMinLookahead) {
                fillWindow();
                if (m_lookahead < kMinLookahead && flush == Flush::None)
                    return BlockState::NeedMore;
                if (m_lookahead == 0)
                    break;
            }
            uint32_t head = 0;
            uint32_t len = 0;
            if (m_lookahead >= kMinMatch)
                head = insertChain(m_strstart);
            if (head != 0 && m_strstart - head <= kMaxDist)
                len = longestMatch(head, kMinMatch - 1);
            bool full;
            if (len >= kMinMatch) {
                m_litRun = 0;
                full = tallyMatch(m_strstart - m_matchStart, len);
                m_lookahead -= len;
                if (len <= m_lazy && m_lookahead >= kMinMatch) {
                    // Short matches: every covered position goes into the chains.
                    while (--len != 0)
                        insertChain(++m_strstart);
                    ++m_strstart;
                } else {
                    m_strstart += len;
                }
            } else {
                full = tallyLit(m_window[m_strstart]);
                --m_lookahead;
                ++m_strstart;
                if (!full)
                    full = skipLiterals(false);
            }
            if (full && flushBlock(false))
                return BlockState::NeedMore;
        }
        return finishOrDone(flush);
    }

    BlockState compressLazy(Flush flush)
    {
        for (;;) {
            if (m_lookahead < kMinLookahead) {
                fillWindow();
                if (m_lookahead < kMinLookahead && flush == Flush::None)
                    return BlockState::NeedMore;
                if (m_lookahead == 0)
                    break;
            }
            uint32_t head = 0, near3 = 0;
            if (m_lookahead >= kMinMatch)
                head = insert(m_strstart, near3);
            m_prevLength = m_matchLength;
            m_prevMatch = m_matchStart;
            m_matchLength = kMinMatch - 1;
            if (m_prevLength < m_lazy) {
                if (head != 0 && m_strstart - head <= kMaxDist)
                    m_matchLength = longestMatch(head, m_prevLength);
                m_matchLength = nearMatch3(near3, m_matchLength);
                // A three-byte match far back costs more than three literals.
                if (m_matchLength == kMinMatch && m_strstart - m_matchStart > kTooFar)
                    m_matchLength = kMinMatch - 1;
            }
            if (m_prevLength >= kMinMatch && m_matchLength <= m_prevLength) {
                // The match found one byte earlier wins: emit it and hash what it covers.
                const uint32_t maxInsert = m_strstart + m_lookahead - kMinMatch;
                m_litRun = 0;
                const bool full = tallyMatch(m_strstart - 1 - m_prevMatch, m_prevLength);
                m_lookahead -= m_prevLength - 1;
                uint32_t left = m_prevLength - 2;
                uint32_t unused;
                do {
                    if (++m_strstart <= maxInsert)
                        insert(m_strstart, unused);
                } while (--left != 0);
                m_matchAvailable = false;
                m_matchLength = kMinMatch - 1;
                ++m_strstart;
                if (full && flushBlock(false))
                    return BlockState::NeedMore;
            } else if (m_matchAvailable) {
                // The block ends before the byte still pending, so it is flushed before moving on.
                bool full = tallyLit(m_window[m_strstart - 1]);
                if (!full && m_litRun >= kSkipAfter && m_matchLength < kMinMatch) {
                    // The pending byte found no match either: it goes out now with the skipped
                    // ones, and the next position starts afresh.
                    full = tallyLit(m_window[m_strstart]);
                    ++m_strstart;
                    --m_lookahead;
                    m_matchAvailable = false;
                    if (!full)
                        full = skipLiterals(true);
                    if (full)
                        flushBlock(false);
                } else {
                    if (full)
                        flushBlock(false);
                    ++m_strstart;
                    --m_lookahead;
                }
                if (m_strm->m_availOut == 0)
                    return BlockState::NeedMore;
            } else {
                m_matchAvailable = true;
                ++m_strstart;
                --m_lookahead;
            }
        }
        if (m_matchAvailable) {
            tallyLit(m_window[m_strstart - 1]);
            m_matchAvailable = false;
        }
        m_matchLength = kMinMatch - 1;
        return finishOrDone(flush);
    }

    // ---- bit output -----------------------------------------------------------------------
    void putByte(unsigned char b) { m_pending[m_pendingLen++] = b; }

    // n <= 32; the buffer holds fewer than 32 bits between calls.
    void putBits(uint32_t value, uint32_t n)
    {
        m_bitBuf |= uint64_t(value) << m_bitCount;
        m_bitCount += n;
        if (m_bitCount >= 32) {
            store32le(m_pending + m_pendingLen, static_cast<uint32_t>(m_bitBuf));
            m_pendingLen += 4;
            m_bitBuf >>= 32;
            m_bitCount -= 32;
        }
    }

    // Sends the bits held, padded with zeros to a byte boundary.
    void alignBits()
    {
        while (m_bitCount > 0) {
            putByte(static_cast<unsigned char>(m_bitBuf));
            m_bitBuf >>= 8;
            m_bitCount = m_bitCount > 8 ? m_bitCount - 8 : 0;
        }
        m_bitBuf = 0;
    }

    void resetBlock()
    {
        std::memset(m_litFreq, 0, sizeof m_litFreq);
        std::memset(m_distFreq, 0, sizeof m_distFreq);
        m_symCount = 0;
    }

    void emitStored(const unsigned char *data, uint32_t len, bool last)
    {
        do {
            const uint32_t n = std::min(len, kMaxStoredBlock);
            len -= n;
            putBits((last && len == 0) ? 1 : 0, 3);
            alignBits();
            putByte(static_cast<unsigned char>(n));
            putByte(static_cast<unsigned char>(n >> 8));
            putByte(static_cast<unsigned char>(~n));
            putByte(static_cast<unsigned char>(~n >> 8));
            if (n)
                std::memcpy(m_pending + m_pendingLen, data, n);
            m_pendingLen += n;
            data += n;
        } while (len != 0);
        resetBlock();
        if (last)
            alignBits();
    }

    // One symbol of the code-length alphabet with its repeat bits.
    struct ClItem {
        unsigned char sym, extra;
    };

    static int encodeLengths(const unsigned char *lens, int n, ClItem *out)
    {
        int k = 0;
        for (int i = 0; i < n;) {
            const unsigned char l = lens[i];
            int run = 1;
            while (i + run < n && lens[i + run] == l)
                ++run;
            i += run;
            if (l == 0) {
                while (run >= 11) {
                    const int r = std::min(run, 138);
                    out[k++] = {18, static_cast<unsigned char>(r - 11)};
                    run -= r;
                }
                if (run >= 3) {
                    out[k++] = {17, static_cast<unsigned char>(run - 3)};
                    run = 0;
                }
            } else {
                out[k++] = {l, 0};
                --run;
                while (run >= 3) {
                    const int r = std::min(run, 6);
                    out[k++] = {16, static_cast<unsigned char>(r - 3)};
                    run -= r;
                }
            }
            while (run-- > 0)
                out[k++] = {l, 0};
        }
        return k;
    }

    // Bits of the block's symbols with the given lengths (extra bits included).
    uint64_t dataBits(const unsigned char *litLen, const unsigned char *distLen) const
    {
        uint64_t bits = 0;
        for (int i = 0; i < kLitCodes; ++i) {
            uint32_t l = litLen[i];
            if (i > 256)
                l += kLenExtra[i - 257];
            bits += uint64_t(m_litFreq[i]) * l;
        }
        for (int i = 0; i < kDistCodes; ++i)
            bits += uint64_t(m_distFreq[i]) * (distLen[i] + kDistExtra[i]);
        return bits;
    }

    void sendSymbols(const uint16_t *litCode, const unsigned char *litLen, const uint16_t *distCode,
                     const unsigned char *distLen)
    {
        for (uint32_t i = 0; i < m_symCount; ++i) {
            const uint32_t dist = m_syms[i] >> 8;
            const uint32_t lc = m_syms[i] & 0xff;
            if (dist == 0) {
                putBits(litCode[lc], litLen[lc]);
                continue;
            }
            const uint32_t code = kTables.lengthCode[lc];
            const uint32_t eb = kLenExtra[code];
            putBits(litCode[code + 257] | ((lc + 3 - kLenBase[code]) << litLen[code + 257]), litLen[code + 257] + eb);
            const uint32_t dc = distCodeOf(dist);
            putBits(distCode[dc] | ((dist - kDistBase[dc]) << distLen[dc]), distLen[dc] + kDistExtra[dc]);
        }
        putBits(litCode[kEndBlock], litLen[kEndBlock]);
    }

    void emitBlock(const unsigned char *stored, uint32_t storedLen, bool last)
    {
        m_litFreq[kEndBlock] = 1;
        unsigned char lens[kLitCodes + kDistCodes];
        unsigned char *litLen = lens;
        unsigned char *distLen = lens + kLitCodes;
        buildLengths(m_litFreq, kLitCodes, kMaxBits, litLen);
        buildLengths(m_distFreq, kDistCodes, kMaxBits, distLen);

        int hlit = kLitCodes;
        while (hlit > 257 && litLen[hlit - 1] == 0)
            --hlit;
        int hdist = kDistCodes;
        while (hdist > 1 && distLen[hdist - 1] == 0)
            --hdist;
        ClItem items[kLitCodes + kDistCodes];
        const int nLitItems = encodeLengths(litLen, hlit, items);
        const int nItems = nLitItems + encodeLengths(distLen, hdist, items + nLitItems);
        uint32_t clFreq[kClCodes] = {};
        for (int i = 0; i < nItems; ++i)
            clFreq[items[i].sym]++;
        unsigned char clLen[kClCodes];
        buildLengths(clFreq, kClCodes, kMaxClBits, clLen);
        int hclen = kClCodes;
        while (hclen > 4 && clLen[kClOrder[hclen - 1]] == 0)
            --hclen;

        uint64_t dynBits = 3 + 5 + 5 + 4 + 3 * uint64_t(hclen) + dataBits(litLen, distLen);
        for (int i = 0; i < kClCodes; ++i) {
            const uint32_t extra = i == 16 ? 2 : i == 17 ? 3 : i == 18 ? 7 : 0;
            dynBits += uint64_t(clFreq[i]) * (clLen[i] + extra);
        }
        const uint64_t fixedBits = 3 + dataBits(kTables.fixedLitLen, kTables.fixedDistLen);
        const uint64_t dynBytes = (dynBits + 7) >> 3;
        const uint64_t fixedBytes = (fixedBits + 7) >> 3;
        const uint64_t bestBytes = std::min(dynBytes, fixedBytes);

        if (stored && uint64_t(storedLen) + 4 <= bestBytes) {
            emitStored(stored, storedLen, last);
            return;
        }
        if (fixedBytes <= dynBytes) {
            putBits(2 | (last ? 1 : 0), 3);
            sendSymbols(kTables.fixedLitCode, kTables.fixedLitLen, kTables.fixedDistCode, kTables.fixedDistLen);
        } else {
            putBits(4 | (last ? 1 : 0), 3);
            putBits(hlit - 257, 5);
            putBits(hdist - 1, 5);
            putBits(hclen - 4, 4);
            for (int i = 0; i < hclen; ++i)
                putBits(clLen[kClOrder[i]], 3);
            uint16_t clCode[kClCodes];
            makeCodes(clLen, kClCodes, clCode);
            for (int i = 0; i < nItems; ++i) {
                const ClItem &it = items[i];
                const uint32_t eb = it.sym == 16 ? 2 : it.sym == 17 ? 3 : it.sym == 18 ? 7 : 0;
                putBits(clCode[it.sym] | (uint32_t(it.extra) << clLen[it.sym]), clLen[it.sym] + eb);
            }
            uint16_t litCode[kLitCodes];
            uint16_t distCode[kDistCodes];
            makeCodes(litLen, kLitCodes, litCode);
            makeCodes(distLen, kDistCodes, distCode);
            sendSymbols(litCode, litLen, distCode, distLen);
        }
        resetBlock();
        if (last)
            alignBits();
    }

    ZeeStream *m_strm = nullptr;
    unsigned char *m_window = nullptr;
    uint16_t *m_head = nullptr;
    uint16_t *m_head3 = nullptr;
    uint16_t *m_prev = nullptr;
    unsigned char *m_pending = nullptr;
    uint32_t m_pendingLen = 0;
    uint32_t m_pendingOut = 0;
    // Per symbol: a literal byte, or the match length - 3 with the distance above bit 8.
    uint32_t *m_syms = nullptr;
    uint32_t m_symCount = 0;
    uint32_t m_litFreq[kLitCodes] = {};
    uint32_t m_distFreq[kDistCodes] = {};
    uint64_t m_bitBuf = 0;
    uint32_t m_bitCount = 0;

    uint32_t m_good = 8, m_lazy = 16, m_nice = 128, m_chain = 128;
    uint32_t m_strstart = 0;
    int64_t m_blockStart = 0;  // negative once the block's start slid out of the window
    uint32_t m_matchStart = 0;
    uint32_t m_matchLength = kMinMatch - 1;
    uint32_t m_prevLength = kMinMatch - 1;
    uint32_t m_prevMatch = 0;
    bool m_matchAvailable = false;
    uint32_t m_litRun = 0;  // literals since the last match
};

ZeeStream::ZeeStream()
    : m_status(static_cast<int>(ZeeStatus::Busy)), m_state(nullptr), m_zlib(false), m_adler(1), m_nextIn(nullptr),
      m_availIn(0), m_totalIn(0), m_nextOut(nullptr), m_availOut(0), m_totalOut(0), m_finishAsked(false)
{
}

ZeeStream::~ZeeStream() { delete m_state; }

bool ZeeStream::init(int level, bool zlib)
{
    delete m_state;
    m_state = nullptr;
    if (level < 0 || level > 9)
        level = 6;
    ZeeDeflateState *s = new (std::nothrow) ZeeDeflateState;
    if (!s)
        return false;
    if (!s->allocate()) {
        delete s;
        return false;
    }
    s->setLevel(level);
    m_state = s;
    m_zlib = zlib;
    m_adler = 1;
    m_status = static_cast<int>(ZeeStatus::Busy);
    m_finishAsked = false;
    return true;
}

bool ZeeStream::hasPendingOutput() const { return m_state && m_state->pendingBytes() != 0; }

bool ZeeStream::deflate(bool finish, bool &finished)
{
    finished = false;
    if (!m_state || !m_nextOut || m_availOut == 0)
        return false;
    if (m_availIn != 0 && !m_nextIn)
        return false;
    const bool ended = m_status == static_cast<int>(ZeeStatus::Finished);
    if (ended && (!finish || m_availIn != 0))
        return false;
    ZeeDeflateState &s = *m_state;
    if (s.pendingBytes() == 0 && m_availIn == 0 && !finish && !m_finishAsked)
        return false;
    if (finish)
        m_finishAsked = true;

    if (s.pendingBytes() != 0) {
        s.flushPending(*this);
        if (m_availOut == 0)
            return true;
    }
    if (m_availIn != 0 || s.m_lookahead != 0 || (finish && !ended)) {
        const BlockState bs = s.compress(*this, finish ? Flush::Finish : Flush::None);
        if (bs == BlockState::FinishStarted || bs == BlockState::FinishDone)
            m_status = static_cast<int>(ZeeStatus::Finished);
        if (bs == BlockState::NeedMore || bs == BlockState::FinishStarted)
            return true;
    }
    if (finish && m_status == static_cast<int>(ZeeStatus::Finished) && s.pendingBytes() == 0)
        finished = true;
    return true;
}

bool ZeeStream::deflateFullFlush(bool storedOnly, LogBase &log)
{
    if (m_status == static_cast<int>(ZeeStatus::Finished)) {
        log.logError("Zlib compression stream error (2).");
        return false;
    }
    if (!m_state || !m_nextOut || m_availOut == 0)
        return false;
    if (m_availIn != 0 && !m_nextIn)
        return false;
    ZeeDeflateState &s = *m_state;
    if (s.pendingBytes() != 0) {
        s.flushPending(*this);
        if (m_availOut == 0)
            return true;
    }
    if (!s.m_flushOwed) {
        if (m_availIn == 0)
            return true;
        s.m_method = (storedOnly || m_availIn < 64) ? Method::Stored : Method::Fast;
        s.m_flushOwed = true;
    }
    if (s.compress(*this, Flush::Full) == BlockState::NeedMore)
        return true;
    s.endFullFlush();
    s.m_flushOwed = false;
    s.flushPending(*this);
    return true;
}
