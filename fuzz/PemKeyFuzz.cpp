// libFuzzer target for private keys from PEM text and DER: any input loads or fails without a
// crash, every key that loads is a private key whose PKCS#8 form reads back into the same key,
// and the container's PEM output reads back to the same lists. The first byte picks the route: PEM text, DER, or DER in PEM armour.
// Built by the ORVANE_FUZZ option as fuzz_PemKey; seeds in fuzz/corpus/PemKey.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/ClsPem.h"
#include "pki/_ovPublicKey.h"
#include "text/ContentCoding.h"

namespace {

void checkRoundTrip(_ovPublicKey &key, LogBase &log)
{
    if (key.isEmpty() || !key.isPrivateKey())
        fuzzFail("a private-key load gave no private key");
    DataBuffer p8, again;
    if (!key.toPrivKeyDer(false, p8, log))
        fuzzFail("a loaded key does not export");
    _ovPublicKey back;
    if (!back.loadAnyDerPw(p8, "", log) || !back.toPrivKeyDer(false, again, log))
        fuzzFail("exported PKCS8 does not load back");
    if (!again.equals(p8))
        fuzzFail("PKCS8 round trip changed the key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    const int route = data[0] % 3;
    ++data;
    --size;
    LogNull log;
    if (route == 1) {
        DataBuffer der;
        der.append(data, (uint32_t)size);
        _ovPublicKey key;
        if (key.loadAnyDerPw(der, "", log) && key.isPrivateKey())
            checkRoundTrip(key, log);
        else if (!key.loadAnyDer(der, log) && !key.isEmpty())
            fuzzFail("a failed load left a key behind");
        return 0;
    }
    std::string text;
    if (route == 2) {
        orvane::StringBuffer b64;
        ContentCoding::encodeBase64(data, (uint32_t)size, b64);
        text = "-----BEGIN RSA PRIVATE KEY-----\n" + std::string(b64.getString(), b64.length()) +
               "\n-----END RSA PRIVATE KEY-----\n";
    } else {
        text.assign(reinterpret_cast<const char *>(data), size);
    }
    ClsPem *pem = ClsPem::createNewObject();
    if (!pem)
        return 0;
    XString t, pw;
    t.setFromUtf8N(text.data(), (uint32_t)text.size());
    pem->clsLoadPem(t, pw, nullptr, log);
    for (int i = 0; i < pem->getNumPrivateKeys(); ++i) {
        _ovPublicKey key;
        if (!pem->loadPrivateKey(i, key, log))
            fuzzFail("a listed key does not copy out");
        checkRoundTrip(key, log);
    }
    // What the container writes (without attribute lines) reads back to the same lists.
    orvane::StringBuffer out;
    XString none;
    if (pem->toPem(false, false, true, false, "", none, out, log)) {
        ClsPem *again = ClsPem::createNewObject();
        if (again) {
            XString text2;
            text2.setFromUtf8N(out.getString(), out.length());
            again->clsLoadPem(text2, pw, nullptr, log);
            if (again->getNumPrivateKeys() != pem->getNumPrivateKeys() ||
                again->getNumPublicKeys() != pem->getNumPublicKeys() || again->getNumCsrs() != pem->getNumCsrs() ||
                again->getNumCrls() != pem->getNumCrls())
                fuzzFail("toPem output does not load back to the same lists");
            again->decRefCount();
        }
    }
    pem->decRefCount();
    return 0;
}
