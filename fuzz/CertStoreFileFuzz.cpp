// libFuzzer target for the files of a store folder: any bytes read as a certificate file give
// only certificates that parsed, each paired with the key only when it is the key's own, and
// any bytes read as a key file give a private RSA or EC key or nothing. The names and the
// extensions of every certificate found then go through the text rendering and the decoder,
// whose size answer must fit what it writes.
// The first byte splits the input: the key file's bytes, then the certificate file's.
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "doc/asn1/Oid.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pki/OrvaneX509.h"
#include "pki/_ovPublicKey.h"
#include "pki/platform/SystemStoreApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 16384)
        return 0;
    const size_t keyLen = (size_t(data[0]) * 64) % size;
    DataBuffer keyBytes, certBytes;
    keyBytes.append(data + 1, static_cast<uint32_t>(keyLen > 0 ? keyLen - 1 : 0));
    certBytes.append(data + keyLen, static_cast<uint32_t>(size - keyLen));
    LogNull log;
    SysStoreKey *key = SysStoreKey::loadBytes(keyBytes, "fuzz.key", log);
    if (key && (!key->key().isPrivateKey() || !(key->key().isRsa() || key->key().isEcc())))
        fuzzFail("a key file gave no private RSA or EC key");
    std::vector<SysCertContext *> certs;
    if (sysParseStoreFile(certBytes, key, certs) != static_cast<int>(certs.size()))
        fuzzFail("the count of certificates read differs from those handed out");
    for (SysCertContext *c : certs) {
        if (!c->x509().isLoaded())
            fuzzFail("a context without a parsed certificate");
        if (c->key() && (c->key() != key || !key->matches(c->x509())))
            fuzzFail("a certificate paired with a key that is not its own");
        for (DerBytes name : {c->x509().subjectDer(), c->x509().issuerDer()}) {
            const uint32_t n = sysCertNameToStrW(kX509Pkcs7Encoding, name, kCertX500NameStr, nullptr, 0);
            std::vector<char16_t> text(n ? n : 1);
            if (sysCertNameToStrW(kX509Pkcs7Encoding, name, kCertX500NameStr, text.data(), n) != n || text[n - 1] != 0)
                fuzzFail("name text length differs from its size answer");
        }
        for (const X509Extension &e : c->x509().extensions()) {
            orvane::StringBuffer oid;
            if (!oidContentToText(e.oid.data(), e.oid.size(), false, oid))
                continue;
            uint32_t size = 0;
            if (!sysCryptDecodeObject(kX509Pkcs7Encoding, oid.getString(), e.value.data(),
                                      static_cast<uint32_t>(e.value.size()), 0, nullptr, size))
                continue;
            std::vector<unsigned char> buf(size + 1);
            uint32_t got = size;
            if (!sysCryptDecodeObject(kX509Pkcs7Encoding, oid.getString(), e.value.data(),
                                      static_cast<uint32_t>(e.value.size()), 0, buf.data(), got) ||
                got != size)
                fuzzFail("decoded extension does not fit its size answer");
        }
        c->decRefCount();
    }
    if (key)
        key->decRefCount();
    return 0;
}
