// Uuencode and uudecode: the "begin <mode> <name>" framing, 45-byte lines with a length
// character, and the "`" / "end" trailer. Reached through encoding number 8.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;

class Uu {
public:
    Uu() = default;
    virtual ~Uu() = default;

    // Appends the uuencoded form (nothing for empty input). A blank mode is "644", a blank
    // name "file.dat".
    void uu_encode(const DataBuffer &bytes, const char *mode, const char *fileName, orvane::StringBuffer &out);
    // Appends the decoded bytes; mode and file name receive the begin line's values. False
    // when no "begin " line with an octal mode and a name is found.
    bool uu_decode(const char *text, DataBuffer &out, orvane::StringBuffer &mode, orvane::StringBuffer &fileName);

private:
    orvane::StringBuffer m_scratch;
};
