// The two ASN.1 time forms as certificates carry them (RFC 5280 4.1.2.5): UTCTime
// "YYMMDDHHMMSSZ" and GeneralizedTime "YYYYMMDDHHMMSSZ", checked digit by digit and field by
// field, so a malformed time is an error and never a zero date.
#pragma once
#include <cstdint>
#include <span>

class OrvaneSysTime;

enum class AsnTimeStatus {
    Ok = 0,
    BadLength,  // not 13 (UTCTime) or 15 (GeneralizedTime) characters
    BadDigit,  // a field holds something other than decimal digits
    NotUtc,  // the time does not end in "Z"
    BadField,  // month, day, hour, minute or second out of range
};

// UTCTime years 50 to 99 are 1950 to 1999, 00 to 49 are 2000 to 2049. On success out holds the
// UTC time with its day of the week; otherwise out is left unchanged.
AsnTimeStatus parseAsnTime(std::span<const unsigned char> text, bool generalized, OrvaneSysTime &out);
const char *asnTimeStatusText(AsnTimeStatus s);
