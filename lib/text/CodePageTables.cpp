// Process-wide code-page tables: lazy loading of each direction under the tables' lock, the
// Shift-JIS extension code list, and the clean-up that frees them all.
#include "text/CodePageTables.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "text/CodePageTableData.h"
#include "text/ContentCoding.h"
#include "text/HashConvert.h"

namespace {

// Every table code page, sorted; 28591 and 52936 are stored under 1252 and 936.
const int kTableCodePages[] = {
    37,    437,   500,   708,   720,   737,   775,   850,   852,   855,   857,   858,   860,   861,   862,
    863,   864,   865,   866,   869,   870,   874,   875,   932,   936,   949,   950,   1026,  1047,  1140,
    1141,  1142,  1143,  1144,  1145,  1146,  1147,  1148,  1149,  1250,  1251,  1252,  1253,  1254,  1255,
    1256,  1257,  1258,  1361,  10000, 10001, 10004, 10005, 10006, 10007, 10010, 10017, 10021, 10029, 10079,
    10081, 10082, 20105, 20106, 20107, 20108, 20127, 20261, 20269, 20273, 20277, 20278, 20280, 20284, 20285,
    20290, 20297, 20420, 20423, 20424, 20838, 20866, 20871, 20880, 20905, 20924, 21025, 21866, 28591, 28592,
    28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605, 38598, 51932, 51936, 51949, 52936,
};
constexpr size_t kTableCount = std::size(kTableCodePages);

constexpr uint32_t kSingleFromSlots = 269;
constexpr uint32_t kSingleToSlots = 283;
constexpr uint32_t kMacJapaneseSlots = 23021;

struct TableSlot {
    std::atomic<HashConvert *> fromUnicode{nullptr};
    std::atomic<UnicodeLookup *> lookup{nullptr};
    std::atomic<HashConvert *> toUnicode{nullptr};
};
TableSlot g_tables[kTableCount];
std::atomic<unsigned char *> g_sjisCodes{nullptr};
std::atomic<CompiledTableSource> g_source{&compiledCodePageTable};

OrvaneCritSec &tablesLock()
{
    static OrvaneCritSec lock;
    return lock;
}

int storedCodePage(int codePage)
{
    if (codePage == 28591)
        return 1252;
    if (codePage == 52936)
        return 936;
    return codePage;
}

TableSlot *slotOf(int codePage)
{
    int cp = storedCodePage(codePage);
    const int *end = kTableCodePages + kTableCount;
    const int *it = std::lower_bound(kTableCodePages, end, cp);
    return (it != end && *it == cp) ? &g_tables[it - kTableCodePages] : nullptr;
}

uint32_t doubleByteSlots(int codePage)
{
    switch (codePage) {
    case 932: return 25183;
    case 936:
    case 52936: return 46811;
    case 949:
    case 1361:
    case 51949: return 32749;
    case 950:
    case 51936: return 38459;
    case 51932: return 25873;
    case 10001: return kMacJapaneseSlots;
    default: return 0;
    }
}

bool decodeCompiled(const CodePageTableText &text, HashConvert &table, int direction)
{
    orvane::StringBuffer joined;
    for (unsigned i = 0; i < text.pieceCount; i++) {
        if (!joined.append(text.pieces[i]))
            return false;
    }
    return decodeCodePageTable(joined.getString(), joined.length(), table, direction);
}

// Builds a table; null on any failure (nothing half-built is ever stored).
HashConvert *newTable(int codePage, uint32_t slots)
{
    HashConvert *t = HashConvert::create(codePage);
    if (t && !t->init(slots)) {
        delete t;
        return nullptr;
    }
    return t;
}

HashConvert *buildFromUnicode(int cp)
{
    bool macJapanese = cp == 10001;
    const CodePageTableText *text = g_source.load()(macJapanese ? 932 : cp);
    if (!text)
        return nullptr;
    HashConvert *t = newTable(cp, isDoubleByteTableCodePage(cp) ? doubleByteSlots(cp) : kSingleFromSlots);
    if (!t)
        return nullptr;
    bool ok = decodeCompiled(*text, *t, 1);
    if (ok && macJapanese)
        ok = decodeCompiled(compiledMacJapanesePatch(), *t, 1);
    if (!ok) {
        delete t;
        return nullptr;
    }
    return t;
}

}  // namespace

bool hasCodePageTables(int codePage) { return slotOf(codePage) != nullptr; }

bool isDoubleByteTableCodePage(int codePage) { return doubleByteSlots(codePage) != 0; }

bool ensureFromUnicodeTable(int codePage)
{
    TableSlot *slot = slotOf(codePage);
    if (!slot)
        return false;
    if (slot->fromUnicode.load(std::memory_order_acquire))
        return true;
    CritSecExitor hold(&tablesLock());
    if (slot->fromUnicode.load(std::memory_order_relaxed))
        return true;
    HashConvert *t = buildFromUnicode(storedCodePage(codePage));
    if (!t)
        return false;
    slot->fromUnicode.store(t, std::memory_order_release);
    return true;
}

bool ensureToUnicodeTable(int codePage)
{
    TableSlot *slot = slotOf(codePage);
    if (!slot)
        return false;
    int cp = storedCodePage(codePage);
    bool dbcs = isDoubleByteTableCodePage(cp);
    if (dbcs ? slot->toUnicode.load(std::memory_order_acquire) != nullptr
             : slot->lookup.load(std::memory_order_acquire) != nullptr)
        return true;
    CritSecExitor hold(&tablesLock());
    if (dbcs ? slot->toUnicode.load(std::memory_order_relaxed) != nullptr
             : slot->lookup.load(std::memory_order_relaxed) != nullptr)
        return true;

    if (cp == 10001) {
        // Mac Japanese decodes through the inverse of its patched from-Unicode table.
        if (!ensureFromUnicodeTable(cp))
            return false;
        HashConvert *t = newTable(cp, kMacJapaneseSlots);
        if (!t || !slot->fromUnicode.load(std::memory_order_relaxed)->invertInto(*t)) {
            delete t;
            return false;
        }
        t->m_direction = HashConvert::kToUnicode;
        slot->toUnicode.store(t, std::memory_order_release);
        return true;
    }
    const CodePageTableText *text = g_source.load()(cp);
    if (!text)
        return false;
    HashConvert *t = newTable(cp, dbcs ? doubleByteSlots(cp) : kSingleToSlots);
    if (!t)
        return false;
    if (!decodeCompiled(*text, *t, 0)) {
        delete t;
        return false;
    }
    if (dbcs) {
        slot->toUnicode.store(t, std::memory_order_release);
        return true;
    }
    UnicodeLookup *lookup = UnicodeLookup::createNew();
    if (lookup)
        t->fillUnicodeLookup(*lookup);
    delete t;
    if (!lookup)
        return false;
    slot->lookup.store(lookup, std::memory_order_release);
    return true;
}

HashConvert *fromUnicodeTable(int codePage)
{
    TableSlot *slot = slotOf(codePage);
    return slot ? slot->fromUnicode.load(std::memory_order_acquire) : nullptr;
}

UnicodeLookup *toUnicodeLookup(int codePage)
{
    TableSlot *slot = slotOf(codePage);
    return slot ? slot->lookup.load(std::memory_order_acquire) : nullptr;
}

HashConvert *toUnicodeHashTable(int codePage)
{
    TableSlot *slot = slotOf(codePage);
    return slot ? slot->toUnicode.load(std::memory_order_acquire) : nullptr;
}

const unsigned char *getShiftJisExtensionCodes()
{
    if (unsigned char *codes = g_sjisCodes.load(std::memory_order_acquire))
        return codes;
    CritSecExitor hold(&tablesLock());
    if (unsigned char *codes = g_sjisCodes.load(std::memory_order_relaxed))
        return codes;
    const char *text = compiledShiftJisExtensionCodes();
    DataBuffer decoded;
    ContentCoding coding;
    if (!coding.decodeBase64ToDb(text, (uint32_t)std::char_traits<char>::length(text), decoded) ||
        decoded.getSize() != 752)
        return nullptr;
    unsigned char *codes = decoded.releaseData();
    g_sjisCodes.store(codes, std::memory_order_release);
    return codes;
}

void freeAllCodePageTables()
{
    CritSecExitor hold(&tablesLock());
    deleteBytes(g_sjisCodes.exchange(nullptr));
    for (TableSlot &slot : g_tables) {
        delete slot.fromUnicode.exchange(nullptr);
        delete slot.lookup.exchange(nullptr);
        delete slot.toUnicode.exchange(nullptr);
    }
}

CompiledTableSource setCompiledTableSource(CompiledTableSource source)
{
    return g_source.exchange(source ? source : &compiledCodePageTable);
}
