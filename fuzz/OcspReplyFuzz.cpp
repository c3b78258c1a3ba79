// Fuzz target for OCSP reply reading: any bytes through parseOcspReply into JSON.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "doc/asn1/OcspReply.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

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
    DataBuffer sig;
    int status = parseOcspReply(reply, *json, nullptr, log, &sig);
    if (status < -1 || status > 255)
        fuzzFail("status out of range");
    json->decRefCount();
    return 0;
}
