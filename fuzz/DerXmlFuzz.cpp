// Fuzz target for DER in XML form: der_to_xml of the input (with and without external
// buffers), xml_to_der of what it wrote, and xml_to_der of the input read as XML.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "doc/asn1/DerXml.h"
#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace {

void xmlToDer(const orvane::StringBuffer &text, LogNull &log)
{
    ClsXml *xml = ClsXml::createNew();
    if (!xml)
        return;
    orvane::StringBuffer copy;
    copy.appendSb(text);
    DataBuffer der;
    if (xml->loadXml(copy, false, log))
        xml_to_der(*xml, der, log);
    xml->decRefCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    LogNull log;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    orvane::StringBuffer xml;
    if (der_to_xml(der, size & 1, size & 2, xml, nullptr, log))
        xmlToDer(xml, log);
    ExtPtrArray ext;
    ext.m_ownsObjects = true;
    der_to_xml(der, false, false, xml, &ext, log);
    orvane::StringBuffer raw;
    raw.appendN(data, static_cast<uint32_t>(size));
    xmlToDer(raw, log);
    return 0;
}
