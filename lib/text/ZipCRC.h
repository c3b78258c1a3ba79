// CRC-32 of zip, gzip and PNG (reflected polynomial 0xEDB88320, initial 0xFFFFFFFF, final
// inversion): a running checksum object and a one-shot form with a text/binary guess.
#pragma once
#include <cstdint>

class ZipCRC {
public:
    ZipCRC();
    virtual ~ZipCRC();

    void beginStream();
    void moreData(const unsigned char *data, uint32_t count);
    uint32_t endStream() const;

    // CRC of the bytes; with isBinary given, also 1 for binary or 0 for text.
    static uint32_t crc32Buffer(const unsigned char *data, uint32_t count, int *isBinary = nullptr);
    static void freeTable();

private:
    uint32_t m_crc;
};
