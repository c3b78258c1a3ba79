// libFuzzer target for the server's KEXINIT: any payload parses or is refused without a crash;
// an accepted one gives codes only from the tables, and a refused choice names a fail code.
// Strict key exchange is agreed only in a first exchange whose server list names its marker.
// Built by the ORVANE_FUZZ option as fuzz_SshKexInit.
#include <cctype>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/ssh/SshKexInit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 200000)
        return 0;
    SshKexPrefs prefs;
    prefs.allowCompression = (size & 1) != 0;
    prefs.preferCtr = (size & 2) != 0;
    SshKexInit ki(prefs);
    LogNull log;
    DataBuffer mine;
    const bool first = (size & 4) != 0;
    if (!ki.build("SSH-2.0-OpenSSH_9.2p1", mine, log, first))
        return 0;
    SshNegotiated neg;
    int failCode = -1;
    const std::span<const unsigned char> payload(data, size);
    SshKexInitMsg msg;
    const SshKexInitStatus st = parseKexInit(payload, msg);
    if (st == SshKexInitStatus::Ok && msg.listsRead != kSshKexInitListCount)
        fuzzFail("accepted KEXINIT with lists missing");
    if (ki.serverKex(payload, "SSH-2.0-OpenSSH_9.2p1", neg, failCode, nullptr, log)) {
        if (st != SshKexInitStatus::Ok)
            fuzzFail("choices made on a refused KEXINIT");
        if (failCode != kSshKexFailNone || !sshKexByCode(neg.kex) || !sshHostKeyByCode(neg.hostKey) ||
            !sshCipherByCode(neg.cipherIn) || !sshCipherByCode(neg.cipherOut) || !sshMacByCode(neg.macIn) ||
            !sshMacByCode(neg.macOut))
            fuzzFail("negotiated a code outside the tables");
        std::string kexList = msg.lists[kListKex];
        for (char &ch : kexList)
            ch = (char)std::tolower((unsigned char)ch);  // the server's names count ignoring case
        if (neg.strictKex && (!first || kexList.find(kSshStrictKexServer) == std::string::npos))
            fuzzFail("strict key exchange without its offer and answer");
        if (neg.userAuthRsaVariant < kSshUserAuthRsaSha1 || neg.userAuthRsaVariant > kSshUserAuthRsaSha512)
            fuzzFail("user-auth RSA variant outside 1 to 3");
        // Nothing unencrypted or unauthenticated unless the caller named it.
        if (neg.cipherIn == kSshCipherNone || neg.cipherOut == kSshCipherNone || neg.macIn == kSshMacNone ||
            neg.macOut == kSshMacNone)
            fuzzFail("negotiated none without the caller naming it");
    } else if (st == SshKexInitStatus::Ok && failCode == kSshKexFailNone) {
        fuzzFail("failed negotiation without a fail code");
    }
    return 0;
}
