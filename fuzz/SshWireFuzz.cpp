// libFuzzer target for the SSH wire value readers: a program of reads (first byte of each step
// picks the reader) over the rest of the input. Every reader stays inside the buffer, a failed
// read never moves the index past the buffer, and a binary string re-encodes to the bytes it
// came from. Built by the ORVANE_FUZZ option as fuzz_SshWire.
#include <cstring>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/ssh/SshWire.h"
#include "pk/mp_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t steps = data[0] % 16 + 1;
    if (size < 1 + steps)
        return 0;
    const uint8_t *program = data + 1;
    DataBuffer buf;
    buf.append(data + 1 + steps, (uint32_t)(size - 1 - steps));
    LogNull log;
    uint32_t idx = 0;
    for (size_t i = 0; i < steps; i++) {
        const uint32_t before = idx;
        bool ok = false;
        switch (program[i] % 7) {
        case 0: {
            unsigned char b;
            ok = sshParseByte(buf, idx, b);
            break;
        }
        case 1: {
            uint32_t v;
            ok = sshParseUint32(buf, idx, v);
            if (!ok && v != 0)
                fuzzFail("uint32 not cleared on failure");
            break;
        }
        case 2: {
            DataBuffer out;
            ok = sshParseBinaryString(buf, idx, out, log);
            if (ok) {
                DataBuffer again;
                sshPackBinaryString(out, again);
                if (std::memcmp(again.getData(), buf.getData() + before, again.getSize()) != 0)
                    fuzzFail("binary string does not re-encode to its bytes");
            }
            break;
        }
        case 3: {
            orvane::StringBuffer out;
            ok = sshParseString(buf, idx, out);
            if (ok && out.length() > kSshMaxTextField)
                fuzzFail("text over its limit");
            break;
        }
        case 4: {
            mp_int m;
            ok = sshParseMpInt(buf, idx, m, log);
            break;
        }
        case 5: {
            DataBuffer out;
            const uint32_t count = program[i] / 7;
            ok = sshParseBytes(buf, idx, out, count);
            if (ok && out.getSize() != count)
                fuzzFail("raw bytes count");
            break;
        }
        default: {
            bool flag;
            ok = sshParseBool(buf, idx, flag);
            break;
        }
        }
        if (idx > buf.getSize())
            fuzzFail("index past the end");
        if (ok && idx <= before && program[i] % 7 != 5)
            fuzzFail("successful read did not move");
        if (!ok)
            break;
    }
    return 0;
}
