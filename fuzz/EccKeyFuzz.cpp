// Fuzz target for the EC key readers: DER (SEC 1, PKCS#8, SubjectPublicKeyInfo in both forms),
// JWK, the SSH curve-plus-point loader, raw scalars and points, and the PuTTY / OpenSSH private
// blobs. The first byte picks the reader. A key that loads must export, and the export must
// load back to the same public point.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pk/EccKey.h"

namespace {

void checkExports(_ovEccKey &key, LogNull &log)
{
    DataBuffer spki, spkiShort;
    if (!key.toPublicKeyDer_shortFmt(spkiShort, log))
        return;  // a point wider than its curve cannot be written
    key.toPublicKeyDer(spki, log);
    _ovEccKey again;
    if (!again.loadEccDer(spkiShort, log))
        fuzzFail("exported public key does not load");
    DataBuffer spki2;
    if (!again.toPublicKeyDer_shortFmt(spki2, log) || !spki2.equals(spkiShort))
        fuzzFail("public key export not stable");
    orvane::StringBuffer text;
    key.sshKeyFingerprintLine(text, log);
    key.toJwk(false, text, log);
    if (key.isPrivate()) {
        DataBuffer p8;
        if (key.toEccPkcs8PrivateKeyDer(p8, log)) {
            _ovEccKey priv;
            if (!priv.loadEccDer(p8, log) || !priv.isPrivate())
                fuzzFail("exported private key does not load");
        }
        key.toEccPrivateKeyXml(text, log);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t which = data[0] % 7;
    const unsigned char *p = data + 1;
    const uint32_t n = (uint32_t)(size - 1);
    LogNull log;
    _ovEccKey key;
    bool loaded = false;
    switch (which) {
    case 0: {
        DataBuffer der;
        der.append(p, n);
        loaded = key.loadEccDer(der, log);
        break;
    }
    case 1: {
        ClsJsonObject jwk;
        loaded = jwk.loadJson(p, n, log) && key.loadAnyJwk_ecc(jwk, log);
        break;
    }
    case 2: {
        static const char *names[] = {"nistp256", "nistp384", "nistp521", "secp256k1", "bp-256", "p-224"};
        loaded = n > 0 && key.loadSshPubKey(names[p[0] % 6], p + 1, n - 1, log);
        break;
    }
    case 3: loaded = key.loadEccPrivateRaw(p, n, n > 0 && (p[0] & 1), log); break;
    case 4: loaded = key._loadEccPublicRaw(p, n, log); break;
    case 5:
    case 6: {
        // [point length][point][private blob]
        if (n < 1)
            return 0;
        const uint32_t plen = p[0] <= n - 1 ? p[0] : n - 1;
        DataBuffer point, blob;
        point.append(p + 1, plen);
        blob.append(p + 1 + plen, n - 1 - plen);
        loaded = key.loadPrivateFromPuttySsh(which == 5 ? "nistp256" : "nistp521", point, blob, log);
        break;
    }
    }
    if (loaded)
        checkExports(key, log);
    return 0;
}
