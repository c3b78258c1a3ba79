// Fuzz target for the RSA key loaders: DER (PKCS#1, PKCS#8, SubjectPublicKeyInfo), JWK, XML
// RSAKeyValue and the PEM key-attribute block. A key that loads must export, and its exports
// must load back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/RsaKey.h"

namespace {

// Every export of a loaded key, and the DER forms read back to the same bytes.
void exportAll(rsa_key &key, LogNull &log)
{
    DataBuffer pub1, pub8;
    const bool havePub = key.toRsaPkcs1PublicKeyDer(pub1, log) && key.toRsaPkcs8PublicKeyDer(pub8, log);
    orvane::StringBuffer text;
    key.sshKeyFingerprintLine(text);
    key.toRsaPublicKeyPem(false, text, log);
    key.logKeyAttributes(text, log);
    if (havePub) {
        rsa_key again;
        DataBuffer pub8b;
        if (!again.loadRsaDer(pub8, log))
            fuzzFail("exported public key does not load");
        if (!again.toRsaPkcs8PublicKeyDer(pub8b, log) || !pub8b.equals(pub8))
            fuzzFail("public key export not stable");
    }
    if (key.isPrivate()) {
        DataBuffer priv1, priv8;
        orvane::StringBuffer xml;
        key.toRsaPrivateKeyXml(xml, log);
        key.toRsaPrivateKeyPem(true, text, log);
        if (key.toRsaPkcs1PrivateKeyDer(priv1, log)) {
            rsa_key again;
            DataBuffer priv1b;
            if (!again.loadRsaDer(priv1, log) || !again.isPrivate())
                fuzzFail("exported private key does not load");
            if (!again.toRsaPkcs1PrivateKeyDer(priv1b, log) || !priv1b.equals(priv1))
                fuzzFail("private key export not stable");
        }
        key.toRsaPkcs8PrivateKeyDer(priv8, log);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Numbers are read in time quadratic in their length: keep inputs key-sized.
    if (size < 1 || size > 6000)
        return 0;
    LogNull log;
    rsa_key key;
    const unsigned char *body = data + 1;
    const uint32_t n = (uint32_t)(size - 1);
    bool loaded = false;
    switch (data[0] % 4) {
    case 0: {
        DataBuffer der;
        der.append(body, n);
        loaded = key.loadRsaDer(der, log);
        break;
    }
    case 1: {
        ClsJsonObject *json = new ClsJsonObject();
        if (json->loadJson(body, n, log))
            loaded = key.loadAnyJwk_rsa(*json, log);
        json->decRefCount();
        break;
    }
    case 2: {
        ClsXml *xml = ClsXml::createNew();
        orvane::StringBuffer text;
        text.appendBytes(body, n);
        if (xml && xml->loadXml(text, true, log))
            loaded = key.loadAnyXml(*xml, log);
        if (xml)
            xml->decRefCount();
        break;
    }
    default: {
        orvane::StringBuffer text;
        text.appendBytes(body, n);
        key.setKeyAttributes(text.getString(), log);
        orvane::StringBuffer listing;
        key.logKeyAttributes(listing, log);
        return 0;
    }
    }
    if (loaded)
        exportAll(key, log);
    return 0;
}
