// DataBuffer: the library's growable byte array (payloads, file contents, keys, wide text).
// Owned, borrowed or no memory; appends in stated byte orders, edits, search, hex output
// and file loaders. One thread at a time; no lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "foundation/OrvaneObject.h"

namespace orvane {
class StringBuffer;
}
class LogBase;
class XString;
class DataBufferView;

constexpr uint8_t kDataBufferValid = 0xDB;

class DataBuffer : public OrvaneObject {
public:
    DataBuffer() = default;
    ~DataBuffer() override;
    DataBuffer(const DataBuffer &) = delete;
    DataBuffer &operator=(const DataBuffer &) = delete;

    // Heap object; null when memory is exhausted.
    static DataBuffer *createNewObject();
    bool checkValidity() const { return m_validity == kDataBufferValid; }
    uint32_t heapSize() const override { return m_borrowed ? 0 : m_capacity; }

    // ---- Storage ----
    bool reallocExact(uint32_t n);  // new owned block of exactly n bytes (n >= size)
    bool ensureBuffer(uint32_t n);  // capacity at least n
    bool growForAppend(uint32_t n);  // room for n more bytes by the growth steps
    bool minimizeMemoryUsage();
    unsigned char *getAppendPtr(uint32_t n);  // room for n bytes and a terminator at the end
    void addToSize(uint32_t n);
    uint32_t setSize(uint32_t n);
    uint32_t shorten(uint32_t n);
    void clear();
    void clearAndFree();
    void secureClear();
    void secureClearAndFree();
    void forgetData();
    unsigned char *releaseData();  // caller frees with deleteBytes
    // Borrowed memory is never freed; in-place edits write into it.
    void borrowData(const void *p, uint32_t n);
    void borrowBytes(const void *p, uint32_t n) { borrowData(p, n); }
    // Adopts a block from allocBytes.
    void takeData(void *p, uint32_t n);
    void setOwnedData(void *p, uint32_t n) { takeData(p, n); }
    void takeDataWithCapacity(void *p, uint32_t size, uint32_t capacity);
    void takeBuffer(DataBuffer &other);
    void stealBuffer(DataBuffer &other) { takeBuffer(other); }
    void swapData(DataBuffer &other);
    void takeStringBuffer(orvane::StringBuffer &sb);

    // ---- Accessors (no validity test) ----
    uint32_t getSize() const { return m_size; }
    uint32_t getCapacity() const { return m_capacity; }
    unsigned char *getData() { return m_data; }
    const unsigned char *getData() const { return m_data; }
    const unsigned char *getDataAt(uint32_t i) const { return i < m_size ? m_data + i : nullptr; }
    unsigned char *getDataAt(uint32_t i) { return i < m_size ? m_data + i : nullptr; }
    unsigned char *getPtrInCapacity(uint32_t i) { return (m_data && i < m_capacity) ? m_data + i : nullptr; }
    unsigned char byteAt(uint32_t i) const { return i < m_size ? m_data[i] : 0; }
    unsigned char firstByte() const { return m_size ? m_data[0] : 0; }
    unsigned char lastByte() const { return m_size ? m_data[m_size - 1] : 0; }
    bool is7bit(uint32_t n) const;

    // ---- Appends: false (content unchanged) on a broken buffer or when memory runs out ----
    // The inline paths test only for room: the destructor, the one place that breaks the
    // validity byte, also leaves the capacity at 0, so a destroyed buffer never has room and
    // always reaches the validity test on the slow path.
    bool append(const void *bytes, uint32_t n)
    {
        if (bytes == nullptr || n == 0)
            return true;
        // capacity - size cannot underflow: size <= capacity.
        if (m_capacity - m_size >= n) {
            std::memcpy(m_data + m_size, bytes, n);
            m_size += n;
            return true;
        }
        return appendSlow(bytes, n);
    }
    bool appendBuffer(const DataBuffer &other);
    bool appendSb(const orvane::StringBuffer &sb);
    bool appendStr(const char *s);
    bool appendBufferRange(const DataBuffer &other, uint32_t offset, uint32_t n);
    bool appendNonNulBytes(const void *bytes, uint32_t n);
    bool appendByte(unsigned char b)
    {
        uint32_t size = m_size;
        if (size < m_capacity) {
            m_data[size] = b;
            m_size = size + 1;
            return true;
        }
        return appendByteSlow(b);
    }
    bool appendTwoBytes(unsigned char b1, unsigned char b2);
    bool appendByteN(unsigned char b, uint32_t n);
    bool appendUint16BE(uint16_t v);
    bool appendUint16LE(uint16_t v);
    bool appendUint32BE(uint32_t v);
    bool appendUint32LE(uint32_t v);
    bool appendDouble(double v);
    bool appendWideZ(const char16_t *s);
    bool appendDecimalByteList(const char *text);
    bool prepend(const void *bytes, uint32_t n);

    // ---- Edits ----
    bool removeChunk(int32_t start, int32_t n);
    void removeHead(uint32_t n);
    void replaceChar(unsigned char from, unsigned char to);
    void reverseBytes();
    void byteSwap16();
    void byteSwap32();
    void dropNonAscii();
    bool exclusiveOr(const DataBuffer &a, const DataBuffer &b);
    bool ensureOneTrailingNul();

    // ---- Search and comparison ----
    bool equals(const DataBuffer &other) const;
    bool equalsBytes(const void *bytes, uint32_t n) const;
    bool beginsWith(const void *bytes, uint32_t n) const;
    bool endsWithStr(const char *s) const;
    bool containsChar(unsigned char c) const;
    bool containsSubstring(const char *s, uint32_t n) const;
    // First occurrence; null when absent, when n is 0 or when n > size.
    const unsigned char *findBytes(const void *bytes, uint32_t n) const;
    static const unsigned char *findBytesIn(const void *hay, uint32_t hayLen, const void *bytes, uint32_t n);
    bool parseUint16(uint32_t &pos, bool littleEndian, uint16_t &out) const;
    bool copyBytesAt(bool inStoredOrder, uint32_t offset, uint32_t n, void *dest) const;

    // ---- Content as host-order UTF-16 units; a key unit of 0 does nothing ----
    bool chopAtWideChar(char16_t unit);
    void removeWideChar(char16_t unit);
    void replaceWideChar(char16_t from, char16_t to);
    // Every unit through the simple UCS-2 case mapping.
    void toLowerWide();
    void toUpperWide();
    // Replaces every match of find (units compared through the UCS-2 lower-case mapping) by
    // replacement, left to right, in content that is a wide view ending in a zero unit.
    // Returns the number of replacements; 0 leaves the content as it was.
    uint32_t replaceAllWideNoCase(XString &find, XString &replacement);

    // ---- Hex ----
    static void toHexStr(const void *bytes, uint32_t n, bool colons, orvane::StringBuffer &out);
    void toHexString(orvane::StringBuffer &out) const;

    // ---- Unicode and URL forms (defined beside their codecs in lib/text/) ----
    // The content read as UTF-32LE, appended to out as UTF-8; a partial last group is ignored.
    bool cvUtf32LeToUtf8(DataBuffer &out) const;
    // The bytes percent-encoded with the standard keep-set, appended to out.
    bool urlEncodeInto(orvane::StringBuffer &out) const;

    // ---- Named binary-to-text encodings (DataBufferEncode.cpp) ----
    // Appends the bytes in the named encoding; an unknown name empties out and fails.
    static bool encodeBytes(const char *encodingName, const void *bytes, uint32_t n, orvane::StringBuffer &out);
    bool encodeContents(const char *encodingName, orvane::StringBuffer &out) const;
    // Decodes the text by an encoding name, else by a charset name, and appends the bytes.
    bool appendEncoded(const char *text, const char *encodingName);
    // The same by encoding number or code page (text in UTF-8 converted to the code page).
    bool appendEncodedByCode(const char *text, int code);
    // The Unicode form guessed from a byte-order mark, else from the pattern of zero bytes:
    // 12000, 12001, 1200, 1201 or 65001; -1 when none (also for a dead or empty buffer).
    int detectUnicodeForm() const;

    // ---- Block-cipher padding (DataBufferPad.cpp); B is 8 when 8 is given, else 16 ----
    // Appends the pad of scheme 0 (PKCS#7), 1 (random, count last), 2 (random to the boundary),
    // 3 (zeros) or 4 (spaces); returns the pad count (0 for an unknown scheme). When random
    // bytes cannot be had the count is returned and nothing appended.
    uint32_t padForEncryption(int scheme, uint32_t blockSize);
    // Removes scheme 0 or 1 padding when it checks out; otherwise leaves the content as it is.
    // False only for a broken buffer. (Cipher decryption checks PKCS#7 itself and fails.)
    bool unpad(int scheme, uint32_t blockSize);
    // The TLS form: n + 1 bytes of value n at the end. Removes nothing.
    bool checkPadding(LogBase &log) const;

    // ---- Views and text conversions (DataBufferView.cpp, DataBufferXml.cpp) ----
    // Appends the view's unread bytes.
    bool appendView(DataBufferView &view);
    // Converts an XML document to UTF-8 in place, by byte-order mark, zero-byte pattern or the
    // declared encoding. False when the buffer is unallocated or a needed conversion yields
    // nothing; the content is then left as it was.
    bool convertXmlToUtf8(LogBase &log);
    // The value of the first encoding="..." in text, into out (emptied first).
    static bool getXmlEncoding(const char *text, orvane::StringBuffer &out);
    // out becomes the content read as UTF-16LE, in UTF-8.
    void cvUnicodeToUtf8(orvane::StringBuffer &out) const;
    // out becomes the content read in the named charset.
    void toXString(const char *charsetName, XString &out) const;

    // ---- File loaders: each replaces the content ----
    // Whole file; a null log stands for a silent one.
    bool loadFile(const char *utf8Path, LogBase *log);
    bool loadFileX(XString &path, LogBase &log);
    // min(n, rest of file) bytes from a 64-bit offset, which must lie inside the file.
    bool loadFileChunk(const char *utf8Path, int64_t offset, uint32_t n, LogBase &log);
    // File = u32 LE header length H (counting itself), H - 4 header bytes, then the body
    // (loaded here); the header bytes go to `header`.
    bool loadFileWithHeader(const char *utf8Path, DataBuffer &header, uint32_t maxHeaderLen, LogBase *log);

    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint8_t m_validity = kDataBufferValid;
    uint8_t m_borrowed = 0;
    unsigned char *m_data = nullptr;
    // Zero the block before it is released (secrets).
    uint8_t m_secure = 0;

private:
    // Bytes actually allocated for an owned block (at least the capacity); 0 otherwise.
    uint32_t m_blockSize = 0;

    bool appendSlow(const void *bytes, uint32_t n);
    bool appendByteSlow(unsigned char b);
    bool smallStepGrow(uint32_t n);
    bool appendFixed(const unsigned char *bytes, uint32_t n);
    void releaseBlock();
};
