// Fuzz target for the DSA key readers: DER (PKCS#1-style, PKCS#8, SubjectPublicKeyInfo), the
// ssh-dss blob, JWK and XML. A key that loads must export, and its exports must load back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "doc/asn1/Asn1.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/DsaKey.h"

namespace {

bool sameBytes(const DataBuffer &a, const DataBuffer &b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

bool loadDer(const DataBuffer &der, dsa_key &key, LogNull &log)
{
    uint32_t consumed = 0;
    Asn1 *top = Asn1::DecodeToAsn(der.getData(), der.getSize(), consumed, log);
    if (!top)
        return false;
    Asn1 *c0 = top->getChild(0);
    const bool ok = top->numChildren() == 6 ? key.loadDsaPkcs1Asn(*top, log)
                    : c0                    ? key.loadDsaPkcs8Asn(*top, log)
                                            : false;
    top->decRefCount();
    return ok;
}

void exportAll(dsa_key &key, LogNull &log)
{
    DataBuffer spki, blob;
    if (key.toDsaPkcs8PublicKeyDer(spki, log)) {
        dsa_key again;
        DataBuffer spki2;
        if (!loadDer(spki, again, log) || !again.toDsaPkcs8PublicKeyDer(spki2, log) || !sameBytes(spki, spki2))
            fuzzFail("exported public key does not load back to the same bytes");
    }
    if (key.toSshDssBlob(blob)) {
        dsa_key again;
        DataBuffer blob2;
        if (!again.loadSshDssBlob({blob.getData(), blob.getSize()}, log) || !again.toSshDssBlob(blob2) ||
            !sameBytes(blob, blob2))
            fuzzFail("ssh-dss blob does not load back to the same bytes");
    }
    if (key.isPrivate()) {
        DataBuffer trad;
        if (key.toDsaPkcs1PrivateKeyDer(trad, log)) {
            dsa_key again;
            DataBuffer trad2;
            if (!loadDer(trad, again, log) || !again.toDsaPkcs1PrivateKeyDer(trad2, log) || !sameBytes(trad, trad2))
                fuzzFail("exported private key does not load back to the same bytes");
        }
    }
    orvane::StringBuffer line, xml;
    key.sshKeyFingerprintLine(line);
    key.toDsaPrivateKeyXml(key.isPrivate(), xml, log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Numbers are read in time quadratic in their length: keep inputs key-sized.
    if (size < 1 || size > 6000)
        return 0;
    LogNull log;
    dsa_key key;
    const unsigned char *body = data + 1;
    const uint32_t n = (uint32_t)(size - 1);
    bool loaded = false;
    switch (data[0] % 4) {
    case 0: {
        DataBuffer der;
        der.append(body, n);
        loaded = loadDer(der, key, log);
        break;
    }
    case 1: loaded = key.loadSshDssBlob({body, n}, log); break;
    case 2: {
        ClsJsonObject *json = ClsJsonObject::createNew();
        if (json && json->loadJson(body, n, log))
            loaded = key.loadAnyJwk_dsa(*json, log);
        if (json)
            json->decRefCount();
        break;
    }
    default: {
        ClsXml *xml = ClsXml::createNew();
        orvane::StringBuffer text;
        text.appendBytes(body, n);
        if (xml && xml->loadXml(text, true, log))
            loaded = key.loadAnyXml(*xml, log);
        if (xml)
            xml->decRefCount();
        break;
    }
    }
    if (loaded)
        exportAll(key, log);
    return 0;
}
