// DER in XML form: der_to_xml writes DER as a small element vocabulary, xml_to_der reads it
// back; logDerAsXml logs DER in that form.
#pragma once
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"

class ClsXml;
class LogBase;
namespace orvane {
class StringBuffer;
}

// externals may be null; with a list, OCTET STRINGs and primitive tagged items of more than
// 256 bytes go to buffers appended to it.
bool der_to_xml(const DataBuffer &der, bool failOnBadHeader, bool stopAfterFirst, orvane::StringBuffer &out,
                ExtPtrArray *externals, LogBase &log);
bool xml_to_der(ClsXml &xml, DataBuffer &out, LogBase &log);
void logDerAsXml(const DataBuffer &der, LogBase &log);
