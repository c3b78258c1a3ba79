// libFuzzer target for the whole-buffer AEAD open (AES-GCM and chacha20-poly1305) with hostile
// keys, nonces, additional data, tags and cipher text: whatever the input, no crash; a failed
// open leaves the caller's output exactly as it was and wipes what it wrote; a sealed message
// opens to its plain text, and one changed byte of cipher text, data or tag makes it fail;
// portable and accelerated paths agree.
// Built by the ORVANE_FUZZ option as fuzz_AeadOpen; run with -max_len=4096.
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "crypto/cipher/ChaChaCore.h"
#include "crypto/cipher/CipherCpu.h"
#include "crypto/cipher/_ovCrypt.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace cipher;
using Bytes = std::vector<unsigned char>;

namespace {

struct CipherDeleter {
    void operator()(_ovCrypt *c) const { OrvaneObject::deleteObject(c); }
};
using CipherPtr = std::unique_ptr<_ovCrypt, CipherDeleter>;

struct Message {
    bool gcm;
    Bytes key, nonce, aad, tag, text;
};

void configure(_ovSymSettings &s, const Message &m)
{
    s.m_cipherMode = m.gcm ? kModeGcm : kModeAead;
    s.m_keyLength = (int32_t)m.key.size() * 8;
    s.setSecretKey(m.key.data(), (uint32_t)m.key.size());
    s.setIv(m.nonce.data(), (uint32_t)m.nonce.size());
    s.m_aad.append(m.aad.data(), (uint32_t)m.aad.size());
    s.setAuthTag(m.tag.data(), (uint32_t)m.tag.size());
}

constexpr char kPrefix[] = "caller's bytes";
constexpr uint32_t kPrefixLen = sizeof kPrefix - 1;

// Opens m.text; on success returns the plain text in plain. On failure checks that the output
// holds only what the caller had and that the bytes the open wrote behind it are zero.
bool open(const Message &m, Bytes &plain)
{
    CipherPtr c(_ovCrypt::createCipher(m.gcm ? kAlgAes : kAlgChaCha20));
    _ovSymSettings s;
    configure(s, m);
    DataBuffer in, out;
    in.append(m.text.data(), (uint32_t)m.text.size());
    out.append(kPrefix, kPrefixLen);
    // Room for everything up front, so the storage the open wrote into is the one checked.
    const uint32_t room = kPrefixLen + (uint32_t)m.text.size() + 64;
    if (!out.ensureBuffer(room))
        fuzzFail("no memory");
    unsigned char *storage = out.getData();
    std::memset(storage + kPrefixLen, 0, room - kPrefixLen);
    LogNull log;
    const bool ok = c->decryptAll(s, in, out, log);
    if (out.getSize() < kPrefixLen || std::memcmp(out.getData(), kPrefix, kPrefixLen) != 0)
        fuzzFail("the open changed what the output held before");
    if (!ok) {
        if (out.getSize() != kPrefixLen)
            fuzzFail("a failed open left bytes in the output");
        if (out.getData() == storage)
            for (size_t i = 0; i < m.text.size(); i++)
                if (storage[kPrefixLen + i] != 0)
                    fuzzFail("a failed open left its plain text in memory");
        return false;
    }
    if (out.getSize() != kPrefixLen + m.text.size())
        fuzzFail("an open gave a plain text of another length");
    plain.assign(out.getData() + kPrefixLen, out.getData() + out.getSize());
    return true;
}

bool seal(const Message &m, Bytes &cipherText, Bytes &tag)
{
    CipherPtr c(_ovCrypt::createCipher(m.gcm ? kAlgAes : kAlgChaCha20));
    _ovSymSettings s;
    configure(s, m);
    DataBuffer in, out;
    in.append(m.text.data(), (uint32_t)m.text.size());
    LogNull log;
    if (!c->encryptAll(s, in, out, log))
        return false;
    cipherText.assign(out.getData(), out.getData() + out.getSize());
    tag.assign(s.authTag().getData(), s.authTag().getData() + s.authTag().getSize());
    return true;
}

void setPaths(bool portable)
{
    chachaForcePortable(portable);
    cipherForcePortable(portable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzReader in{data, size};
    const uint8_t shape = in.byte();
    Message m;
    m.gcm = shape & 1;
    const bool sealFirst = shape & 2;
    static const size_t kGcmKeys[] = {16, 24, 32};
    m.key = in.take(m.gcm ? kGcmKeys[(shape >> 2) % 3] : ((shape >> 2) & 1 ? 32 : 16 + in.byte() % 24));
    m.nonce = in.take(in.byte() % 40);
    m.aad = in.take(in.byte() % 48);
    m.tag = in.take(in.byte() % 24);
    const uint8_t tamper = in.byte();
    m.text.assign(in.p, in.p + in.n);

    Bytes verdict[2];
    bool verdictOk[2] = {};
    for (int portable = 0; portable < 2; portable++) {
        setPaths(portable != 0);
        if (!sealFirst) {
            verdictOk[portable] = open(m, verdict[portable]);
            continue;
        }
        // The fuzzer's text is the plain text: seal, open, then open with one byte changed.
        Bytes ct, tag;
        if (!seal(m, ct, tag))
            continue;
        Message sealed = m;
        sealed.text = ct;
        sealed.tag = tag;
        Bytes plain;
        if (!open(sealed, plain) || plain != m.text)
            fuzzFail("a sealed message does not open to its plain text");
        Bytes *fields[] = {&sealed.text, &sealed.aad, &sealed.tag};
        Bytes &field = *fields[tamper % 3];
        if (field.empty())
            continue;
        field[(tamper / 3) % field.size()] ^= (uint8_t)(1u << (tamper % 8));
        if (open(sealed, plain))
            fuzzFail("a changed message opened");
        verdict[portable] = ct;
        verdictOk[portable] = true;
    }
    setPaths(false);
    if (verdictOk[0] != verdictOk[1] || verdict[0] != verdict[1])
        fuzzFail("portable and accelerated paths disagree");
    return 0;
}
