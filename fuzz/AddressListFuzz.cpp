// libFuzzer target for address lists: any text parses without a crash (nesting stays bounded),
// no entry is empty, the list writes back, and an address field written by the mail writer is whole header lines.
// Built by the ORVANE_FUZZ option as fuzz_AddressList; run with -max_len=2048.
#include <cstdint>
#include <string>

#include "HeaderSafety.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "http/message/MimeField.h"
#include "http/message/_ovEmailAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    LogNull log;
    ExtPtrArray list;
    list.m_ownsObjects = true;
    if (!parseEmailAddressList(text.c_str(), list, 0, log))
        fuzzFail("parser refused text at depth 0");
    orvane::StringBuffer out;
    emitAsMimeField(list, 0, true, true, (size & 1) != 0, out, log);
    // Every entry carries something: text that is no address becomes an entry of its own.
    for (int i = 0; i < list.getSize(); ++i) {
        auto *a = static_cast<_ovEmailAddress *>(list.elementAt(i));
        if (!a || (a->getName().length() == 0 && a->getAddress().length() == 0))
            fuzzFail("empty entry in a parsed list");
    }
    ExtPtrArray again;
    again.m_ownsObjects = true;
    if (!parseEmailAddressList(out.getString(), again, 0, log))
        fuzzFail("written list refused");

    MimeField f;
    MimeControl ctrl;
    ctrl.m_mailOption = true;
    f.mfSetContents("To", text.c_str(), ctrl, log);
    orvane::StringBuffer line;
    f.emitMfEncoded(line, (size & 2) ? 1252 : 65001, ctrl, log);
    line.append("\r\n");
    checkHeaderLines(std::string(line.getString(), line.length()));
    return 0;
}
