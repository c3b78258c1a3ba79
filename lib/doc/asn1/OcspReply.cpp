// OCSP replies read through their DER-XML form with the XML object's paths, written to JSON.
#include "doc/asn1/OcspReply.h"

#include <iterator>

#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/DerXml.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace {

constexpr int kOcspUnreadable = -1;
constexpr int kOcspSuccessful = 0;
constexpr uint32_t kLogReplyLimit = 8000;

// Base64 content at path, decoded, as text (times and reasons are ASCII).
void writeDecoded(ClsXml &xml, const char *path, ClsJsonObject &json, const char *member, LogBase &log)
{
    orvane::StringBuffer b64;
    xml.getChildContentByPath(path, b64, false);
    DataBuffer bytes;
    bytes.appendEncoded(b64.getString(), "base64");
    orvane::StringBuffer text;
    text.appendN(bytes.getData(), bytes.getSize());
    json.updateString(member, text.getString(), log);
}

// CRLReason (RFC 5280 5.3.1) by value; 7 is not assigned.
constexpr const char *kCrlReasonNames[] = {
    "unspecified", "keyCompromise",  "cACompromise",       "affiliationChanged", "superseded", "cessationOfOperation",
    "certificateHold", nullptr, "removeFromCRL", "privilegeWithdrawn", "aACompromise",
};
enum : uint32_t { kMaxReasonBytes = 4 };

// RevokedInfo.revocationReason ([0] EXPLICIT ENUMERATED) as its name, or as a decimal number when
// it has none; the empty string when the reply gives no reason, so that reason 0, unspecified, is
// not confused with no reason at all.
void writeRevocationReason(ClsXml &status, ClsJsonObject &json, LogBase &log)
{
    orvane::StringBuffer b64, text;
    if (status.getChildContentByPath("contextSpecific|universal", b64, false)) {
        DataBuffer bytes;
        bytes.appendEncoded(b64.getString(), "base64");
        if (bytes.getSize() != 0 && bytes.getSize() <= kMaxReasonBytes && !(bytes.byteAt(0) & 0x80)) {
            uint32_t v = 0;
            for (uint32_t i = 0; i < bytes.getSize(); ++i)
                v = v << 8 | bytes.byteAt(i);
            if (v < std::size(kCrlReasonNames) && kCrlReasonNames[v])
                text.append(kCrlReasonNames[v]);
            else
                text.appendUint(v);
        }
    }
    json.updateString("response.cert[i].revocationReason", text.getString(), log);
}

bool loadDer(ClsXml &xml, const DataBuffer &der, LogBase &log)
{
    orvane::StringBuffer text;
    if (!der_to_xml(der, true, false, text, nullptr, log))
        return false;
    return xml.loadXml(text, true, log);
}

// The [0] certs element's children as DER, one after another, for the certificate loader; a
// child that cannot be converted ends the list there, and the reply is still read.
void keepResponseCertificates(ClsXml &basic, DataBuffer &certsDer, LogBase &log)
{
    ClsXml *certsElem = basic.getChildWithAttr("contextSpecific", "tag", "0");
    if (!certsElem)
        return;
    const int n = certsElem->numChildren();
    for (int i = 0; i < n; ++i) {
        ClsXml *child = certsElem->GetChild(i);
        if (!child)
            break;
        DataBuffer der;
        const bool converted = xml_to_der(*child, der, log);
        child->decRefCount();
        if (!converted || der.getSize() == 0) {
            log.logError("Failed to convert the certificate XML to DER.");
            break;
        }
        if (!certsDer.appendBuffer(der))
            break;
    }
    certsElem->decRefCount();
}

}  // namespace

void parseOcspSingleResponses(ClsXml &basic, ClsJsonObject &json, LogBase &log)
{
    orvane::StringBuffer choice;
    basic.orvanePath("sequence[0]|contextSpecific|(tag)", choice, log);
    if (choice.equals("2")) {
        json.updateString("response.responderIdChoice", "KeyHash", log);
        orvane::StringBuffer b64;
        basic.getChildContentByPath("sequence[0]|contextSpecific|octets", b64, false);
        json.updateString("response.responderKeyHash", b64.getString(), log);
        DataBuffer bytes;
        bytes.appendEncoded(b64.getString(), "base64");
        orvane::StringBuffer hexText;
        bytes.encodeContents("hex", hexText);
        json.updateString("response.responderKeyHashHex", hexText.getString(), log);
    } else if (choice.equals("1")) {
        json.updateString("response.responderIdChoice", "Name", log);
    }
    writeDecoded(basic, "sequence[0]|universal", json, "response.dateTime", log);

    ClsXml *list = basic.getChildWithTag("sequence[0]|sequence");
    int n = list ? list->numChildrenHavingTag("sequence") : 0;
    if (list)
        list->decRefCount();
    for (int i = 0; i < n; i++) {
        LogContextExitor ctx(log, "SingleResponse");
        basic.setPathIndexI(i);
        json.setIndexI(i);
        orvane::StringBuffer v;
        basic.getChildContentByPath("sequence[0]|sequence|sequence[i]|sequence|sequence|oid", v, false);
        json.updateString("response.cert[i].hashOid", v.getString(), log);
        int hashAlg = hashAlgorithmIdFromOid(v);
        orvane::StringBuffer name;
        if (hashAlg > 0 && hashAlgorithmName(hashAlg, name))
            json.updateString("response.cert[i].hashAlg", name.getString(), log);
        const struct {
            const char *path, *logName, *member;
        } fields[] = {
            {"sequence[0]|sequence|sequence[i]|sequence|octets[0]", "issuerNameHash",
             "response.cert[i].issuerNameHash"},
            {"sequence[0]|sequence|sequence[i]|sequence|octets[1]", "issuerKeyHash", "response.cert[i].issuerKeyHash"},
            {"sequence[0]|sequence|sequence[i]|sequence|int", "serialNumber", "response.cert[i].serialNumber"},
        };
        for (auto &f : fields) {
            basic.getChildContentByPath(f.path, v, false);
            log.logData(f.logName, v.getString());
            json.updateString(f.member, v.getString(), log);
        }

        // certStatus is the element right after the CertID. A SingleResponse without it (the
        // first context-specific child would then be nextUpdate's [0]) or with a tag other
        // than 0, 1 or 2 reads as unknown, never as good.
        ClsXml *single = basic.getChildWithTag("sequence[0]|sequence|sequence[i]");
        ClsXml *status = single ? single->GetChild(1) : nullptr;
        int tag = static_cast<int>(OcspCertStatus::Unknown);
        if (status && status->tagEquals("contextSpecific")) {
            orvane::StringBuffer xmlText;
            status->getXmlSb(true, xmlText);
            log.logData("CertStatus", xmlText.getString());
            orvane::StringBuffer tagText;
            status->getAttrValue("tag", tagText);
            log.logData("certStatus", tagText.getString());
            int t = status->getAttrValueInt("tag");
            if (t >= 0 && t <= 2)
                tag = t;
            if (tag == static_cast<int>(OcspCertStatus::Revoked)) {
                writeDecoded(*status, "universal", json, "response.cert[i].revocationTime", log);
                writeRevocationReason(*status, json, log);
            }
        } else {
            log.logError("SingleResponse has no certStatus; reading it as unknown.");
        }
        json.updateInt("response.cert[i].status", tag, log);
        if (status)
            status->decRefCount();
        if (single)
            single->decRefCount();
        writeDecoded(basic, "sequence[0]|sequence|sequence[i]|universal", json, "response.cert[i].thisUpdate", log);
        writeDecoded(basic, "sequence[0]|sequence|sequence[i]|contextSpecific[1]|universal", json,
                     "response.cert[i].nextUpdate", log);
    }
}

int parseOcspReply(const DataBuffer &reply, ClsJsonObject &json, DataBuffer *certsDer, LogBase &log,
                   DataBuffer *signature)
{
    LogContextExitor ctx(log, "parseOcspReply");
    json.loadJson("{}", 2, log);
    if (signature)
        signature->clear();
    if (certsDer)
        certsDer->clear();
    if (reply.getSize() == 0) {
        log.logError("Invalid OCSP reply (empty)");
        return kOcspUnreadable;
    }
    if (log.m_verbose && reply.getSize() < kLogReplyLimit)
        log.logBase64("ocspReply", reply.getData(), reply.getSize());
    ClsXml *xml = ClsXml::createNew();
    if (!xml)
        return kOcspUnreadable;
    struct Release {
        ClsXml *x;
        ~Release() { x->decRefCount(); }
    } release{xml};
    if (!loadDer(*xml, reply, log)) {
        log.logError("Invalid OCSP reply (invalid ASN.1)");
        return kOcspUnreadable;
    }
    orvane::StringBuffer b64;
    if (!xml->getChildContentByPath("universal", b64, false)) {
        log.logError("Failed to parse outer ASN.1");
        return kOcspUnreadable;
    }
    DataBuffer statusBytes;
    statusBytes.appendEncoded(b64.getString(), "base64");
    if (statusBytes.getSize() != 1) {
        log.logError("Invalid OCSPResponseStatus");
        return kOcspUnreadable;
    }
    int status = statusBytes.byteAt(0);
    json.updateInt("responseStatus", status, log);
    if (status != kOcspSuccessful)
        return status;

    orvane::StringBuffer typeOid, inner64;
    if (!xml->getChildContentByPath("contextSpecific|sequence|oid", typeOid, false) ||
        !xml->getChildContentByPath("contextSpecific|sequence|octets", inner64, false)) {
        log.logError("Failed to parse outer ASN.1");
        return kOcspUnreadable;
    }
    json.updateString("responseTypeOid", typeOid.getString(), log);
    if (typeOid.equals("1.3.6.1.5.5.7.48.1.1"))
        json.updateString("responseTypeName", "ocspBasic", log);
    DataBuffer inner;
    inner.appendEncoded(inner64.getString(), "base64");
    if (log.m_verbose && inner.getSize() < kLogReplyLimit)
        log.logBase64("innerResponse", inner.getData(), inner.getSize());
    xml->Clear();
    if (!loadDer(*xml, inner, log)) {
        log.logError("Invalid inner OCSP reply (invalid ASN.1)");
        return kOcspUnreadable;
    }
    if (signature) {
        orvane::StringBuffer sigHex;
        xml->getChildContentByPath("bits", sigHex, false);
        orvane::StringBuffer::hexDecodeToDb(sigHex.getString(), sigHex.length(), *signature);
    }
    if (certsDer)
        keepResponseCertificates(*xml, *certsDer, log);
    parseOcspSingleResponses(*xml, json, log);
    log.logDataInt("retval", status);
    return status;
}
