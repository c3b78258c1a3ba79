// The bzip2 stream decoder on raw memory. Every input bit comes through MsbBitReader, which
// never reads outside the input: past its end it supplies zero bits and counts them, and the
// decoder turns any such overrun into Truncated. Every index taken from the stream is
// checked against its table before use.
#include "text/OrvaneBzip2Decoder.h"

#include "foundation/BitReader.h"
#include "foundation/ByteOrder.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kMaxGroups = 6;
constexpr int kMaxAlpha = 258;
constexpr int kMaxCodeLen = 20;
constexpr int kMaxSelectors = 18002;
constexpr int kGroupSize = 50;
constexpr int kFastBits = 10;
constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;

// Randomised blocks flip the low bit of the byte at the positions these gaps lead to.
constexpr uint16_t kRandNums[] = {
    619, 720, 127, 481, 931, 816, 813, 233, 566, 247, 985, 724, 205, 454, 863, 491, 741, 242, 949, 214, 733, 859, 335,
    708, 621, 574, 73,  654, 730, 472, 419, 436, 278, 496, 867, 210, 399, 680, 480, 51,  878, 465, 811, 169, 869, 675,
    611, 697, 867, 561, 862, 687, 507, 283, 482, 129, 807, 591, 733, 623, 150, 238, 59,  379, 684, 877, 625, 169, 643,
    105, 170, 607, 520, 932, 727, 476, 693, 425, 174, 647, 73,  122, 335, 530, 442, 853, 695, 249, 445, 515, 909, 545,
    703, 919, 874, 474, 882, 500, 594, 612, 641, 801, 220, 162, 819, 984, 589, 513, 495, 799, 161, 604, 958, 533, 221,
    400, 386, 867, 600, 782, 382, 596, 414, 171, 516, 375, 682, 485, 911, 276, 98,  553, 163, 354, 666, 933, 424, 341,
    533, 870, 227, 730, 475, 186, 263, 647, 537, 686, 600, 224, 469, 68,  770, 919, 190, 373, 294, 822, 808, 206, 184,
    943, 795, 384, 383, 461, 404, 758, 839, 887, 715, 67,  618, 276, 204, 918, 873, 777, 604, 560, 951, 160, 578, 722,
    79,  804, 96,  409, 713, 940, 652, 934, 970, 447, 318, 353, 859, 672, 112, 785, 645, 863, 803, 350, 139, 93,  354,
    99,  820, 908, 609, 772, 154, 274, 580, 184, 79,  626, 630, 742, 653, 282, 762, 623, 680, 81,  927, 626, 789, 125,
    411, 521, 938, 300, 821, 78,  343, 175, 128, 250, 170, 774, 972, 275, 999, 639, 495, 78,  352, 126, 857, 956, 358,
    619, 580, 124, 737, 594, 701, 612, 669, 112, 134, 694, 363, 992, 809, 743, 168, 974, 944, 375, 748, 52,  600, 747,
    642, 182, 862, 81,  344, 805, 988, 739, 511, 655, 814, 334, 249, 515, 897, 955, 664, 981, 649, 113, 974, 459, 893,
    228, 433, 837, 553, 268, 926, 240, 102, 654, 459, 51,  686, 754, 806, 760, 493, 403, 415, 394, 687, 700, 946, 670,
    656, 610, 738, 392, 760, 799, 887, 653, 978, 321, 576, 617, 626, 502, 894, 679, 243, 440, 680, 879, 194, 572, 640,
    724, 926, 56,  204, 700, 707, 151, 457, 449, 797, 195, 791, 558, 945, 679, 297, 59,  87,  824, 713, 663, 412, 693,
    342, 606, 134, 108, 571, 364, 631, 212, 174, 643, 304, 329, 343, 97,  430, 751, 497, 314, 983, 374, 822, 928, 140,
    206, 73,  263, 980, 736, 876, 478, 430, 305, 170, 514, 364, 692, 829, 82,  855, 953, 676, 246, 369, 970, 294, 750,
    807, 827, 150, 790, 288, 923, 804, 378, 215, 828, 592, 281, 565, 555, 710, 82,  896, 831, 547, 261, 524, 462, 293,
    465, 502, 56,  661, 821, 976, 991, 658, 869, 905, 758, 745, 193, 768, 550, 608, 933, 378, 286, 215, 979, 792, 961,
    61,  688, 793, 644, 986, 403, 106, 366, 905, 644, 372, 567, 466, 434, 645, 210, 389, 550, 919, 135, 780, 773, 635,
    389, 707, 100, 626, 958, 165, 504, 920, 176, 193, 713, 857, 265, 203, 50,  668, 108, 645, 990, 626, 197, 510, 357,
    358, 850, 858, 364, 936, 638,
};
static_assert(sizeof(kRandNums) / sizeof(kRandNums[0]) == 512);

// ---- MSB-first CRC-32, slicing by 8 ----

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables makeCrcTables()
{
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

constexpr CrcTables kCrc = makeCrcTables();

// ---- Huffman tables ----

// Canonical code of one coding table: codes are assigned by length, then by symbol order.
// The decoder walks lengths upwards from the shortest and accepts the first length whose
// value is within that length's limit; the fast table caches that walk for the first
// kFastBits bits: entry = symbol << 4 | length, 0 = longer code, kBadEntry = no symbol.
struct HuffTable {
    static constexpr uint16_t kBadEntry = 0xFFFF;
    uint16_t fast[1 << kFastBits];
    int32_t limit[kMaxCodeLen + 2];
    int32_t base[kMaxCodeLen + 2];
    uint16_t perm[kMaxAlpha];
    int minLen, maxLen, count;

    void build(const uint8_t *len, int alphaSize)
    {
        minLen = 32;
        maxLen = 0;
        for (int i = 0; i < alphaSize; ++i) {
            if (len[i] > maxLen)
                maxLen = len[i];
            if (len[i] < minLen)
                minLen = len[i];
        }
        count = 0;
        for (int l = minLen; l <= maxLen; ++l)
            for (int s = 0; s < alphaSize; ++s)
                if (len[s] == l)
                    perm[count++] = uint16_t(s);
        int32_t numAt[kMaxCodeLen + 2] = {};
        for (int s = 0; s < alphaSize; ++s)
            ++numAt[len[s]];
        int32_t below = 0, code = 0;
        for (int l = 0; l <= kMaxCodeLen + 1; ++l) {
            limit[l] = -1;
            base[l] = 0;
        }
        // Symbols of length l take codes code .. code+numAt[l]-1 and ranks below.. in perm.
        for (int l = minLen; l <= maxLen; ++l) {
            base[l] = code - below;
            code += numAt[l];
            limit[l] = code - 1;
            below += numAt[l];
            code <<= 1;
        }
        for (uint32_t v = 0; v < (1u << kFastBits); ++v) {
            uint16_t e = 0;
            for (int l = minLen; l <= maxLen && l <= kFastBits; ++l) {
                int32_t z = int32_t(v >> (kFastBits - l));
                if (z <= limit[l]) {
                    int32_t idx = z - base[l];
                    e = (idx >= 0 && idx < count) ? uint16_t(perm[idx] << 4 | l) : kBadEntry;
                    break;
                }
            }
            fast[v] = e;
        }
    }

    // Returns the symbol, or -1 for a bit pattern that is no code. Needs 20 bits available.
    int decode(MsbBitReader &br) const
    {
        uint16_t e = fast[br.peek(kFastBits)];
        if (e != 0 && e != kBadEntry) {
            br.skip(e & 15);
            return e >> 4;
        }
        if (e == kBadEntry)
            return -1;
        for (int l = minLen > kFastBits ? minLen : kFastBits + 1; l <= maxLen; ++l) {
            int32_t z = int32_t(br.peek(l));
            if (z <= limit[l]) {
                int32_t idx = z - base[l];
                if (idx < 0 || idx >= count)
                    return -1;
                br.skip(l);
                return perm[idx];
            }
        }
        return -1;
    }
};

// ---- Decoder ----

class Decoder {
public:
    Decoder(const unsigned char *src, size_t n, Bzip2Sink &sink) : m_br(src, n), m_sink(sink) {}
    Bzip2Status run();

private:
    Bzip2Status stream();
    Bzip2Status readBlock(uint32_t &nblock, uint32_t &origPtr, bool &randomised);
    Bzip2Status readTables(int &alphaSize, int &nSelectors);
    Bzip2Status readSymbols(int alphaSize, int nSelectors, uint32_t &nblock);
    template <bool Randomised>
    Bzip2Status emitBlock(uint32_t nblock, uint32_t origPtr, uint32_t &crc);
    bool nextRoom();

    MsbBitReader m_br;
    Bzip2Sink &m_sink;
    std::unique_ptr<uint32_t[]> m_tt;  // block symbols, then symbol | next position << 8
    std::unique_ptr<uint32_t[]> m_back;  // symbol | previous position << 8
    std::unique_ptr<unsigned char[]> m_bytes;  // the block in text order, before run decoding
    uint32_t m_blockMax = 0;
    int m_nInUse = 0;
    uint8_t m_seqToUnseq[256];
    uint8_t m_selector[kMaxSelectors];
    uint8_t m_len[kMaxGroups][kMaxAlpha];
    HuffTable m_tables[kMaxGroups];
    uint32_t m_counts[256];

    // Current output window from the sink and where the block CRC has reached in it.
    unsigned char *m_out = nullptr;
    unsigned char *m_outEnd = nullptr;
    unsigned char *m_outStart = nullptr;
    unsigned char *m_crcFrom = nullptr;
    uint32_t m_blockCrc = 0;  // raw register over the block's bytes before m_crcFrom
};

Bzip2Status Decoder::run()
{
    Bzip2Status s = stream();
    if (m_out != m_outStart)
        m_sink.commit(size_t(m_out - m_outStart));
    // Whatever went wrong after the input ran out, the cause is the missing input.
    if (s != Bzip2Status::Ok && s != Bzip2Status::OutOfMemory && s != Bzip2Status::OutputFull && m_br.overrun())
        return Bzip2Status::Truncated;
    return s;
}

Bzip2Status Decoder::stream()
{
    uint32_t sig = m_br.get(24);
    uint32_t digit = m_br.get(8);
    if (m_br.overrun())
        return Bzip2Status::Truncated;
    if (sig != 0x425A68u || digit < '1' || digit > '9')
        return Bzip2Status::BadSignature;
    m_blockMax = (digit - '0') * 100000u;

    uint32_t combined = 0;
    for (;;) {
        uint64_t magic = uint64_t(m_br.get(24)) << 24;
        magic |= m_br.get(24);
        if (m_br.overrun())
            return Bzip2Status::Truncated;
        if (magic == kEndMagic) {
            uint32_t stored = m_br.get(32);
            if (m_br.overrun())
                return Bzip2Status::Truncated;
            return stored == combined ? Bzip2Status::Ok : Bzip2Status::StreamCrcMismatch;
        }
        if (magic != kBlockMagic)
            return Bzip2Status::BadBlockMarker;
        uint32_t stored = m_br.get(32);
        uint32_t nblock = 0, origPtr = 0, crc = 0;
        bool randomised = false;
        Bzip2Status s = readBlock(nblock, origPtr, randomised);
        if (s != Bzip2Status::Ok)
            return s;
        s = randomised ? emitBlock<true>(nblock, origPtr, crc) : emitBlock<false>(nblock, origPtr, crc);
        if (s != Bzip2Status::Ok)
            return s;
        if (crc != stored)
            return Bzip2Status::BlockCrcMismatch;
        combined = ((combined << 1) | (combined >> 31)) ^ crc;
    }
}

Bzip2Status Decoder::readBlock(uint32_t &nblock, uint32_t &origPtr, bool &randomised)
{
    randomised = m_br.get(1) != 0;
    origPtr = m_br.get(24);

    m_nInUse = 0;
    uint32_t used16 = m_br.get(16);
    for (int i = 0; i < 16; ++i) {
        if (!(used16 & (0x8000u >> i)))
            continue;
        uint32_t bits = m_br.get(16);
        for (int j = 0; j < 16; ++j)
            if (bits & (0x8000u >> j))
                m_seqToUnseq[m_nInUse++] = uint8_t(i * 16 + j);
    }
    if (m_nInUse == 0)
        return Bzip2Status::BadBlockHeader;

    int alphaSize = 0, nSelectors = 0;
    Bzip2Status s = readTables(alphaSize, nSelectors);
    if (s != Bzip2Status::Ok)
        return s;
    if (m_br.overrun())
        return Bzip2Status::Truncated;

    if (!m_tt) {
        m_tt.reset(new (std::nothrow) uint32_t[m_blockMax]);
        m_back.reset(new (std::nothrow) uint32_t[m_blockMax]);
        m_bytes.reset(new (std::nothrow) unsigned char[m_blockMax]);
        if (!m_tt || !m_back || !m_bytes)
            return Bzip2Status::OutOfMemory;
    }
    s = readSymbols(alphaSize, nSelectors, nblock);
    if (s != Bzip2Status::Ok)
        return s;
    if (m_br.overrun())
        return Bzip2Status::Truncated;
    if (origPtr >= nblock)
        return Bzip2Status::BadBlockHeader;
    return Bzip2Status::Ok;
}

Bzip2Status Decoder::readTables(int &alphaSize, int &nSelectors)
{
    alphaSize = m_nInUse + 2;
    int nGroups = int(m_br.get(3));
    if (nGroups < 2 || nGroups > kMaxGroups)
        return Bzip2Status::BadBlockHeader;
    nSelectors = int(m_br.get(15));
    if (nSelectors < 1)
        return Bzip2Status::BadBlockHeader;

    // Selectors arrive move-to-front coded, each as a unary count. Entries past the format's
    // maximum are read and dropped: a group beyond them cannot be decoded anyway.
    uint8_t order[kMaxGroups] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < nSelectors; ++i) {
        int j = 0;
        while (m_br.get(1)) {
            if (++j >= nGroups)
                return Bzip2Status::BadBlockHeader;
        }
        if (i < kMaxSelectors) {
            uint8_t g = order[j];
            for (; j > 0; --j)
                order[j] = order[j - 1];
            order[0] = g;
            m_selector[i] = g;
        }
        if ((i & 1023) == 1023 && m_br.overrun())
            return Bzip2Status::Truncated;
    }
    if (nSelectors > kMaxSelectors)
        nSelectors = kMaxSelectors;

    // Code lengths: a 5-bit start, then per symbol a delta walk (10 = +1, 11 = -1, 0 = done).
    for (int t = 0; t < nGroups; ++t) {
        int curr = int(m_br.get(5));
        for (int i = 0; i < alphaSize; ++i) {
            for (;;) {
                if (curr < 1 || curr > kMaxCodeLen)
                    return Bzip2Status::BadHuffmanCode;
                if (!m_br.get(1))
                    break;
                curr += m_br.get(1) ? -1 : 1;
            }
            m_len[t][i] = uint8_t(curr);
        }
        if (m_br.overrun())
            return Bzip2Status::Truncated;
        m_tables[t].build(m_len[t], alphaSize);
    }
    return Bzip2Status::Ok;
}

Bzip2Status Decoder::readSymbols(int alphaSize, int nSelectors, uint32_t &nblockOut)
{
    const int eob = alphaSize - 1;
    uint8_t mtf[256];
    for (int i = 0; i < m_nInUse; ++i)
        mtf[i] = m_seqToUnseq[i];
    std::memset(m_counts, 0, sizeof(m_counts));

    uint32_t *tt = m_tt.get();
    const uint32_t blockMax = m_blockMax;
    uint32_t nblock = 0;
    uint32_t run = 0, weight = 1;  // pending zero-run length and the weight of the next digit
    int groupNo = -1, groupLeft = 0;
    const HuffTable *table = nullptr;

    for (;;) {
        if (groupLeft == 0) {
            if (++groupNo >= nSelectors)
                return Bzip2Status::BadBlockData;
            if (m_br.overrun())
                return Bzip2Status::Truncated;
            groupLeft = kGroupSize;
            table = &m_tables[m_selector[groupNo]];
        }
        --groupLeft;
        m_br.need32();
        int sym = table->decode(m_br);
        if (sym < 0)
            return Bzip2Status::BadHuffmanCode;

        if (sym <= 1) {  // RUNA / RUNB: bijective base-2 digits of a run of the front byte
            if (weight >= (2u << 20))
                return Bzip2Status::BadBlockData;
            run += weight << sym;
            weight <<= 1;
            continue;
        }
        if (run) {
            if (run > blockMax - nblock)
                return Bzip2Status::BadBlockData;
            uint8_t b = mtf[0];
            m_counts[b] += run;
            for (uint32_t k = 0; k < run; ++k)
                tt[nblock + k] = b;
            nblock += run;
            run = 0;
            weight = 1;
        }
        if (sym == eob)
            break;
        if (nblock >= blockMax)
            return Bzip2Status::BadBlockData;
        // sym is 2..eob-1, so idx is 1..nInUse-1: always inside the list.
        unsigned idx = unsigned(sym - 1);
        uint8_t b = mtf[idx];
        if (idx < 16) {
            for (; idx > 0; --idx)
                mtf[idx] = mtf[idx - 1];
        } else {
            std::memmove(mtf + 1, mtf, idx);
        }
        mtf[0] = b;
        ++m_counts[b];
        tt[nblock++] = b;
    }
    nblockOut = nblock;
    return Bzip2Status::Ok;
}

bool Decoder::nextRoom()
{
    if (m_out != m_outStart) {
        m_blockCrc = bzip2detail::crcUpdate(m_blockCrc, m_crcFrom, size_t(m_out - m_crcFrom));
        m_sink.commit(size_t(m_out - m_outStart));
    }
    size_t avail = 0;
    unsigned char *p = m_sink.room(avail);
    if (!p || avail == 0) {
        m_out = m_outStart = m_crcFrom = m_outEnd = nullptr;
        return false;
    }
    m_out = m_outStart = m_crcFrom = p;
    m_outEnd = p + avail;
    return true;
}

template <bool Randomised>
Bzip2Status Decoder::emitBlock(uint32_t nblock, uint32_t origPtr, uint32_t &crc)
{
    uint32_t *tt = m_tt.get();
    uint32_t *back = m_back.get();
    unsigned char *text = m_bytes.get();
    // Inverse transform. Position i holds symbol L[i]; j = cf[L[i]]++ is where i's successor
    // link lands, so tt[j] links forward to i and back[i] links backward to j. Every link is
    // below nblock by construction (cf counts only the nblock stored symbols).
    uint32_t cf[256];
    uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) {
        cf[b] = sum;
        sum += m_counts[b];
    }
    for (uint32_t i = 0; i < nblock; ++i) {
        uint32_t b = tt[i] & 0xFF;
        uint32_t j = cf[b]++;
        tt[j] |= i << 8;
        back[i] = b | j << 8;
    }

    // The text is the forward chain from origPtr; when that chain is one cycle through all
    // positions, its last byte is L[origPtr] and the backward chain from there yields the
    // text from its end. Walking both halves at once overlaps their cache misses.
    const uint32_t half = nblock / 2;
    uint32_t fwd = tt[origPtr] >> 8;
    uint32_t bwd = origPtr;
    for (uint32_t k = 0; k < half; ++k) {
        uint32_t e = tt[fwd];
        uint32_t f = back[bwd];
        text[k] = static_cast<unsigned char>(e);
        text[nblock - 1 - k] = static_cast<unsigned char>(f);
        fwd = e >> 8;
        bwd = f >> 8;
    }
    if (nblock - half > half) {  // odd length: the middle byte
        uint32_t f = back[bwd];
        text[half] = static_cast<unsigned char>(f);
        bwd = f >> 8;
    }
    // The halves meet only when the chain is one full cycle. Damaged data can make it shorter;
    // then the forward chain alone defines the text (it repeats the short cycle).
    if ((tt[bwd] >> 8) != fwd) {
        uint32_t pos = tt[origPtr] >> 8;
        for (uint32_t k = 0; k < nblock; ++k) {
            uint32_t e = tt[pos];
            text[k] = static_cast<unsigned char>(e);
            pos = e >> 8;
        }
    }

    m_blockCrc = 0xFFFFFFFFu;
    m_crcFrom = m_out;
    uint32_t at = 0;
    int randToGo = 0, randIdx = 0;
    auto next = [&]() -> uint32_t {
        uint32_t b = text[at++];
        if constexpr (Randomised) {
            if (randToGo == 0) {
                randToGo = kRandNums[randIdx];
                randIdx = (randIdx + 1) & 511;
            }
            --randToGo;
            b ^= (randToGo == 1) ? 1u : 0u;
        }
        return b;
    };

    // Undo the first run-length stage: after four equal bytes comes a count of further copies.
    unsigned char *out = m_out;
    unsigned char *end = m_outEnd;
    uint32_t left = nblock;
    int last = -1, count = 0;
    while (left) {
        uint32_t b = next();
        --left;
        if (out == end) {
            m_out = out;
            if (!nextRoom())
                return Bzip2Status::OutputFull;
            out = m_out;
            end = m_outEnd;
        }
        *out++ = static_cast<unsigned char>(b);
        if (int(b) != last) {
            last = int(b);
            count = 1;
            continue;
        }
        if (++count < 4)
            continue;
        if (!left)
            break;
        uint32_t reps = next();
        --left;
        while (reps) {
            if (out == end) {
                m_out = out;
                if (!nextRoom())
                    return Bzip2Status::OutputFull;
                out = m_out;
                end = m_outEnd;
            }
            size_t k = size_t(end - out) < reps ? size_t(end - out) : reps;
            std::memset(out, last, k);
            out += k;
            reps -= uint32_t(k);
        }
        last = -1;
        count = 0;
    }
    m_out = out;
    m_blockCrc = bzip2detail::crcUpdate(m_blockCrc, m_crcFrom, size_t(m_out - m_crcFrom));
    m_crcFrom = m_out;
    crc = ~m_blockCrc;
    return Bzip2Status::Ok;
}

}  // namespace

namespace bzip2detail {

uint32_t crcUpdate(uint32_t crc, const unsigned char *p, size_t n)
{
    while (n >= 8) {
        uint32_t a = crc ^ load32be(p);
        uint32_t b = load32be(p + 4);
        crc = kCrc[7][a >> 24] ^ kCrc[6][(a >> 16) & 0xFF] ^ kCrc[5][(a >> 8) & 0xFF] ^ kCrc[4][a & 0xFF] ^
              kCrc[3][b >> 24] ^ kCrc[2][(b >> 16) & 0xFF] ^ kCrc[1][(b >> 8) & 0xFF] ^ kCrc[0][b & 0xFF];
        p += 8;
        n -= 8;
    }
    while (n--)
        crc = (crc << 8) ^ kCrc[0][(crc >> 24) ^ *p++];
    return crc;
}

}  // namespace bzip2detail

const char *bzip2StatusText(Bzip2Status s)
{
    switch (s) {
    case Bzip2Status::Ok: return "OK";
    case Bzip2Status::BadSignature: return "Not a bzip2 stream (bad signature or block size)";
    case Bzip2Status::Truncated: return "bzip2 stream is truncated";
    case Bzip2Status::BadBlockMarker: return "bzip2 block marker not found";
    case Bzip2Status::BadBlockHeader: return "bzip2 block header is invalid";
    case Bzip2Status::BadHuffmanCode: return "bzip2 Huffman code is invalid";
    case Bzip2Status::BadBlockData: return "bzip2 block data is invalid";
    case Bzip2Status::BlockCrcMismatch: return "bzip2 block CRC mismatch";
    case Bzip2Status::StreamCrcMismatch: return "bzip2 stream CRC mismatch";
    case Bzip2Status::OutputFull: return "bzip2 output exceeds the room given";
    case Bzip2Status::OutOfMemory: return "Out of memory for the bzip2 decoder";
    }
    return "Unknown bzip2 status";
}

unsigned char *Bzip2MemorySink::room(size_t &avail)
{
    avail = m_cap - m_used;
    return (m_dst && avail) ? m_dst + m_used : nullptr;
}

Bzip2Status bzip2DecodeStream(const unsigned char *src, size_t n, Bzip2Sink &sink)
{
    if (!src)
        n = 0;
    std::unique_ptr<Decoder> d(new (std::nothrow) Decoder(src, n, sink));
    if (!d)
        return Bzip2Status::OutOfMemory;
    return d->run();
}
