// libFuzzer target for the legacy private-key blob: any bytes either are refused (with nothing
// written) or give one strict DER RSAPrivateKey: version 0 and eight non-negative INTEGERs in
// their shortest form, nothing after the SEQUENCE.
#include <cstdint>

#include "FuzzCheck.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "pki/windows/MsKeyExport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    DataBuffer blob, der;
    blob.append(data, static_cast<uint32_t>(size));
    if (!privateKeyBlobToPkcs1(blob, der)) {
        if (der.getSize() != 0)
            fuzzFail("a refused blob left output behind");
        return 0;
    }
    ByteCursor c(der.getData(), der.getSize());
    ByteCursor seq;
    if (!c.derExpect(kDerSequence, seq) || !c.empty())
        fuzzFail("output is not one SEQUENCE");
    for (int i = 0; i < 9; ++i) {
        DerElement n;
        if (!seq.derExpect(kDerInteger, n) || n.content.empty())
            fuzzFail("missing INTEGER");
        if (n.content[0] & 0x80)
            fuzzFail("negative INTEGER");
        if (n.content.size() > 1 && n.content[0] == 0 && !(n.content[1] & 0x80))
            fuzzFail("INTEGER not in its shortest form");
        if (i == 0 && (n.content.size() != 1 || n.content[0] != 0))
            fuzzFail("version is not 0");
    }
    if (!seq.empty())
        fuzzFail("bytes after the ninth INTEGER");
    return 0;
}
