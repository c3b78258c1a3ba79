// Fuzz target for DER -> XML -> DER: DER that a strict checker of its own accepts comes back byte
// for byte, whether the XML is read with content trimmed or not; anything else is either refused
// by der_to_xml or gives XML that converts back to DER which decodes again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "doc/asn1/Asn1.h"
#include "doc/asn1/DerXml.h"
#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace {

// A strict DER reader, independent of the library's decoders. It also leaves out the few forms
// whose XML vocabulary is lossy by design: an empty BIT STRING, a constructed tag-4 element whose
// children are all tag 4 (joined into one OCTET STRING), and universal constructed forms other
// than SEQUENCE and SET.
struct StrictDer {
    const uint8_t *p;
    size_t n;
    size_t pos = 0;

    bool element(int depth, uint32_t *tagOut = nullptr)
    {
        if (depth > 48 || pos >= n)
            return false;
        const uint8_t id = p[pos++];
        const uint8_t cls = id >> 6;
        const bool constructed = id & 0x20;
        uint32_t tag = id & 0x1F;
        if (tag == 31) {
            tag = 0;
            for (int k = 0;; ++k) {
                if (pos >= n || k == 4 || (k == 0 && p[pos] == 0x80))
                    return false;
                const uint8_t b = p[pos++];
                tag = tag << 7 | (b & 0x7F);
                if (!(b & 0x80))
                    break;
            }
            if (tag < 31)
                return false;
        }
        if (pos >= n)
            return false;
        size_t len = p[pos++];
        if (len & 0x80) {
            const size_t k = len & 0x7F;
            if (k == 0 || k > 3 || n - pos < k || p[pos] == 0)
                return false;
            len = 0;
            for (size_t i = 0; i < k; ++i)
                len = len << 8 | p[pos++];
            if (len < 128)
                return false;
        }
        if (n - pos < len)
            return false;
        if (tagOut)
            *tagOut = tag;
        const uint8_t *c = p + pos;
        const size_t end = pos + len;
        if (constructed) {
            if (cls == 0 && tag != 16 && tag != 17)
                return false;
            bool allTag4 = tag == 4;
            while (pos < end) {
                StrictDer inner{p, end, pos};
                uint32_t childTag = 0;
                if (!inner.element(depth + 1, &childTag))
                    return false;
                allTag4 = allTag4 && childTag == 4;
                pos = inner.pos;
            }
            return !(tag == 4 && allTag4);
        }
        pos = end;
        if (cls != 0)
            return true;
        switch (tag) {
        case 0:
        case 16:
        case 17: return false;
        case 1: return len == 1 && (c[0] == 0 || c[0] == 0xFF);
        case 2: return len > 0 && !(len > 1 && ((c[0] == 0 && c[1] < 0x80) || (c[0] == 0xFF && c[1] >= 0x80)));
        case 3: return len > 1 && c[0] < 8 && (c[len - 1] & ((1u << c[0]) - 1)) == 0;
        case 5: return len == 0;
        case 6:
        case 13:
            if (len == 0 || (c[len - 1] & 0x80))
                return false;
            for (size_t i = 0; i < len; ++i)
                if (c[i] == 0x80 && (i == 0 || !(c[i - 1] & 0x80)))
                    return false;
            return true;
        case 12: return validUtf8(c, len);
        default: return true;
        }
    }

    static bool validUtf8(const uint8_t *s, size_t n)
    {
        for (size_t i = 0; i < n;) {
            const uint8_t b = s[i];
            size_t k = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 9;
            if (k == 9 || n - i <= k)
                return false;
            uint32_t cp = k ? b & (0x3F >> k) : b;
            for (size_t j = 1; j <= k; ++j) {
                if ((s[i + j] & 0xC0) != 0x80)
                    return false;
                cp = cp << 6 | (s[i + j] & 0x3F);
            }
            const uint32_t min[] = {0, 0x80, 0x800, 0x10000};
            if (cp < min[k] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            i += k + 1;
        }
        return true;
    }
};

bool xmlToDer(const orvane::StringBuffer &xml, bool trim, DataBuffer &der)
{
    ClsXml *doc = ClsXml::createNew();
    if (!doc)
        return false;
    orvane::StringBuffer copy;
    copy.appendSb(xml);
    LogNull log;
    const bool ok = doc->loadXml(copy, trim, log) && xml_to_der(*doc, der, log);
    doc->decRefCount();
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    StrictDer check{data, size};
    const bool strict = check.element(0) && check.pos == size;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    orvane::StringBuffer xml;
    LogNull log;
    if (!der_to_xml(der, true, false, xml, nullptr, log)) {
        if (strict)
            fuzzFail("der_to_xml refused strict DER");
        return 0;
    }
    for (bool trim : {false, true}) {
        DataBuffer back;
        if (!xmlToDer(xml, trim, back)) {
            if (strict)
                fuzzFail("xml_to_der refused the XML of strict DER");
            continue;
        }
        if (strict && !back.equals(der))
            fuzzFail("strict DER came back changed");
        uint32_t used = 0;
        Asn1 *again = Asn1::DecodeToAsn(back.getData(), back.getSize(), used, log);
        if (!again && back.getSize())
            fuzzFail("the DER written from XML does not decode");
        if (again)
            again->decRefCount();
    }
    return 0;
}
