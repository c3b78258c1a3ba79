// CRC-32 of zip, gzip and PNG. The 256-entry table is built on first use and freed by the
// library-wide clean-up; faster methods with identical results are chosen at run time.
#include "text/ZipCRC.h"
#include "text/ZipCRCFast.h"
#include "foundation/ByteOrder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

namespace {

// ---- The process-wide table (built from the MSB-first polynomial, as the format defines) ----

std::atomic<uint32_t *> g_table{nullptr};
std::atomic<bool> g_tableReady{false};
std::atomic<bool> g_tableBeingCreated{false};

uint32_t reverseBits32(uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        r = (r << 1) | (v & 1);
        v >>= 1;
    }
    return r;
}

void fillTable(uint32_t *t)
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = reverseBits32(i);  // byte i, bit-reversed, at the top of the register
        for (int k = 0; k < 8; ++k)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : (reg << 1);
        t[i] = reverseBits32(reg);
    }
}

void ensureTable()
{
    if (g_tableReady.load(std::memory_order_acquire))
        return;
    bool expected = false;
    if (!g_tableBeingCreated.compare_exchange_strong(expected, true)) {
        // Another thread is creating it: wait at most 200 x 2 ms.
        for (int i = 0; i < 200 && g_tableBeingCreated.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (g_tableReady.load(std::memory_order_acquire))
            return;
        // Still not ready (creator slow or failed): build our own below without the flag.
    }
    uint32_t *t = new (std::nothrow) uint32_t[256];
    if (t) {
        fillTable(t);
        uint32_t *none = nullptr;
        if (!g_table.compare_exchange_strong(none, t))
            delete[] t;  // another table appeared meanwhile
        g_tableReady.store(true, std::memory_order_release);
    }
    if (!expected)
        g_tableBeingCreated.store(false);
}

// Without a table (allocation failed) the register is updated bit by bit.
uint32_t updateBitwise(uint32_t crc, const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

uint32_t updateTable(uint32_t crc, const unsigned char *p, size_t n)
{
    const uint32_t *t = g_table.load(std::memory_order_acquire);
    if (!t)
        return updateBitwise(crc, p, n);
#define ZIPCRC_STEP(i) crc = (crc >> 8) ^ t[(crc ^ p[i]) & 0xFF]
    while (n >= 16) {
        ZIPCRC_STEP(0);
        ZIPCRC_STEP(1);
        ZIPCRC_STEP(2);
        ZIPCRC_STEP(3);
        ZIPCRC_STEP(4);
        ZIPCRC_STEP(5);
        ZIPCRC_STEP(6);
        ZIPCRC_STEP(7);
        ZIPCRC_STEP(8);
        ZIPCRC_STEP(9);
        ZIPCRC_STEP(10);
        ZIPCRC_STEP(11);
        ZIPCRC_STEP(12);
        ZIPCRC_STEP(13);
        ZIPCRC_STEP(14);
        ZIPCRC_STEP(15);
        p += 16;
        n -= 16;
    }
    while (n--) {
        ZIPCRC_STEP(0);
        ++p;
    }
#undef ZIPCRC_STEP
    return crc;
}

// ---- Slicing by 8: eight tables fixed at compile time ----

using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables makeSliceTables()
{
    SliceTables s{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        s[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            s[k][i] = (s[k - 1][i] >> 8) ^ s[0][s[k - 1][i] & 0xFF];
    return s;
}

constexpr SliceTables kSlice = makeSliceTables();
static_assert(kSlice[0][1] == 0x77073096u);

inline uint32_t step8(uint32_t crc, const unsigned char *p)
{
    uint32_t a = load32le(p) ^ crc;
    uint32_t b = load32le(p + 4);
    return kSlice[7][a & 0xFF] ^ kSlice[6][(a >> 8) & 0xFF] ^ kSlice[5][(a >> 16) & 0xFF] ^ kSlice[4][a >> 24] ^
           kSlice[3][b & 0xFF] ^ kSlice[2][(b >> 8) & 0xFF] ^ kSlice[1][(b >> 16) & 0xFF] ^ kSlice[0][b >> 24];
}

// Product of two polynomials modulo the CRC polynomial, both bit-reflected (bit 31 is x^0).
constexpr uint32_t multModP(uint32_t a, uint32_t b)
{
    uint32_t prod = 0;
    for (uint32_t m = 1u << 31; m; m >>= 1) {
        if (a & m)
            prod ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return prod;
}

constexpr size_t kLane = 4096;
// x^(8 * kLane) = x^(2^15): x squared 15 times. Multiplying a register by it is the same as
// feeding kLane zero bytes.
constexpr uint32_t laneShift()
{
    uint32_t v = 1u << 30;  // x
    for (int i = 0; i < 15; ++i)
        v = multModP(v, v);
    return v;
}
static_assert(8 * kLane == (1u << 15));
constexpr uint32_t kLaneShift = laneShift();

std::atomic<int> g_method{-1};

zipcrc::Method bestMethod() { return zipcrc::clmulAvailable() ? zipcrc::Method::Clmul : zipcrc::Method::Slice8; }

zipcrc::Method activeMethod()
{
    int m = g_method.load(std::memory_order_relaxed);
    if (m < 0) {
        m = int(bestMethod());
        g_method.store(m, std::memory_order_relaxed);
    }
    return zipcrc::Method(m);
}

uint32_t update(uint32_t crc, const unsigned char *p, size_t n)
{
    switch (activeMethod()) {
    case zipcrc::Method::Clmul: return zipcrc::updateClmul(crc, p, n);
    case zipcrc::Method::Slice8: return zipcrc::updateSlice8(crc, p, n);
    case zipcrc::Method::Table: break;
    }
    return updateTable(crc, p, n);
}

}  // namespace

namespace zipcrc {

uint32_t updateSlice8(uint32_t crc, const unsigned char *p, size_t n)
{
    // Four lanes of kLane bytes run side by side (independent dependency chains); the lanes
    // are then joined by shifting the earlier register over kLane zero bytes.
    while (n >= 4 * kLane) {
        uint32_t a = crc, b = 0, c = 0, d = 0;
        for (size_t i = 0; i < kLane; i += 8) {
            a = step8(a, p + i);
            b = step8(b, p + kLane + i);
            c = step8(c, p + 2 * kLane + i);
            d = step8(d, p + 3 * kLane + i);
        }
        crc = multModP(kLaneShift, a) ^ b;
        crc = multModP(kLaneShift, crc) ^ c;
        crc = multModP(kLaneShift, crc) ^ d;
        p += 4 * kLane;
        n -= 4 * kLane;
    }
    while (n >= 8) {
        crc = step8(crc, p);
        p += 8;
        n -= 8;
    }
    while (n--)
        crc = (crc >> 8) ^ kSlice[0][(crc ^ *p++) & 0xFF];
    return crc;
}

void forceMethod(Method m)
{
    if (m == Method::Clmul && !clmulAvailable())
        m = Method::Slice8;
    g_method.store(int(m), std::memory_order_relaxed);
}

void useBestMethod() { g_method.store(int(bestMethod()), std::memory_order_relaxed); }

Method currentMethod() { return activeMethod(); }

}  // namespace zipcrc

ZipCRC::ZipCRC() : m_crc(0xFFFFFFFFu) { ensureTable(); }

ZipCRC::~ZipCRC() {}

void ZipCRC::beginStream() { m_crc = 0xFFFFFFFFu; }

void ZipCRC::moreData(const unsigned char *data, uint32_t count)
{
    if (!data || count == 0)
        return;
    ensureTable();
    m_crc = update(m_crc, data, count);
}

uint32_t ZipCRC::endStream() const { return ~m_crc; }

uint32_t ZipCRC::crc32Buffer(const unsigned char *data, uint32_t count, int *isBinary)
{
    if (!data)
        count = 0;
    if (isBinary) {
        uint32_t hist[256] = {};
        for (uint32_t i = 0; i < count; ++i)
            ++hist[data[i]];
        uint32_t text = 0, binary = 0;
        for (int v = 0; v < 256; ++v)
            ((v >= 7 && v <= 127) ? text : binary) += hist[v];
        *isBinary = (text / 4 < binary) ? 1 : 0;
    }
    if (count == 0)
        return 0;
    ensureTable();
    return ~update(0xFFFFFFFFu, data, count);
}

void ZipCRC::freeTable()
{
    g_tableReady.store(false, std::memory_order_release);
    delete[] g_table.exchange(nullptr);
}
