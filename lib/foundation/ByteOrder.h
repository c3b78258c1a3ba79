// Loads and stores of 16/24/32/64-bit integers in big- and little-endian byte order, on
// unaligned memory. Usage: `uint32_t v = load32be(p); store16le(q, v);`. Every caller that
// turns bytes into integers uses these; they compile to plain (byte-swapped) moves.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace byteorder_detail {
template <class T>
inline T loadHost(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void storeHost(unsigned char *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}
inline uint16_t swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }
template <class T>
inline T toLe(T v)
{
    return std::endian::native == std::endian::little ? v : swap(v);
}
template <class T>
inline T toBe(T v)
{
    return std::endian::native == std::endian::big ? v : swap(v);
}
}  // namespace byteorder_detail

inline uint16_t load16be(const unsigned char *p)
{
    return byteorder_detail::toBe(byteorder_detail::loadHost<uint16_t>(p));
}
inline uint16_t load16le(const unsigned char *p)
{
    return byteorder_detail::toLe(byteorder_detail::loadHost<uint16_t>(p));
}
inline uint32_t load32be(const unsigned char *p)
{
    return byteorder_detail::toBe(byteorder_detail::loadHost<uint32_t>(p));
}
inline uint32_t load32le(const unsigned char *p)
{
    return byteorder_detail::toLe(byteorder_detail::loadHost<uint32_t>(p));
}
inline uint64_t load64be(const unsigned char *p)
{
    return byteorder_detail::toBe(byteorder_detail::loadHost<uint64_t>(p));
}
inline uint64_t load64le(const unsigned char *p)
{
    return byteorder_detail::toLe(byteorder_detail::loadHost<uint64_t>(p));
}
inline uint32_t load24be(const unsigned char *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]); }
inline uint32_t load24le(const unsigned char *p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]); }

inline void store16be(unsigned char *p, uint16_t v) { byteorder_detail::storeHost(p, byteorder_detail::toBe(v)); }
inline void store16le(unsigned char *p, uint16_t v) { byteorder_detail::storeHost(p, byteorder_detail::toLe(v)); }
inline void store32be(unsigned char *p, uint32_t v) { byteorder_detail::storeHost(p, byteorder_detail::toBe(v)); }
inline void store32le(unsigned char *p, uint32_t v) { byteorder_detail::storeHost(p, byteorder_detail::toLe(v)); }
inline void store64be(unsigned char *p, uint64_t v) { byteorder_detail::storeHost(p, byteorder_detail::toBe(v)); }
inline void store64le(unsigned char *p, uint64_t v) { byteorder_detail::storeHost(p, byteorder_detail::toLe(v)); }
// The low 24 bits of v.
inline void store24be(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 16);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v);
}
inline void store24le(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
}
