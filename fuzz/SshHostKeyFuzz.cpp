// libFuzzer target for the server's host key and its signature over a fixed exchange hash: the
// first byte picks the negotiated host-key code, the next two the host-key blob's length; the rest
// after the blob is the signature blob. Decoding never reads past either blob; a fingerprint text
// is recorded only for a key of the negotiated type (Ed25519 only with a valid signature), and it
// names that type. Built as fuzz_SshHostKey.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/ssh/SshHostKey.h"

namespace {

// The exchange hash the seeds are signed over: 32 bytes of 0x5A.
enum : uint32_t { kHashBytes = 32, kHashFill = 0x5A, kCodes = 8 };

// The blob's opening type name ("" when it does not fit).
std::string typeName(std::span<const unsigned char> blob)
{
    if (blob.size() < 4)
        return {};
    const uint32_t n = (uint32_t)blob[0] << 24 | (uint32_t)blob[1] << 16 | (uint32_t)blob[2] << 8 | blob[3];
    if (n > blob.size() - 4)
        return {};
    return std::string((const char *)blob.data() + 4, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Keeps big-number work on random RSA and DSA fields short.
    if (size < 3 || size > 4096)
        return 0;
    const SshHostKeyCode alg = (SshHostKeyCode)(data[0] % kCodes + 1);
    const size_t rest = size - 3;
    const size_t split = std::min<size_t>(rest, (size_t)data[1] << 8 | data[2]);
    const std::span<const unsigned char> blob(data + 3, split), sig(data + 3 + split, rest - split);
    unsigned char h[kHashBytes];
    std::memset(h, kHashFill, sizeof h);

    LogNull log;
    orvane::StringBuffer fingerprint, session;
    const bool ok = sshVerifyHostKey(alg, blob, sig, h, fingerprint, &session, log);
    const char *keyType = sshHostKeyKeyType(alg);
    if (!keyType)
        fuzzFail("a host-key code of the table has no key type");
    const std::string fp(fingerprint.getString(), fingerprint.length());
    if (!fp.empty()) {
        if (typeName(blob) != keyType)
            fuzzFail("a fingerprint recorded for a key of another type");
        if (fp.compare(0, std::strlen(keyType) + 1, std::string(keyType) + " ") != 0)
            fuzzFail("the fingerprint text does not name the key type");
    }
    if (alg == kSshHostKeyEd25519 && fp.empty() == ok)
        fuzzFail("an Ed25519 fingerprint is recorded exactly when the signature is valid");
    if (ok != (session.length() != 0))
        fuzzFail("the session line is written exactly for a verified signature");
    return 0;
}
