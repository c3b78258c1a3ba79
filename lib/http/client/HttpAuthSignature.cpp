// HTTP message signatures for quick and full requests: the text to sign is one line per entry
// of the settings' "headers", joined by LF without a final LF; the signature is its HMAC
// (SHA-256, SHA-384 or SHA-512 by the algorithm's name) in base64.
#include "http/client/HttpAuthSignature.h"

#include <string>
#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Hmac.h"
#include "doc/json/ClsJsonObject.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "http/message/MimeHeader.h"
#include "http/message/_ovHttpRequest.h"

using orvane::StringBuffer;

namespace {

constexpr uint32_t kMaxHmacBytes = 64;

// Owns one reference to the settings document.
class SettingsDoc {
public:
    SettingsDoc() : m_doc(ClsJsonObject::createNew()) {}
    ~SettingsDoc()
    {
        if (m_doc)
            m_doc->decRefCount();
    }
    SettingsDoc(const SettingsDoc &) = delete;
    SettingsDoc &operator=(const SettingsDoc &) = delete;

    bool load(const char *json, LogBase &log)
    {
        StringBuffer text(json ? json : "");
        return m_doc && text.length() && m_doc->loadJson(text.getString(), text.length(), log);
    }
    ClsJsonObject *operator->() const { return m_doc; }

private:
    ClsJsonObject *m_doc;
};

// The entries of "headers", lower-cased: a JSON array of names, or one text of names separated
// by blanks.
void signedEntries(ClsJsonObject &doc, std::vector<std::string> &out, LogBase &log)
{
    out.clear();
    const int n = doc.hasMember("headers", log) ? doc.sizeOfArray("headers", log) : -1;
    StringBuffer item;
    if (n >= 0) {
        for (int i = 0; i < n; ++i) {
            StringBuffer path;
            path.append("headers[");
            path.appendInt(i);
            path.appendChar(']');
            item.clear();
            if (doc.sbOfPath(path.getString(), item, log)) {
                item.trimWhitespace();
                item.toLowerCase();
                if (item.length())
                    out.emplace_back(item.getString());
            }
        }
        return;
    }
    if (!doc.hasMember("headers", log) || !doc.sbOfPath("headers", item, log))
        return;
    item.toLowerCase();
    std::string word;
    for (const char *p = item.getString();; ++p) {
        if (*p == 0 || *p == ' ' || *p == '\t' || *p == ',') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
            if (*p == 0)
                break;
        } else {
            word.push_back(*p);
        }
    }
}

int hmacIdOf(const StringBuffer &algorithm)
{
    if (algorithm.containsSubstring("sha384"))
        return kHashSha384;
    if (algorithm.containsSubstring("sha512"))
        return kHashSha512;
    return kHashSha256;
}

// The "(body)" line: the request body, ending in LF.
bool appendBodyLine(_ovHttpRequest &req, int bodyKind, StringBuffer &text, LogBase &log)
{
    LogContextExitor ctx(log, "body");
    DataBuffer body;
    if (!req.m_body.genRequestBody(bodyKind, body, nullptr, log)) {
        log.logError("Failed to get request body for HTTP signature.");
        return false;
    }
    if (body.getSize() && body.containsChar(0))
        log.logInfo("request body contains NULL bytes!");
    text.appendBytes(body.getData(), body.getSize());
    if (body.getSize() == 0 || body.lastByte() != '\n')
        text.appendChar('\n');
    return true;
}

// A named field's line, its value after the colon and leading blanks, line ends as LF.
bool appendFieldLine(const std::string &name, const MimeHeader &fields, StringBuffer &text, LogBase &log)
{
    StringBuffer value;
    if (!fields.getFieldValue(name.c_str(), value)) {
        log.logError("Header needed for HTTP Signature not present.");
        log.logData("headerName", name.c_str());
        return false;
    }
    value.replaceAll("\r\n", "\n");
    value.replaceChar('\r', '\n');
    const char *v = value.getString();
    while (*v == ' ' || *v == '\t')
        ++v;
    text.append(name.c_str());
    text.append(": ");
    text.append(v);
    text.appendChar('\n');
    return true;
}

}  // namespace

bool authSignatureWantsDate(const char *settingsJson)
{
    const StringBuffer s(settingsJson ? settingsJson : "");
    return s.length() && s.containsSubstring("\"date\"");
}

bool addAuthSignatureHeader(const char *settingsJson, const char *target, const char *verb, int64_t contentLength,
                            const char *host, const char *contentType, const MimeHeader &fields, _ovHttpRequest *req,
                            int bodyKind, StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "addAuthSignatureHeader");
    SettingsDoc doc;
    {
        // A settings text that does not parse fails the request without a message of its own.
        LogNull quiet;
        if (!doc.load(settingsJson, quiet))
            return false;
    }
    StringBuffer keyId, algorithm, hmacKey;
    hmacKey.setSecure(true);
    if (!doc->hasMember("keyId", log) || !doc->sbOfPath("keyId", keyId, log)) {
        log.logError("Missing keyId");
        return false;
    }
    if (!doc->hasMember("algorithm", log) || !doc->sbOfPath("algorithm", algorithm, log)) {
        log.logError("Missing algorithm");
        return false;
    }
    algorithm.toLowerCase();
    if (doc->hasMember("hmacKey", log))
        doc->sbOfPath("hmacKey", hmacKey, log);

    std::vector<std::string> entries;
    signedEntries(*doc.operator->(), entries, log);
    StringBuffer text, listed;
    for (const std::string &e : entries) {
        if (e == "(body)") {
            if (req && !appendBodyLine(*req, bodyKind, text, log))
                return false;
            continue;
        }
        if (listed.length())
            listed.appendChar(' ');
        if (e.find("request-target") != std::string::npos) {
            StringBuffer v(verb ? verb : "");
            v.toLowerCase();
            v.trimWhitespace();
            text.append("(request-target): ");
            text.appendSb(v);
            text.appendChar(' ');
            text.append(target ? target : "");
            text.appendChar('\n');
            listed.append("(request-target)");
            continue;
        }
        listed.append(e.c_str());
        if (e == "content-length") {
            text.append("content-length: ");
            text.appendInt64(contentLength);
            text.appendChar('\n');
        } else if (e == "host") {
            text.append("host: ");
            text.append(host ? host : "");
            text.appendChar('\n');
        } else if (e == "content-type" && contentType && *contentType) {
            text.append("content-type: ");
            text.append(contentType);
            text.appendChar('\n');
        } else if (!appendFieldLine(e, fields, text, log)) {
            return false;
        }
    }
    if (text.lastChar() == '\n')
        text.shorten(1);
    log.logDataSb("stringToSign", text);

    if (!algorithm.beginsWith("hmac-")) {
        log.logError("HTTP Signature algorithm not yet supported.");
        log.logDataSb("algorithm", algorithm);
        return false;
    }
    unsigned char mac[kMaxHmacBytes];
    const bool ok = hmacBytes(reinterpret_cast<const unsigned char *>(text.getString()), text.length(),
                              reinterpret_cast<const unsigned char *>(hmacKey.getString()),
                              static_cast<int32_t>(hmacKey.length()), hmacIdOf(algorithm), mac, log);
    hmacKey.secureClear();
    if (!ok)
        return false;
    const uint32_t macLen = hashAlgorithmLength(hmacIdOf(algorithm));
    StringBuffer value;
    value.append("Signature keyId=\"");
    value.appendSb(keyId);
    value.append("\",algorithm=\"");
    value.appendSb(algorithm);
    value.append("\",headers=\"");
    value.appendSb(listed);
    value.append("\",signature=\"");
    value.appendBase64(mac, macLen);
    value.appendChar('"');
    secureWipe(mac, sizeof(mac));
    log.logDataSb("httpSignatureHeaderVal", value);
    out.appendSb(value);
    return true;
}
