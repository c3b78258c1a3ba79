// Case-insensitive search in UTF-16 text of known length (no terminator), units folded by
// the UCS-2 lower-case mapping.
#include "foundation/PlainString.h"
#include "text/UnicodeTransform.h"

const char16_t *utf16FindNoCase(const char16_t *hay, uint32_t hayUnits, const char16_t *needle, uint32_t needleUnits)
{
    if (!hay || !needle || hayUnits == 0 || needleUnits == 0 || needleUnits > hayUnits)
        return nullptr;
    const char16_t first = ucs2ToLower(needle[0]);
    for (uint32_t i = 0; i + needleUnits <= hayUnits; ++i) {
        if (ucs2ToLower(hay[i]) != first)
            continue;
        uint32_t j = 1;
        while (j < needleUnits && ucs2ToLower(hay[i + j]) == ucs2ToLower(needle[j]))
            ++j;
        if (j == needleUnits)
            return hay + i;
    }
    return nullptr;
}
