// Fuzz target for OCSP reply reading: any bytes through parseOcspReply into JSON, and the
// certificate DER it hands out through the certificate loader.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "doc/asn1/OcspReply.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "pki/OcspVerify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    LogNull log;
    DataBuffer reply;
    reply.append(data, static_cast<uint32_t>(size));
    ClsJsonObject *json = ClsJsonObject::createNew();
    if (!json)
        return 0;
    DataBuffer sig, certsDer;
    int status = parseOcspReply(reply, *json, &certsDer, log, &sig);
    if (status < -1 || status > 255)
        fuzzFail("status out of range");
    if (status != 0 && certsDer.getSize() != 0)
        fuzzFail("certificates handed out from a reply that was not successful");
    ExtPtrArrayRc certs;
    loadOcspReplyCertificates(certsDer, certs, log);
    json->decRefCount();
    return 0;
}
