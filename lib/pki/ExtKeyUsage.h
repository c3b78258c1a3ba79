// The extendedKeyUsage extension (RFC 5280 4.2.1.12): the key purposes a certificate names, and
// whether they allow a given one.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class OrvaneX509;

enum class ExtKeyUsageStatus : uint8_t {
    Absent = 0,
    Present,
    Malformed,  // not SEQUENCE SIZE (1..MAX) OF OBJECT IDENTIFIER
};

// The KeyPurposeId OIDs (content octets, views into the certificate) in encoded order.
ExtKeyUsageStatus readExtKeyUsage(const OrvaneX509 &cert, std::vector<std::span<const unsigned char>> &purposes);

// Whether the purposes name this one (OID content octets); anyExtendedKeyUsage counts when
// anyAllows is set.
bool extKeyUsageNames(const std::vector<std::span<const unsigned char>> &purposes, std::string_view purpose,
                      bool anyAllows);
