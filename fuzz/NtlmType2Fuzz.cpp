// NTLM TYPE2 parser and the TYPE3 built from it. Properties: a parsed message's target
// information lies within the (padded) input, and a TYPE3 made from any accepted TYPE2 decodes to an
// authenticate message whose payload offsets stay inside it.
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "auth/ClsNtlm.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    NtlmChallenge ch;
    const NtlmType2Status st = parseNtlmType2Bytes(data, static_cast<uint32_t>(size), ch);
    if (st != NtlmType2Status::Ok)
        return 0;
    // Short messages read as padded with 48 zero bytes; nothing may come from beyond that.
    if (ch.targetInfo.getSize() > size + 48)
        fuzzFail("target information larger than the padded message");

    orvane::StringBuffer b64;
    DataBuffer::encodeBytes("base64", data, static_cast<uint32_t>(size), b64);
    ClsNtlm *ntlm = ClsNtlm::create();
    XString user, pass, t2, t3;
    user.setFromUtf8("user");
    pass.setFromUtf8("pass");
    ntlm->setUserName(user);
    ntlm->setPassword(pass);
    ntlm->setNtlmVersion(size % 2 ? 2 : 1);
    t2.setFromSbUtf8(b64);
    _ovLogger log;
    if (ntlm->genType3(t2, t3, log)) {
        DataBuffer m;
        m.appendEncoded(t3.getUtf8(), "base64");
        ByteCursor c(m.getData(), m.getSize());
        uint32_t type = 0;
        if (!c.consumeIf("NTLMSSP\0", 8) || !c.u32le(type) || type != 3)
            fuzzFail("TYPE3 without its header");
        for (int i = 0; i < 5; ++i) {
            uint16_t len = 0, max = 0;
            uint32_t off = 0;
            if (!c.u16le(len) || !c.u16le(max) || !c.u32le(off) || len != max ||
                static_cast<uint64_t>(off) + len > m.getSize())
                fuzzFail("TYPE3 security buffer outside the message");
        }
    }
    ntlm->decRefCount();
    return 0;
}
