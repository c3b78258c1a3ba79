// libFuzzer target for the numbered binary-to-text decoders (base64 and its variants, base32,
// base58, ascii85, quoted-printable, hex, decimal, declist, eda, uu, json). The first byte picks
// the encoding; the rest is decoded as text (no crash, whatever it holds), and taken as bytes,
// encoded and decoded again, which must give the bytes back.
#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "text/EncodingByName.h"
#include "text/_clsEncode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

enum class RoundTrip {
    Exact,  // decode(encode(b)) == b
    WithoutLeadZeros,  // a number: leading zero bytes carry no value
    UpToFirstZero,  // the json form ends at its first zero byte
    None,  // decoding only
};

struct Coding {
    int code;
    RoundTrip roundTrip;
};

constexpr Coding kCodings[] = {
    {1, RoundTrip::Exact},  {2, RoundTrip::Exact},  {3, RoundTrip::Exact},
    {7, RoundTrip::Exact},  {8, RoundTrip::Exact},  {10, RoundTrip::Exact},
    {17, RoundTrip::Exact}, {18, RoundTrip::Exact}, {19, RoundTrip::WithoutLeadZeros},
    {20, RoundTrip::Exact}, {21, RoundTrip::Exact}, {22, RoundTrip::UpToFirstZero},
    {23, RoundTrip::Exact}, {24, RoundTrip::Exact}, {25, RoundTrip::Exact},
    {26, RoundTrip::Exact}, {6, RoundTrip::None},   {0, RoundTrip::None},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const Coding c = kCodings[data[0] % std::size(kCodings)];
    ++data;
    --size;
    LogNull log;
    _clsEncode enc;
    enc.setEncodingCode(c.code);

    // Decoding text.
    {
        XString text;
        text.appendUtf8N(reinterpret_cast<const char *>(data), uint32_t(size));
        DataBuffer out;
        enc.decodeText(text, out, false, log);
        orvane::StringBuffer raw;
        raw.appendN(reinterpret_cast<const char *>(data), uint32_t(size));
        DataBuffer out2;
        decodeByEncodingCode(c.code, raw, out2, true, log);
    }

    if (c.roundTrip == RoundTrip::None)
        return 0;
    DataBuffer bytes;
    bytes.append(data, uint32_t(size));
    XString text;
    if (!enc.encodeBytes(bytes, text, false, log))
        return 0;
    DataBuffer back;
    const bool decoded = enc.decodeText(text, back, false, log);
    const unsigned char *want = data;
    size_t wantLen = size;
    if (c.roundTrip == RoundTrip::WithoutLeadZeros) {
        while (wantLen > 0 && *want == 0) {
            ++want;
            --wantLen;
        }
    } else if (c.roundTrip == RoundTrip::UpToFirstZero) {
        wantLen = std::find(data, data + size, 0) - data;
    }
    // Nothing to decode may count as a failure; anything else must succeed.
    if ((!decoded && wantLen) || back.getSize() != wantLen ||
        (wantLen && std::memcmp(back.getData(), want, wantLen) != 0))
        fuzzFail("decode(encode(bytes)) differs from the bytes");
    return 0;
}
