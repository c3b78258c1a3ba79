// The process-wide code-page tables: for every table code page a from-Unicode HashConvert and a
// to-Unicode UnicodeLookup (single-byte) or HashConvert (double-byte), decoded from the compiled
// strings on first use and kept until freeAllCodePageTables.
#pragma once
#include <cstdint>

class HashConvert;
class UnicodeLookup;
struct CodePageTableText;

// Whether the code page converts through tables, and whether those are double-byte tables.
bool hasCodePageTables(int codePage);
bool isDoubleByteTableCodePage(int codePage);

// Load the code page's table for one direction if needed. False when the code page has no
// tables, its compiled table is damaged, or memory is exhausted.
bool ensureFromUnicodeTable(int codePage);
bool ensureToUnicodeTable(int codePage);

// The loaded tables (null before the matching ensure call succeeded). 936 and 52936 share one
// pair of tables, as do 1252 and 28591.
HashConvert *fromUnicodeTable(int codePage);
UnicodeLookup *toUnicodeLookup(int codePage);  // single-byte code pages
HashConvert *toUnicodeHashTable(int codePage);  // double-byte code pages

// The 376 big-endian Shift-JIS codes (752 bytes) of the JIS rows 0x79-0x7C, decoded on first
// use; null when they cannot be decoded.
const unsigned char *getShiftJisExtensionCodes();

// Deletes every table and the code list; later conversions load them again. Must not run while
// conversions are in progress.
void freeAllCodePageTables();

// Where the compiled table strings come from (compiledCodePageTable by default). Tests swap in a
// source of damaged strings to check that loading fails; null restores the default. Returns the
// previous source. Call only while no conversion runs.
using CompiledTableSource = const CodePageTableText *(*)(int codePage);
CompiledTableSource setCompiledTableSource(CompiledTableSource source);
