// Fuzz target for the BER decoders: eager and lazy Asn1 decoding with re-encoding, expansion of
// lazy nodes, and the AsnItem list decoder with its DER writer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/AsnItem.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

void expandAll(Asn1 *node, LogNull &log, int depth)
{
    if (!node || depth > 80)
        return;
    node->parseNestedContent(false, log);
    for (int i = 0; i < node->numChildren(); i++)
        expandAll(node->getChild(i), log, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    LogNull log;
    uint32_t n = static_cast<uint32_t>(size);
    uint32_t used = 0;
    if (Asn1 *a = Asn1::DecodeToAsn(data, n, used, log)) {
        if (used > n)
            fuzzFail("consumed more than the input");
        DataBuffer der, again;
        if (a->encodeToDer(der, false, log)) {
            // What we write decodes and writes back the same.
            uint32_t used2 = 0;
            Asn1 *b = Asn1::DecodeToAsn(der.getData(), der.getSize(), used2, log);
            if (b) {
                if (b->encodeToDer(again, false, log) && !again.equals(der))
                    fuzzFail("DER re-encoding not stable");
                b->decRefCount();
            }
        }
        DataBuffer keep;
        a->encodeToDer(keep, true, log);
        a->decRefCount();
    }
    if (Asn1 *lazy = Asn1::decodeFirst(data, n, log)) {
        DataBuffer before;
        bool ok = lazy->encodeToDer(before, false, log);
        expandAll(lazy, log, 0);
        DataBuffer after;
        lazy->encodeToDer(after, false, log);
        (void)ok;
        lazy->decRefCount();
    }
    bool abort = false;
    std::unique_ptr<ExtPtrArray> list(decodeAsnList(data, n, size & 1, 1, false, abort, used, log));
    if (list) {
        for (int i = 0; i < list->getSize(); i++) {
            DataBuffer out;
            static_cast<AsnItem *>(list->elementAt(i))->encodeDer(out);
        }
    }
    return 0;
}
