// The key_share extension of a ClientHello: one entry per offered group, in the order x25519,
// secp256r1, secp384r1, secp521r1.
#pragma once
#include <cstddef>
#include <cstdint>

class DataBuffer;

struct TlsKeyShareEntry {
    uint16_t group = 0;
    const unsigned char *key = nullptr;
    uint16_t keyLen = 0;
};

// Appends type 0x0033, the extension length, the list length and the entries.
bool appendKeyShareExtension(const TlsKeyShareEntry *entries, size_t n, DataBuffer &out);
