// Small helpers of the TLS tests: hex literals, building handshake bodies, and log text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

namespace tlstest {

using Bytes = std::vector<unsigned char>;

// Hex with optional spaces.
inline Bytes hx(const std::string &hex)
{
    std::string clean;
    for (char c : hex)
        if (c != ' ')
            clean += c;
    return testsupport::fromHex(clean);
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes u8(size_t v) { return {static_cast<unsigned char>(v)}; }
inline Bytes u16(size_t v) { return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)}; }
inline Bytes u24(size_t v)
{
    return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}
inline Bytes fill(size_t n, unsigned char v) { return Bytes(n, v); }
// A length-prefixed field.
inline Bytes v8(const Bytes &b) { return cat({u8(b.size()), b}); }
inline Bytes v16(const Bytes &b) { return cat({u16(b.size()), b}); }
inline Bytes v24(const Bytes &b) { return cat({u24(b.size()), b}); }
// A handshake message: type, 24-bit length, body.
inline Bytes hsMsg(uint8_t type, const Bytes &body) { return cat({u8(type), v24(body)}); }
inline Bytes ext(uint16_t type, const Bytes &data) { return cat({u16(type), v16(data)}); }

// A new message object (createNew) released at the end of the scope.
template <class T>
struct Ref {
    T *p = T::createNew();
    ~Ref() { p->decRefCount(); }
    T *operator->() { return p; }
};

inline ByteCursor cur(const Bytes &b) { return ByteCursor(b.data(), b.size()); }
inline Bytes bytesOf(const DataBuffer &d) { return Bytes(d.getData(), d.getData() + d.getSize()); }

inline bool has(_ovLogger &log, const std::string &part)
{
    return testsupport::logText(log).find(part) != std::string::npos;
}

}  // namespace tlstest
