// libFuzzer target for PKCS#7 certificate bundles: the list reader answers or refuses without a
// crash, every certificate it returns lies inside the input and is one whole DER element.
// Seeds: fuzz/corpus/Pkcs7.
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pki/OrvaneX509.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 32768)
        return 0;
    LogNull log;
    std::vector<DerBytes> certs;
    const DerBytes input(data, size);
    if (pkcs7Certificates(input, certs, log)) {
        for (DerBytes c : certs) {
            if (c.data() < data || c.data() + c.size() > data + size)
                fuzzFail("a listed certificate lies outside the bundle");
            ByteCursor cur(c);
            DerElement e;
            if (!cur.derRead(e) || !cur.empty())
                fuzzFail("a listed certificate is not one DER element");
        }
    }
    OrvaneX509 *cert = OrvaneX509::createNew();
    if (!cert)
        return 0;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    cert->loadX509Der(der, log);
    cert->decRefCount();
    return 0;
}
