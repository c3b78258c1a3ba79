// libFuzzer target for the server's messages during user authentication: EXT_INFO, the
// service acceptance and the answers to a request. Any payload is read or refused without a
// crash; a server-sig-algs value read from EXT_INFO is bytes of the payload, and the RSA
// variant it gives is one of the three.
// Built by the ORVANE_FUZZ option as fuzz_SshUserAuth.
#include <cstdint>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "foundation/LogBase.h"
#include "net/ssh/SshKexInit.h"
#include "net/ssh/SshUserAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 200000)
        return 0;
    const std::span<const unsigned char> payload(data, size);
    LogNull log;
    std::string algs;
    bool found = false;
    if (SshUserAuth::parseExtInfo(payload, algs, found)) {
        if (size == 0 || data[0] != kSshMsgExtInfo)
            fuzzFail("EXT_INFO read from another message");
        if (found && std::string((const char *)data, size).find(algs) == std::string::npos)
            fuzzFail("server-sig-algs not taken from the payload");
        const int v = sshRsaVariantFromSigAlgs(algs, 0);
        if (v != 0 && (v < kSshUserAuthRsaSha1 || v > kSshUserAuthRsaSha512))
            fuzzFail("RSA variant outside 1 to 3");
    } else if (found) {
        fuzzFail("a refused EXT_INFO reported server-sig-algs");
    }
    if (SshUserAuth::isServiceAccept(payload) && data[0] != kSshMsgServiceAccept)
        fuzzFail("service acceptance read from another message");
    SshUserAuth auth;
    const SshAuthStatus st = auth.onMessage(payload, log);
    if (st == SshAuthStatus::Success && (size == 0 || data[0] != kSshMsgUserauthSuccess))
        fuzzFail("success read from another message");
    return 0;
}
