// Whole pages straight from the host, for allocators that carve them up themselves, and a hint
// that asks for large pages behind big blocks: touching fresh memory costs a fault per page,
// and a large page takes one fault where small ones take hundreds.
#pragma once
#include <cstddef>

enum : size_t { kLargePageBytes = 2u << 20 };

// Zeroed read-write memory of `bytes` (a multiple of kLargePageBytes) aligned to
// kLargePageBytes and backed by large pages where the host offers them; null when out of memory.
void *pageMapLarge(size_t bytes);
// Unmaps what pageMapLarge gave (the same size).
void pageUnmap(void *p, size_t bytes);

// Gives the whole pages inside [p, p + bytes) back to the host; they stay usable and read as
// zeros. Bytes on pages only partly inside the range keep their values.
void pageDecommit(void *p, size_t bytes);

// Asks for large pages behind the large-page-aligned part of [p, p + bytes) of any writable
// block; a hint that changes nothing observable and may be ignored.
void pageAdviseLarge(void *p, size_t bytes);
