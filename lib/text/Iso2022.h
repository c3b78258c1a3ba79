// Stateless transcoders between the 7-bit ISO-2022 forms and their 8-bit code pages:
// ISO-2022-JP <-> Shift-JIS and ISO-2022-KR <-> EUC-KR, plus the delimiter scan that skips
// quoted text and shifted runs. Each call starts in the initial state and appends to its output.
#pragma once
#include <cstdint>

class DataBuffer;

class Japanese {
public:
    virtual ~Japanese() = default;
    void iso2022JpToShiftJis(const unsigned char *bytes, uint32_t n, DataBuffer &out);
    void shiftJisToIso2022Jp(const unsigned char *bytes, uint32_t n, DataBuffer &out);
};

class Korean {
public:
    virtual ~Korean() = default;
    void iso2022KrToEucKr(const unsigned char *bytes, uint32_t n, DataBuffer &out);
    void eucKrToIso2022Kr(const unsigned char *bytes, uint32_t n, DataBuffer &out);
};

// The first byte equal to delim1 or delim2 outside double quotes and outside ISO-2022 kanji,
// katakana and shift-out runs; null when there is none.
const unsigned char *findUnquotedDelimiter(unsigned char delim1, unsigned char delim2, const unsigned char *text,
                                           uint32_t n);
