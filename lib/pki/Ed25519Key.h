// _ovEd25519: the Ed25519 key of the key container: the 32-byte public key and, for a private
// key, the 32-byte seed (RFC 8032), with its DER forms after RFC 8410: SubjectPublicKeyInfo,
// PKCS#8 version 0 and version 1 (comment attribute and public key), and the short PKCS#8
// form under 1.3.101.110. The seed lives in a secure buffer, wiped whenever it is replaced.
#pragma once
#include "foundation/DataBuffer.h"
#include "pk/KeyBase.h"

class Asn1;
class ClsJsonObject;
class ClsXml;
class LogBase;
namespace orvane {
class StringBuffer;
}

class _ovEd25519 : public _ovKeyBase {
public:
    enum : uint32_t { kKeyBytes = 32 };

    _ovEd25519();
    ~_ovEd25519() override;
    _ovEd25519(const _ovEd25519 &) = delete;
    _ovEd25519 &operator=(const _ovEd25519 &) = delete;
    static _ovEd25519 *createNewObject();

    void clear();
    bool copyFrom(const _ovEd25519 &other);
    bool isPrivate() const { return m_seed.getSize() != 0; }
    const DataBuffer &publicKey() const { return m_public; }
    const DataBuffer &seed() const { return m_seed; }
    // Sets the public key alone (32 bytes); false for another length.
    bool setPublicKey(const unsigned char *key, uint32_t n);

    // SubjectPublicKeyInfo, PKCS#8 v0 or v1 under 1.3.101.112, or the short form under
    // 1.3.101.110; a v1 key's comment goes to comment.
    bool loadEd25519Asn(Asn1 *tree, orvane::StringBuffer &comment, LogBase &log);
    bool toEd25519PublicKeyDer(DataBuffer &out, LogBase &log) const;
    // Version 1 (comment attribute, "ed25519 key" when none is given, and the public key) when
    // withPublicAndComment, else version 0.
    bool toEd25519Pkcs8PrivateKeyDer(bool withPublicAndComment, const char *comment, DataBuffer &out,
                                     LogBase &log) const;
    // The short form under 1.3.101.110.
    bool toEd25519PrivateKeyDer(DataBuffer &out, LogBase &log) const;

    // An Ed25519KeyValue / Ed25519PublicKey element: base64 of the public key, or of the seed
    // followed by the public key.
    bool ed25519_loadAnyXml(ClsXml &xml, LogBase &log);
    // A JWK of kty OKP, crv Ed25519: "x" the public key, "d" (private keys) the seed.
    bool loadAnyJwk_ed25519(ClsJsonObject &jwk, LogBase &log);

private:
    bool failAt(int point, LogBase &log);
    bool loadSeed(const DataBuffer &privateContent, int failPoint, LogBase &log);
    // A seed and a public key given side by side must belong together: a signer handed a
    // foreign public key would leak its secret scalar, and the pair would match the wrong
    // certificate.
    bool acceptPair(const DataBuffer &seed, const DataBuffer &stated, const char *form, LogBase &log);

    DataBuffer m_public;
    DataBuffer m_seed;
};
