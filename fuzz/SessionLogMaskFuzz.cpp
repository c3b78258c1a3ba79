// Session-log masking over any bytes: cutting the input into two sends changes nothing, every
// output line named Authorization or Proxy-Authorization (any case) shows only the mask, and
// the SOCKS5 masker keeps the length and touches nothing but password bytes; the secret masker,
// given two secrets taken from the input, shows neither however the bytes were cut.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

    // Two secrets cut from the body (no '*', which the mask is made of), then the body in three
    // pieces: the output is the same as in one piece and holds neither secret.
    if (n >= 4) {
        const size_t len1 = 1 + data[0] % 7, len2 = 1 + (data[0] >> 3) % 5;
        std::string s1(reinterpret_cast<const char *>(body), std::min(len1, n));
        std::string s2(reinterpret_cast<const char *>(body + n - std::min(len2, n)), std::min(len2, n));
        if (s1.find('*') == std::string::npos && s2.find('*') == std::string::npos &&
            s1.find('\0') == std::string::npos && s2.find('\0') == std::string::npos) {
            auto masked = [&](const std::vector<size_t> &cuts) {
                SessionSecretMasker m;
                m.setSecrets({s1.c_str(), s2.c_str()});
                DataBuffer out;
                size_t from = 0;
                for (size_t c : cuts) {
                    const size_t to = std::min(std::max(c, from), n);
                    if (!m.maskInto(body + from, static_cast<uint32_t>(to - from), out))
                        fuzzFail("secret maskInto failed");
                    from = to;
                }
                if (!m.maskInto(body + from, static_cast<uint32_t>(n - from), out) || !m.flush(out))
                    fuzzFail("secret maskInto failed");
                return std::string(reinterpret_cast<const char *>(out.getData()), out.getSize());
            };
            const std::string one = masked({});
            if (masked({cut / 2, cut}) != one)
                fuzzFail("secret masking depends on how the bytes were cut");
            if (one.find(s1) != std::string::npos || one.find(s2) != std::string::npos)
                fuzzFail("a secret is shown");
        }
    }

    DataBuffer socks;
    if (!maskSocks5UserPass(body, static_cast<uint32_t>(n), socks) || socks.getSize() != n)
        fuzzFail("SOCKS5 masking changed the length");
    for (size_t i = 0; i < n; ++i)
        if (socks.getData()[i] != body[i] && (socks.getData()[i] != '*' || i < 3))
            fuzzFail("SOCKS5 masking touched a byte that is no password");
    return 0;
}
