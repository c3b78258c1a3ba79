// A curve record's texts as big integers. Every ECDSA, ECDH and key-generation call on the mp_int
// side needs them; for a named curve whose record holds the table's texts they are parsed once
// per process instead of on every call.
#pragma once
#include "pk/EccCurve.h"
#include "pk/mp_int.h"

class LogBase;

struct EccCurveNumbers {
    mp_int p, n, a, gx, gy;
    bool hasA = false;
};

// Parses the record's p, n and (when explicit) a, then gx and gy; false with the message of
// the first that fails: "Failed to decode curve order.", "Failed to decode curve prime.",
// "Failed to decode curve A.", "Failed to decode the base point.".
bool eccParseCurveNumbers(const _ovEccCurve &c, EccCurveNumbers &out, LogBase &log);

// The parsed-once numbers of a named curve whose record holds the table's texts; null for any
// other record (then parse it with eccParseCurveNumbers).
const EccCurveNumbers *eccNamedCurveNumbers(const _ovEccCurve &c);

// The named curve's numbers, else the record parsed into scratch; null (with the message) when
// it does not parse.
const EccCurveNumbers *eccCurveNumbers(const _ovEccCurve &c, EccCurveNumbers &scratch, LogBase &log);
