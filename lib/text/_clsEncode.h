// _clsEncode: the encoding settings a public object keeps for its byte properties and results
// (the encoding number, uuencode mode and file name, and the charset of Q and B words), and
// the two directions between bytes and text under those settings.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

class DataBuffer;
class LogBase;

class _clsEncode {
public:
    _clsEncode();
    virtual ~_clsEncode() = default;

    void setEncodingCode(int code) { m_encodingCode = code; }
    int getEncodingCode() const { return m_encodingCode; }

    // The bytes in the object's encoding, appended to out's UTF-8 form (out emptied first
    // unless append). False for numbers without an encoder.
    bool encodeBytes(const DataBuffer &bytes, XString &out, bool append, LogBase &log);
    // The text decoded by the object's encoding into out (replaced unless append).
    bool decodeText(XString &text, DataBuffer &out, bool append, LogBase &log);

    int m_encodingCode = 1;
    int m_reserved = 0;
    orvane::StringBuffer m_uuMode;
    XString m_uuFileName;
    XString m_charset;  // named in Q and B words
};
