// libFuzzer target for the charset sniffer, the tag normaliser and RFC 2231 values: any text,
// no crash or out-of-bounds read; a normalised tag starts with '<', and is empty only when no '<'
// is left; the sniffed name comes from the text (the tag normaliser may write a quote inside a
// value as "&quot;", so it is at most six bytes per byte of text).
// Built by the ORVANE_FUZZ option as fuzz_CharsetSniff; run with -max_len=4096.
#include "FuzzCheck.h"
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/LogBase.h"
#include "foundation/ParseEngine.h"
#include "foundation/StringBuffer.h"
#include "text/MimeWordDecode.h"
#include "text/_ovHtmlHelp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);  // stops at the first NUL below
    orvane::StringBuffer charset;
    bool unicode = false;
    _ovHtmlHelp::findDeclaredCharset(text.c_str(), charset, unicode);
    if (charset.length() > 6 * std::strlen(text.c_str()))
        fuzzFail("sniffed name longer than the text can make");

    ParseEngine pe;
    pe.setString(text.c_str());
    for (int i = 0; i < 64 && !pe.atEnd(); ++i) {
        orvane::StringBuffer tag;
        const int before = pe.position();
        _ovHtmlHelp::cleanTag(pe, tag, nullptr);
        if (tag.length() && tag.getString()[0] != '<')
            fuzzFail("normal form does not start with <");
        if (tag.length() == 0) {
            if (std::strchr(pe.rest(), '<'))
                fuzzFail("no tag although a < is left");  // only a text without '<' yields nothing
            break;
        }
        if (pe.position() < before)
            fuzzFail("cursor moved back");
        orvane::StringBuffer v;
        _ovHtmlHelp::getAttributeValue(tag.getString(), "charset", v);
    }

    orvane::StringBuffer value, out, cs;
    value.appendN(data, uint32_t(size));
    LogNull log;
    if (!decodeStarEncoded(value, size % 2 ? "iso-8859-1" : nullptr, out, cs, log))
        fuzzFail("decodeStarEncoded failed");
    return 0;
}
