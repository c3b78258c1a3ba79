// The SSH wire values (RFC 4251 section 5): byte, boolean, uint32, string and mpint. Writers
// append to a DataBuffer or a ByteBuilder; readers take the buffer and a moving index (or a
// cursor) and succeed only when the whole value lies inside the buffer.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "pki/SshKeyBlob.h"

class ByteBuilder;
class ByteCursor;
class DataBuffer;
class LogBase;
class OrvaneBignum;
class XString;
class mp_int;
namespace orvane {
class StringBuffer;
}

// ---- Writers (false only when memory runs out) ----
bool sshPackByte(unsigned char b, DataBuffer &out);
bool sshPackUint32(uint32_t v, DataBuffer &out);
bool sshPackBytes(const void *p, uint32_t n, DataBuffer &out);
bool sshPackBinaryString(const DataBuffer &bytes, DataBuffer &out);
bool sshPackString(const orvane::StringBuffer &text, DataBuffer &out);
// Null writes an empty string.
bool sshPackCString(const char *text, DataBuffer &out);
// An mpint of the unsigned big-endian magnitude: leading zeros dropped, a 00 put in front of a
// set top bit; zero is the empty string.
bool sshPackMpIntBytes(const unsigned char *p, uint32_t n, DataBuffer &out);
// False when the value holds no digits (nothing appended) or its body is empty (length 0 appended).
bool sshPackMpInt(const OrvaneBignum &v, DataBuffer &out);

// ---- ByteBuilder forms (a write that does not fit fails the builder) ----
void sshPutString(ByteBuilder &b, std::span<const unsigned char> bytes);
void sshPutString(ByteBuilder &b, std::string_view text);
void sshPutString(ByteBuilder &b, const DataBuffer &bytes);
// The mpint of an unsigned big-endian magnitude, normalised as sshPackMpIntBytes.
void sshPutMpInt(ByteBuilder &b, std::span<const unsigned char> magnitude);

// ---- Cursor form: a string of at most limit bytes, viewed in place ----
[[nodiscard]] bool sshReadString(ByteCursor &c, std::span<const unsigned char> &out, uint32_t limit = UINT32_MAX);

// ---- Readers: (buffer, index in/out, destination) ----
bool sshParseByte(const DataBuffer &in, uint32_t &idx, unsigned char &out);
bool sshParseBool(const DataBuffer &in, uint32_t &idx, bool &out);
bool sshParseUint32(const DataBuffer &in, uint32_t &idx, uint32_t &out);
// Exactly count raw bytes; fails at the end of the buffer even for count 0.
bool sshParseBytes(const DataBuffer &in, uint32_t &idx, DataBuffer &out, uint32_t count);
// A string of at most kSshMaxBinaryField bytes, appended to out; failures are logged.
bool sshParseBinaryString(const DataBuffer &in, uint32_t &idx, DataBuffer &out, LogBase &log);
// A string of at most kSshMaxTextField bytes; no log lines.
bool sshParseString(const DataBuffer &in, uint32_t &idx, orvane::StringBuffer &out);
bool sshParseXString(const DataBuffer &in, uint32_t &idx, XString &out);
// The string's bytes as an unsigned magnitude (a set top bit is not a sign).
bool sshParseMpInt(const DataBuffer &in, uint32_t &idx, mp_int &out, LogBase &log);
