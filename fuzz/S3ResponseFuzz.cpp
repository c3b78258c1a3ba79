// libFuzzer target for what the S3 calls read from outside: an AWS error body goes through the
// clock-skew rule (no crash, a correction only when the code is in its first 2000 bytes and
// both times parse), and the input's lines as object names give a multi-delete document that
// parses back with one Object per name. Built as fuzz_S3Response; run with -max_len=4096.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "http/auth/AwsSigner.h"
#include "http/client/S3Client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    DataBuffer body;
    body.append(data, (uint32_t)size);
    LogNull log;
    setAmzClockSkew(log, 77);
    const bool set = RequestTimeTooSkewed(body, (size & 1) != 0, log);
    const std::string text(reinterpret_cast<const char *>(data), size);
    const size_t at = text.find("RequestTimeTooSkewed");
    if (set && (at == std::string::npos || at + 20 > 2000))
        fuzzFail("correction without the code in the first 2000 bytes");
    if (!set && amzClockSkew(log) != 77)
        fuzzFail("correction changed without being reported");

    // Names: the input's lines without NULs (the public list holds C texts).
    ExtPtrArraySb names;
    names.m_ownsObjects = true;
    std::string line;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            names.appendSb(new orvane::StringBuffer(line.c_str()));
            line.clear();
        } else if (data[i] != 0) {
            line += (char)data[i];
        }
    }
    DataBuffer xml;
    if (!s3_buildDeleteObjectsXml(names, xml, log))
        fuzzFail("multi-delete document refused");
    ClsXml *doc = ClsXml::createNew();
    orvane::StringBuffer sb;
    sb.appendN(xml.getData(), xml.getSize());
    if (!doc->loadXml(sb, false, log))
        fuzzFail("multi-delete document does not parse");
    if (doc->numChildrenHavingTag("Object") != names.getSize())
        fuzzFail("one Object per name");
    doc->decRefCount();
    return 0;
}
