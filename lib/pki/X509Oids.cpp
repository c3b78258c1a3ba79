// OID text for logs and text arguments, through the ASN.1 codec's OID rules.
#include "pki/X509Oids.h"

#include "doc/asn1/Asn1.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace x509oid {

bool toText(std::span<const unsigned char> content, orvane::StringBuffer &out)
{
    DataBuffer der;
    ByteBuilder b(der);
    b.der(kDerOid, content);
    if (!b.ok() || content.empty())
        return false;
    LogNull quiet;
    Asn1 *node = Asn1::decodeFirst(der.getData(), der.getSize(), quiet);
    if (!node)
        return false;
    orvane::StringBuffer text;
    const bool ok = node->getOidStr(text);
    node->decRefCount();
    return ok && out.appendSb(text);
}

bool fromText(const char *dotted, DataBuffer &out)
{
    if (!dotted)
        return false;
    Asn1 *node = Asn1::newOid(dotted);
    if (!node)
        return false;
    DataBuffer content;
    const bool ok = node->getContentBytes(content) && content.getSize() != 0;
    node->decRefCount();
    return ok && out.appendBuffer(content);
}

}  // namespace x509oid
