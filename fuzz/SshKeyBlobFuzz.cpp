// libFuzzer target for the SSH key blob readers, reached directly (a key file's MAC or check
// integers stop a fuzzer before them): the first byte picks a public blob alone, a public blob
// with PuTTY's private blob (the next two bytes give the public blob's length), or an
// openssh-key-v1 private blob. A load gives a key of the class its type name selects, private
// exactly when a private blob was read; a failure leaves no key. Built as fuzz_SshKeyBlob.
#include <cstdint>
#include <span>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pki/SshKeyBlob.h"
#include "pki/_ovPublicKey.h"

namespace {

// The type name that opens a blob (empty when the blob is too short for it).
std::span<const unsigned char> typeName(std::span<const unsigned char> blob)
{
    if (blob.size() < 4)
        return {};
    const uint32_t n = (uint32_t)blob[0] << 24 | (uint32_t)blob[1] << 16 | (uint32_t)blob[2] << 8 | blob[3];
    if (n > blob.size() - 4)
        return {};
    return blob.subspan(4, n);
}

SshKeyClass classOf(const _ovPublicKey &key)
{
    if (key.isDsa())
        return SshKeyClass::Dsa;
    if (key.isEcc())
        return SshKeyClass::Ecdsa;
    if (key.isEd25519())
        return SshKeyClass::Ed25519;
    return SshKeyClass::Rsa;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Keeps big-number work on random RSA fields short.
    if (size < 3 || size > 4096)
        return 0;
    const int mode = data[0] % 3;
    std::span<const unsigned char> rest(data + 3, size - 3);
    LogNull log;
    _ovPublicKey key;
    std::span<const unsigned char> type;
    bool ok = false;
    bool privateRead = true;
    if (mode == 2) {
        type = typeName(rest);
        orvane::StringBuffer comment;
        ok = openSShPrivKeyBlobToKey(rest, key, &comment, log);
    } else {
        const size_t split = mode == 0 ? rest.size() : std::min<size_t>(rest.size(), (size_t)data[1] << 8 | data[2]);
        DataBuffer pub, priv;
        pub.append(rest.data(), (uint32_t)split);
        priv.append(rest.data() + split, (uint32_t)(rest.size() - split));
        type = typeName(rest.first(split));
        // An ECDSA key with an empty private blob loads as a public key.
        privateRead = mode == 1 && !(priv.getSize() == 0 && sshKeyClassOf(type) == SshKeyClass::Ecdsa);
        ok = puttyKeyBlobsToKey(pub, privateRead ? &priv : nullptr, key, log);
    }
    if (!ok) {
        if (!key.isEmpty())
            fuzzFail("a failed blob load left a key behind");
        return 0;
    }
    if (key.isEmpty())
        fuzzFail("a blob load gave no key");
    if (key.isPrivateKey() != privateRead)
        fuzzFail("a loaded key is private exactly when a private blob was read");
    if (classOf(key) != sshKeyClassOf(type))
        fuzzFail("a loaded key is not of the class its type name selects");
    return 0;
}
