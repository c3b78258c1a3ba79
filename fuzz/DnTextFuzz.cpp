// libFuzzer target for DN text: any text makes a Name or is refused without a crash; a Name
// that is made is one DER SEQUENCE and renders to text (values are not quoted, so the text need
// not make the same Name again).
// Seeds: fuzz/corpus/DnText.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pki/DistinguishedName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find('\0') != std::string::npos)
        return 0;
    LogNull log;
    DataBuffer der;
    if (!dnStringToDer(text.c_str(), der, log))
        return 0;
    ByteCursor c(der.getData(), der.getSize());
    DerElement e;
    if (!c.derExpect(kDerSequence, e) || !c.empty())
        fuzzFail("a made Name is not one DER SEQUENCE");
    orvane::StringBuffer rendered;
    if (!renderDnText({der.getData(), der.getSize()}, true, rendered, log))
        fuzzFail("a made Name does not render");
    return 0;
}
