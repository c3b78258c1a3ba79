// Curve texts parsed into big integers, once per named curve.
#include "pk/EccCurveNumbers.h"

#include "foundation/LogBase.h"

bool eccParseCurveNumbers(const _ovEccCurve &c, EccCurveNumbers &out, LogBase &log)
{
    if (!out.n.loadRadixString(c.orderHex.getString(), 16)) {
        log.logError("Failed to decode curve order.");
        return false;
    }
    if (!out.p.loadRadixString(c.primeHex.getString(), 16)) {
        log.logError("Failed to decode curve prime.");
        return false;
    }
    out.hasA = false;
    if (c.explicitA) {
        if (!out.a.loadRadixString(c.aHex.getString(), 16)) {
            log.logError("Failed to decode curve A.");
            return false;
        }
        out.hasA = true;
    }
    if (!out.gx.loadRadixString(c.gxHex.getString(), 16) || !out.gy.loadRadixString(c.gyHex.getString(), 16)) {
        log.logError("Failed to decode the base point.");
        return false;
    }
    return true;
}

const EccCurveNumbers *eccNamedCurveNumbers(const _ovEccCurve &c)
{
    const EccCurveId id = c.id();
    if (id == EccCurveId::None)
        return nullptr;
    const EccCurveParams &t = eccCurveParams(id);
    if ((c.explicitA != 0) != t.explicitA || !c.orderHex.equals(t.orderHex) || !c.primeHex.equals(t.primeHex) ||
        (c.explicitA && !c.aHex.equals(t.aHex)) || !c.gxHex.equals(t.gxHex) || !c.gyHex.equals(t.gyHex))
        return nullptr;
    static const EccCurveNumbers *const table = [] {
        static EccCurveNumbers rows[kEccCurveCount];
        for (int i = 0; i < kEccCurveCount; ++i) {
            _ovEccCurve named;
            LogNull quiet;
            if (!loadCurveByName(named, eccCurveParams(static_cast<EccCurveId>(i)).name, quiet) ||
                !eccParseCurveNumbers(named, rows[i], quiet))
                rows[i].n.zero();  // marks the row unusable
        }
        return rows;
    }();
    const EccCurveNumbers &row = table[static_cast<int>(id)];
    return row.n.isZero() ? nullptr : &row;
}

const EccCurveNumbers *eccCurveNumbers(const _ovEccCurve &c, EccCurveNumbers &scratch, LogBase &log)
{
    if (const EccCurveNumbers *named = eccNamedCurveNumbers(c))
        return named;
    return eccParseCurveNumbers(c, scratch, log) ? &scratch : nullptr;
}
