// The storage of XML documents: elements, their texts, attribute packs and child lists are carved
// from the chunks of an arena instead of one allocation each, and the whole arena goes at once
// when the last document holding pieces of it lets go, with no walk over the elements.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

// Invariants: a document allocates and recycles only through its own arena, under its own lock
// (or before anyone else can see it). A document references every arena its elements hold pieces
// of, so a piece recycled into its own arena, whatever arena it came from, outlives every use.
class XmlArena {
public:
    enum : uint32_t {
        kAlign = 8,
        kFirstChunk = 1024,  // small documents stay small; chunks grow to the supply's size
        kMaxPiece = 8192,  // larger pieces are heap blocks of their own
        kMinClass = 3,  // 8-byte pieces
        kMaxClass = 13,  // kMaxPiece
    };

    // One reference for the caller; null when out of memory.
    static XmlArena *createNew();
    void retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Frees every chunk and large piece with the last reference.
    void release();
    // Arenas of the process not yet freed (leak checks).
    static long liveArenas();

    // A piece of at least `bytes` bytes aligned to kAlign; null when out of memory.
    void *allocate(uint32_t bytes)
    {
        const uint32_t n = bytes <= kAlign ? kAlign : (bytes + kAlign - 1) & ~uint32_t(kAlign - 1);
        if (n <= kMaxPiece) {
            // The list of class c holds pieces of 2^c bytes or more.
            const uint32_t c = 32 - (uint32_t)__builtin_clz(n - 1);
            if (void *p = m_free[c]) {
                m_free[c] = *static_cast<void **>(p);
                return p;
            }
            if (n <= uint32_t(m_end - m_next)) {
                void *p = m_next;
                m_next += n;
                return p;
            }
        }
        return allocateSlow(n);
    }
    // Takes back a piece for reuse; `bytes` is exactly the size it was asked for. The piece may
    // come from any arena the caller's document references.
    void recycle(void *piece, uint32_t bytes);

    // Copies n bytes and a NUL into a new piece; null when out of memory.
    char *copyText(const char *text, uint32_t n)
    {
        char *p = static_cast<char *>(allocate(n + 1));
        if (p) {
            copyBytes(p, text, n);
            p[n] = 0;
        }
        return p;
    }
    // Names and texts of documents are mostly short: up to 16 bytes are moved in two overlapping
    // loads and stores each instead of a call.
    static void copyBytes(char *dst, const char *src, uint32_t n)
    {
        if (n >= 8 && n <= 16) {
            uint64_t a, b;
            std::memcpy(&a, src, 8);
            std::memcpy(&b, src + n - 8, 8);
            std::memcpy(dst, &a, 8);
            std::memcpy(dst + n - 8, &b, 8);
        } else if (n >= 4 && n < 8) {
            uint32_t a, b;
            std::memcpy(&a, src, 4);
            std::memcpy(&b, src + n - 4, 4);
            std::memcpy(dst, &a, 4);
            std::memcpy(dst + n - 4, &b, 4);
        } else if (n < 4) {
            for (uint32_t i = 0; i < n; ++i)
                dst[i] = src[i];
        } else {
            std::memcpy(dst, src, n);
        }
    }

    XmlArena(const XmlArena &) = delete;
    XmlArena &operator=(const XmlArena &) = delete;

private:
    struct Chunk;
    struct Large;
    XmlArena() = default;
    ~XmlArena();
    void *allocateSlow(uint32_t n);
    bool addChunk(uint32_t atLeast);
    void pushFree(void *piece, uint32_t bytes);

    std::atomic<int> m_refs{1};
    char *m_next = nullptr;
    char *m_end = nullptr;
    Chunk *m_chunks = nullptr;
    uint32_t m_nextChunkBytes = kFirstChunk;
    void *m_free[kMaxClass + 1] = {};
    std::mutex m_largeLock;  // large pieces are given back by whichever document holds them
    Large *m_large = nullptr;
};

// One counted reference to an arena, for the owners that hold several.
class XmlArenaRefs {
public:
    XmlArenaRefs() = default;
    ~XmlArenaRefs();
    XmlArenaRefs(const XmlArenaRefs &) = delete;
    XmlArenaRefs &operator=(const XmlArenaRefs &) = delete;

    // Takes over the caller's reference; false (reference released) when out of memory.
    bool adopt(XmlArena *arena);
    // Adds a reference to every arena the other holds; false when out of memory.
    bool shareFrom(const XmlArenaRefs &other);

private:
    XmlArena **m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
