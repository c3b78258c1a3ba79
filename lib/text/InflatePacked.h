// The packed decoding-table entry shared by the inflate state machine and its fast loops.
// Internal to the inflate code.
#pragma once
#include <cstdint>

// Packed entry: bits 0-5 the bits the symbol takes, its code's whole length plus its extra
// bits (for a sub-table link, the root bits), 8-11 the extra bits (or the sub-table's width),
// 12-14 the kind, 16-31 the value (literal byte, base length or distance, or the sub-table's
// offset in the packed array). Literals are kind 0, so one mask test finds them. With the
// extra bits in the count, the fast loop drops a length or distance with one shift and reads
// its extra bits off the critical path.
enum PackedKind : uint32_t { kPkLiteral = 0, kPkCode = 1, kPkEnd = 2, kPkSub = 3, kPkBad = 4, kPkIgnored = 5 };
constexpr uint32_t kPkKindMask = 7u << 12;

inline uint32_t packEntry(uint32_t bits, uint32_t extra, PackedKind kind, uint32_t value)
{
    return bits | (extra << 8) | (static_cast<uint32_t>(kind) << 12) | (value << 16);
}

inline uint32_t packedKind(uint32_t e) { return (e >> 12) & 7; }
// A leaf entry's extra bits, and the length of its code alone.
inline uint32_t packedExtra(uint32_t e) { return (e >> 8) & 15; }
inline uint32_t packedCodeBits(uint32_t e) { return (e & 63) - packedExtra(e); }
