// Session-log masking over any bytes: cutting the input into two sends changes nothing, every
// output line named Authorization or Proxy-Authorization (any case) shows only the mask, and
// the SOCKS5 masker keeps the length and touches nothing but password bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "net/SessionLogMask.h"

namespace {

std::string run(SessionLogMasker &m, const uint8_t *p, size_t n)
{
    DataBuffer out;
    if (!m.maskInto(p, static_cast<uint32_t>(n), out))
        fuzzFail("maskInto failed");
    return std::string(reinterpret_cast<const char *>(out.getData()), out.getSize());
}

bool isCredentialName(const std::string &name)
{
    std::string lower;
    for (char c : name)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return lower == "authorization" || lower == "proxy-authorization";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cut = size > 1 ? data[0] % size : 0;
    const uint8_t *body = data + 1;
    const size_t n = size - 1;

    SessionLogMasker whole;
    const std::string a = run(whole, body, n);
    SessionLogMasker split;
    std::string b = run(split, body, cut < n ? cut : n);
    b += run(split, body + (cut < n ? cut : n), n - (cut < n ? cut : n));
    if (a != b)
        fuzzFail("output depends on how the bytes were cut");

    size_t lineStart = 0;
    while (lineStart <= a.size()) {
        size_t end = a.find('\n', lineStart);
        if (end == std::string::npos)
            end = a.size();
        const std::string line = a.substr(lineStart, end - lineStart);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && isCredentialName(line.substr(0, colon))) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.back() == '\r')
                value.pop_back();
            if (value != SessionLogMasker::kMask)
                fuzzFail("a credential header value is shown");
        }
        lineStart = end + 1;
    }

    DataBuffer socks;
    if (!maskSocks5UserPass(body, static_cast<uint32_t>(n), socks) || socks.getSize() != n)
        fuzzFail("SOCKS5 masking changed the length");
    for (size_t i = 0; i < n; ++i)
        if (socks.getData()[i] != body[i] && (socks.getData()[i] != '*' || i < 3))
            fuzzFail("SOCKS5 masking touched a byte that is no password");
    return 0;
}
