// The compiled code-page tables as text: each table is one container string ("c" + base64 of a
// headed bzip2 block), kept as consecutive pieces that are joined before decoding.
// The data itself lives in CodePageTableData.cpp, written by tools/codepages/gen_codepage_tables.py.
#pragma once
#include <cstdint>

struct CodePageTableText {
    int codePage;
    const char *const *pieces;
    unsigned pieceCount;
};

// The table string of a table code page (aliases included: 28591 gives the 1252 table, 52936 the
// 936 table), or null when the code page has no tables. 10001 has no entry of its own: it is the
// 932 table plus compiledMacJapanesePatch().
const CodePageTableText *compiledCodePageTable(int codePage);

// The patch that turns the 932 from-Unicode table into the 10001 (Mac Japanese) one.
const CodePageTableText &compiledMacJapanesePatch();

// Base64 of 752 bytes: 376 big-endian Shift-JIS codes for the JIS cells of rows 0x79-0x7C.
const char *compiledShiftJisExtensionCodes();

// Characters that Windows-1258 writes as a letter byte followed by a combining tone-mark byte,
// sorted by unit.
struct VietnameseDecomposition {
    uint16_t unit;
    uint8_t letter;
    uint8_t mark;
};
const VietnameseDecomposition *compiledVietnameseDecompositions(unsigned &count);
