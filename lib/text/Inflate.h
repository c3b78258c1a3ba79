// Deflate decompression (optionally inside the zlib wrapper) as a resumable state machine fed
// input in any pieces and writing to an output sink, plus the drivers that pull a data source
// through it. The fixed Huffman tables are shared process-wide and freed by the clean-up.
#pragma once
#include <cstdint>

#include "foundation/BitReader.h"

class LogBase;
class ProgressMonitor;
class _ovDataSource;
class _ovIoParams;
class _ovOutput;

// A decoding table. The code-length code uses the node form: 2^bits entries indexed by the
// next bits of input (least significant first); an entry consumes `bits` bits and yields
// `symbol`, or leads to `sub` for longer codes; symbol -1 without sub is a bit pattern no code
// uses. The literal/length and distance codes use the packed form only.
struct InflateTable {
    struct Entry {
        uint8_t bits;
        int16_t symbol;
        const InflateTable *sub;
    };
    uint32_t bits = 0;  // the root's width
    Entry *entries = nullptr;
    InflateTable **subs = nullptr;  // owned sub-tables
    uint32_t numSubs = 0;
    // The packed form: one array of 32-bit entries, the root and then each sub-table; every
    // entry carries its code's whole length, its decoded base value and extra-bit count.
    uint32_t *packed = nullptr;

    InflateTable() = default;
    ~InflateTable();
    InflateTable(const InflateTable &) = delete;
    InflateTable &operator=(const InflateTable &) = delete;

    // Which incomplete codes a table accepts (a complete code uses every bit pattern).
    enum class Shape {
        AnyPrefix,  // any: unused patterns decode to nothing
        Complete,  // complete, or no code at all (the code-length code)
        CompleteOrOne,  // complete, one code of one bit, or none (literal/length and distance codes)
    };

    // The root's width (capped at the longest code): wider roots send fewer codes through a
    // sub-table and cost more to fill. Codes are at most 15 bits, so with these roots one level
    // of sub-tables of at most kSubBits always suffices.
    enum : uint32_t { kRootBits = 9, kLiteralRootBits = 11, kSubBits = 7 };
    // Builds the node form of the canonical code of n lengths (0 = unused). Null when the
    // lengths describe more codes than fit (over-subscribed), an incomplete code the shape does
    // not accept, or memory runs out. Unused patterns of an accepted code decode to nothing.
    static InflateTable *build(const unsigned char *lengths, uint32_t n, Shape shape = Shape::AnyPrefix,
                               uint32_t rootBits = kRootBits);
    // The packed form of a literal/length code or (distances) a distance code, with the same
    // checks; outOfMemory tells a failed allocation from invalid lengths.
    static InflateTable *buildPacked(const unsigned char *lengths, uint32_t n, Shape shape, uint32_t rootBits,
                                     bool distances, bool &outOfMemory);
};

// The decoder's states; the numbers are the ones its callers and logs know.
enum class InflateStep : int {
    ZlibHeader = 0,
    BlockHeader = 1,  // raw deflate data starts here
    DynamicCounts = 2,
    CodeLengthCodeLengths = 3,
    CodeLengths = 4,
    LengthRepeat = 5,
    Literal = 6,
    LengthExtra = 7,
    DistanceCode = 8,
    DistanceExtra = 9,
    StoredLength = 10,
    StoredComplement = 11,
    StoredBytes = 12,
    AdlerTrailer = 13,
};

// Outcome of a decoding step; a failure's number is what the log shows as "decodeErrNum".
enum class InflateStatus : int {
    Ok = 0,
    BadZlibHeader = 1,
    BadCodeLengths = 2,  // undecodable code-length code or lengths that form no valid code
    BadLiteralCode = 3,  // undecodable literal/length code, or a literal code without end of block
    LiteralWriteFailed = 4,
    BadDistanceCode = 5,
    MatchWriteFailed = 6,
    StoredLengthMismatch = 7,  // NLEN is not the complement of LEN
    StoredWriteFailed = 8,
};

// Short English text for a status.
const char *inflateStatusText(InflateStatus s);

class InflateState {
public:
    InflateState();
    virtual ~InflateState();
    InflateState(const InflateState &) = delete;
    InflateState &operator=(const InflateState &) = delete;

    // Consumes all n bytes; true while more input is wanted or once the stream has ended,
    // false on a decode or write error. After the end, unusedIn counts the input bytes (whole
    // bytes still in the bit buffer included) that follow the deflate data.
    bool inflateBlock(const unsigned char *in, uint32_t n, uint32_t &unusedIn, _ovOutput &out, ProgressMonitor *pm,
                      LogBase &log);

    static void freeTables();
    // Whether the shared fixed tables exist at the moment.
    static bool fixedTablesBuilt();

    // Where decoding starts or resumes: ZlibHeader (the default) for a zlib stream,
    // BlockHeader for raw deflate data. Set before the first inflateBlock call.
    void setState(InflateStep step) { m_state = step; }
    InflateStep state() const { return m_state; }
    // True once the final block (and with zlib, the trailer) was read.
    bool done() const { return m_done; }
    // The Adler-32 read from a zlib trailer.
    uint32_t storedAdler() const { return m_storedAdler; }

private:
    InflateTable *m_litTable;  // owned unless it is the fixed one
    InflateTable *m_distTable;  // owned unless it is the fixed one
    InflateTable *m_clTable;  // owned
    bool m_headerSeen;
    uint32_t m_storedAdler;
    bool m_finalBlock;
    bool m_done;
    InflateStep m_state;
    uint32_t m_entry;  // the packed entry of the length or distance whose extra bits come next
    int m_hlit;
    int m_hdist;
    int m_hclen;
    int m_lengthsRead;
    int m_repeatBits;
    int m_repeatBase;
    unsigned char m_repeatValue;
    int m_pendingLength;
    int m_storedLength;
    unsigned char m_codeLengths[19 + 286 + 30];
    LsbBitStream m_bits;  // the input: bits left over from earlier pieces, then the current piece
    // 32 KB of history, then room for several 32 KB pieces, then slack for a match running
    // past the last one's end. Each full piece goes to the output; once the last is full it
    // slides down to become the history, so a match's source is always the run just before it.
    unsigned char *m_window;
    // Where output is written: the window, or space the output sink lent for one call, where
    // it stays (pieces are handed over in place). Positions below count from m_out.
    unsigned char *m_out;
    uint32_t m_writePos;
    uint32_t m_flushedPos;
    uint32_t m_pieceEnd;  // the end of the piece being written; pieces end at multiples of 32 KB of output
    uint32_t m_lowest;  // the first position a distance may reach in m_out
    // With lent space: its size, and the history written before it, which stays in the window
    // and ends at m_histEnd (at most 32 KB of it counts). Both 0 while writing to the window.
    uint32_t m_lentRoom;
    uint32_t m_histEnd;
    uint32_t m_histLen;
    // The block tables are the shared fixed ones, which this object must not delete.
    bool m_fixedBlock;

    void releaseBlockTables();
    bool flushWindow(_ovOutput &out, ProgressMonitor *pm, LogBase &log);
    // Once the write position reached the piece's end: sends the rest of the piece and, at the
    // buffer's end, slides it (with any bytes past it) down into the history. False when the
    // output refused it.
    bool finishPiece(_ovOutput &out, ProgressMonitor *pm, LogBase &log);
    bool fail(InflateStatus status, _ovOutput &out, ProgressMonitor *pm, LogBase &log);
    // Moves writing into space the sink lends (asking for room for `wish` bytes); bytes written
    // and not yet sent move with it.
    void enterLent(_ovOutput &out, uint32_t wish, LogBase &log);
    // Back to the window: the last 32 KB of output become its history, followed by the bytes
    // not yet handed over.
    void leaveLent();
    // Copies a match whose source starts before the lent space, in the window's history.
    void copyAcrossLent(uint32_t pos, uint32_t dist, uint32_t len);
    // States 6 to 9 while at least 8 bytes of the piece remain, with the same results as the
    // step-by-step machine: the loop of InflateFast.h's current method.
    InflateStatus decodeFast(_ovOutput &out, ProgressMonitor *pm, LogBase &log);
    InflateStatus decodeFastPortable(_ovOutput &out, ProgressMonitor *pm, LogBase &log);
    InflateStatus decodeFastBmi2(_ovOutput &out, ProgressMonitor *pm, LogBase &log);
};

// Pulls the whole source through the decoder in chunks of chunkSize bytes (0: 32,768).
bool inflateSource(InflateState &state, _ovDataSource &src, uint32_t chunkSize, _ovOutput &out, _ovIoParams &params,
                   uint32_t timeoutMs, LogBase &log);

// Decodes raw deflate data, or a zlib stream with its Adler-32 checked when zlib is set.
bool inflateFromSource(bool zlib, _ovDataSource &src, _ovOutput &out, _ovIoParams &params, uint32_t timeoutMs,
                       LogBase &log);
