// The signers' door to RSA. Until the RSA operations are part of the build every call fails
// plainly instead of producing something that looks like a signature.
#include "http/auth/AuthRsa.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

AuthRsaStatus authRsaSignDigest(const DataBuffer &, int, const unsigned char *, uint32_t, AuthRsaPadding, uint32_t,
                                DataBuffer &, LogBase &log)
{
    log.logError("RSA is not built yet.");
    return AuthRsaStatus::NotBuilt;
}
