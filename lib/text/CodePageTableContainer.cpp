// The container of a compiled code-page table: a flag character, then base64 of either the raw
// table ("x") or a headed bzip2 block holding it ("c").
#include <cstring>

#include "foundation/DataBuffer.h"
#include "text/ContentCoding.h"
#include "text/HashConvert.h"
#include "text/OrvaneBzip2.h"

bool decodeCodePageTable(const char *text, uint32_t len, HashConvert &table, int direction)
{
    if (!text || len < 2 || (text[0] != 'c' && text[0] != 'x'))
        return false;
    DataBuffer decoded;
    ContentCoding coding;
    if (!coding.decodeBase64ToDb(text + 1, len - 1, decoded))
        return false;
    if (text[0] == 'x')
        return decodeCodePageTableBytes(decoded.getData(), decoded.getSize(), table, direction);

    // The header's size must be met exactly: a short or overlong result means a damaged block.
    if (decoded.getSize() < 8)
        return false;
    const unsigned char *h = decoded.getData();
    uint32_t size = (uint32_t)h[4] | (uint32_t)h[5] << 8 | (uint32_t)h[6] << 16 | (uint32_t)h[7] << 24;
    DataBuffer raw;
    OrvaneBzip2 bz;
    if (!bz.unpackHeadedBlock(decoded, raw) || raw.getSize() != size)
        return false;
    return decodeCodePageTableBytes(raw.getData(), raw.getSize(), table, direction);
}
