// Key text routing. The decision order matters (a JWK may carry the word PublicKey, an XML key
// the word BEGIN in a comment): the first test that matches decides, as the callers rely on.
#include "pki/KeyText.h"

#include <string>
#include <string_view>
#include <vector>

#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/AsciiChar.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pk/DsaKey.h"
#include "pk/EccKey.h"
#include "pk/RsaKey.h"
#include "pki/ClsPem.h"
#include "pki/Ed25519Key.h"
#include "pki/PuttyKey.h"
#include "pki/SshKeyBlob.h"
#include "pki/_ovPublicKey.h"
#include "services/FileSys.h"
#include "text/ContentCoding.h"

namespace {

enum : uint32_t { kP256Point = 65, kP384Point = 97, kP521Point = 133, kUncompressed = 0x04 };

bool has(std::string_view s, std::string_view word) { return s.find(word) != std::string_view::npos; }
bool hasNoCase(std::string_view s, std::string_view word) { return asciiFindNoCase(s, word) != std::string_view::npos; }

std::string_view view(XString &x)
{
    const orvane::StringBuffer &sb = x.getUtf8Sb();
    return std::string_view(sb.getString() ? sb.getString() : "", sb.length());
}

template <class T>
struct Ref {
    T *p;
    ~Ref()
    {
        if (p)
            p->decRefCount();
    }
};

// The text of a file named by a short text, when such a file exists; UTF-16 with a byte-order
// mark is converted. False when the text names no existing file or the file cannot be read.
bool readNamedFile(std::string_view path, XString &out, LogBase &log)
{
    const std::string p(path);
    bool unableToCheck = false;
    LogNull quiet(log);
    if (p.empty() || p.find('\n') != std::string::npos || !checkFileExists(p.c_str(), &quiet, &unableToCheck))
        return false;
    DataBuffer bytes;
    bytes.m_secure = 1;
    if (!bytes.loadFile(p.c_str(), &quiet))
        return false;
    const unsigned char *d = bytes.getData();
    if (bytes.getSize() >= 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF))) {
        XString x;
        bytes.toXString(d[0] == 0xFF ? "utf-16" : "utf-16be", x);
        out.setFromUtf8(x.getUtf8());
        return true;
    }
    out.setFromUtf8N((const char *)d, bytes.getSize());
    return true;
}

// A key object of the class's own loader, handed to the container as DER.
template <class K>
bool keyToContainer(K &k, bool isPrivate, _ovPublicKey &key, LogBase &log);

template <>
bool keyToContainer(rsa_key &k, bool isPrivate, _ovPublicKey &key, LogBase &log)
{
    DataBuffer der;
    der.m_secure = 1;
    return (isPrivate ? k.toRsaPkcs8PrivateKeyDer(der, log) : k.toRsaPkcs8PublicKeyDer(der, log)) &&
           key.loadAnyDer(der, log);
}

template <>
bool keyToContainer(dsa_key &k, bool isPrivate, _ovPublicKey &key, LogBase &log)
{
    DataBuffer der;
    der.m_secure = 1;
    return (isPrivate ? k.toDsaPkcs8PrivateKeyDer(der, log) : k.toDsaPkcs8PublicKeyDer(der, log)) &&
           key.loadAnyDer(der, log);
}

template <>
bool keyToContainer(_ovEccKey &k, bool isPrivate, _ovPublicKey &key, LogBase &log)
{
    DataBuffer der;
    der.m_secure = 1;
    return (isPrivate ? k.toEccPkcs8PrivateKeyDer(der, log) : k.toPublicKeyDer(der, log)) && key.loadAnyDer(der, log);
}

template <class K>
struct Owned {
    K *p;
    ~Owned() { delete p; }
};

}  // namespace

bool loadAnyString(_ovPublicKey &key, bool wantPrivate, XString &text, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyString");
    const std::string_view t = view(text);
    if (hasNoCase(t, "BEGIN") && has(t, "----"))
        return loadPem(key, wantPrivate, text, log);
    if (has(t, "\"kty\""))
        return loadAnyJwk(key, text, log);
    if (hasNoCase(t, "KeyValue") || hasNoCase(t, "PublicKey"))
        return loadAnyXml(key, text, log);
    if (has(t, "ssh-dss") || has(t, "ssh-rsa")) {
        XString comment;
        return loadOpenSshPublicKey(key, text, comment, log);
    }
    DataBuffer der;
    der.m_secure = 1;
    if (!ContentCoding::decodeBase64ToDb(t.data(), (uint32_t)t.size(), der) || der.getSize() == 0) {
        key.clear();
        return false;
    }
    log.logDataUint32("szDer", der.getSize());
    const uint32_t n = der.getSize();
    if ((n == kP256Point || n == kP384Point || n == kP521Point) && der.firstByte() == kUncompressed) {
        {
            LogNull quiet(log);
            if (key.loadAnyDer(der, quiet))
                return true;
        }
        LogContextExitor raw(log, "loadEccPublicRaw");
        if (loadEccPublicRaw(key, der, log))
            return true;
    }
    return key.loadAnyDer(der, log);
}

bool loadPem(_ovPublicKey &key, bool wantPrivate, XString &text, LogBase &log)
{
    LogContextExitor ctx(log, "loadPem");
    const std::string_view t = view(text);
    XString comment, password;
    if (has(t, "BEGIN SSH"))
        return loadRfc4716PublicKey(key, text, comment, log);
    if (has(t, "PuTTY-User-Key-File")) {
        orvane::StringBuffer c;
        return fromPuttyPrivateKey(text, password, key, c, log);
    }
    if (has(t, "ssh-dss") || has(t, "ssh-rsa"))
        return loadOpenSshPublicKey(key, text, comment, log);
    return loadPem2(key, wantPrivate, password, text, log);
}

bool loadPem2(_ovPublicKey &key, bool wantPrivate, XString &password, XString &text, LogBase &log)
{
    LogContextExitor ctx(log, "loadPem2");
    key.clear();
    Ref<ClsPem> pem{ClsPem::createNewObject()};
    if (!pem.p)
        return false;
    if (!pem.p->clsLoadPem(text, password, nullptr, log)) {
        log.logError("Failed to load PEM");
        return false;
    }
    if (wantPrivate) {
        if (pem.p->getFirstValidPrivateKey(key, log))
            return true;
        log.logError("Failed to find a valid private key.");
        return false;
    }
    if (pem.p->getFirstValidPublicKey(key, log))
        return true;
    log.logError("Failed to find a valid public key.");
    return false;
}

bool loadAnyXml(_ovPublicKey &key, XString &text, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    key.clear();
    Ref<ClsXml> xml{ClsXml::createNew()};
    if (!xml.p)
        return false;
    orvane::StringBuffer sb;
    sb.setSecure(true);
    sb.append(text.getUtf8());
    if (!xml.p->loadXml(sb, true, log)) {
        log.logError("Failed to load XML");
        return false;
    }
    std::string_view tag = xml.p->getTagPtr() ? xml.p->getTagPtr() : "";
    if (const size_t colon = tag.find(':'); colon != std::string_view::npos)
        tag.remove_prefix(colon + 1);
    auto is = [&](const char *a) { return asciiEqualsNoCase(tag, a); };
    if (is("RSAKeyValue") || is("RSAPublicKey")) {
        Owned<rsa_key> k{rsa_key::createNewObject()};
        return k.p && k.p->loadAnyXml(*xml.p, log) && keyToContainer(*k.p, k.p->isPrivate(), key, log);
    }
    if (is("DSAKeyValue") || is("DSAPublicKey")) {
        Owned<dsa_key> k{dsa_key::createNewObject()};
        return k.p && k.p->loadAnyXml(*xml.p, log) && keyToContainer(*k.p, k.p->isPrivate(), key, log);
    }
    if (is("ECKeyValue") || is("ECCKeyValue") || is("ECCPublicKey")) {
        Owned<_ovEccKey> k{_ovEccKey::createNewObject()};
        return k.p && k.p->loadAnyXml(*xml.p, log) && keyToContainer(*k.p, k.p->isPrivate(), key, log);
    }
    if (is("Ed25519KeyValue") || is("Ed25519PublicKey")) {
        if (key.initNewKey(kKeyTypeEd25519) && key.getEd25519Key()->ed25519_loadAnyXml(*xml.p, log))
            return true;
        key.clear();
        return false;
    }
    log.logError("Unrecognized key XML.");
    // The element may hold private numbers: its size only, never its text.
    log.logDataUint32("xmlSize", sb.length());
    return false;
}

bool loadAnyJwk(_ovPublicKey &key, XString &text, LogBase &log)
{
    LogContextExitor ctx(log, "loadAnyJwk");
    if (log.m_verbose)
        log.logInfo("Loading a JWK...");
    key.clear();
    Ref<ClsJsonObject> json{ClsJsonObject::createNew()};
    if (!json.p)
        return false;
    DataBuffer secure;
    secure.m_secure = 1;
    secure.appendStr(text.getUtf8());
    if (!json.p->loadJson(secure.getData(), secure.getSize(), log)) {
        log.logError("Failed to load JSON.");
        return false;
    }
    orvane::StringBuffer kty;
    LogNull quiet(log);
    if (!json.p->stringOfPath("kty", kty, quiet)) {
        log.logError("kty member is missing.");
        return false;
    }
    if (kty.equals("RSA")) {
        Owned<rsa_key> k{rsa_key::createNewObject()};
        return k.p && k.p->loadAnyJwk_rsa(*json.p, log) && keyToContainer(*k.p, k.p->isPrivate(), key, log);
    }
    if (kty.equals("EC")) {
        Owned<_ovEccKey> k{_ovEccKey::createNewObject()};
        return k.p && k.p->loadAnyJwk_ecc(*json.p, log) && keyToContainer(*k.p, k.p->isPrivate(), key, log);
    }
    if (kty.equals("DSA")) {
        Owned<dsa_key> k{dsa_key::createNewObject()};
        return k.p && k.p->loadAnyJwk_dsa(*json.p, log) && keyToContainer(*k.p, k.p->isPrivate(), key, log);
    }
    if (kty.equals("OKP")) {
        if (key.initNewKey(kKeyTypeEd25519) && key.getEd25519Key()->loadAnyJwk_ed25519(*json.p, log))
            return true;
        key.clear();
        return false;
    }
    log.logError("Unsupported JWK key type.");
    log.logDataSb("kty", kty);
    return false;
}

bool loadOpenSshPublicKey(_ovPublicKey &key, XString &text, XString &comment, LogBase &log)
{
    LogContextExitor ctx(log, "loadOpenSshPublicKey");
    comment.clear();
    std::string_view t = view(text);
    if (has(t, "BEGIN SSH")) {
        log.logInfo("This is really an Rfc4716 PEM public key.");
        return loadRfc4716PublicKey(key, text, comment, log);
    }
    XString fromFile;
    if (!has(t, "ssh-") && t.size() < kOpenSshPathMaxBytes && readNamedFile(t, fromFile, log)) {
        log.logInfo("This must be a filename and not the actual key content.");
        t = view(fromFile);
    }
    key.clear();
    std::string norm;
    for (char c : t) {
        const char s = (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
        if (s == ' ' && (norm.empty() || norm.back() == ' '))
            continue;
        norm += s;
    }
    while (!norm.empty() && norm.back() == ' ')
        norm.pop_back();
    std::vector<std::string_view> fields;
    for (size_t a = 0; a < norm.size();) {
        size_t b = norm.find(' ', a);
        if (b == std::string::npos)
            b = norm.size();
        fields.emplace_back(norm.data() + a, b - a);
        a = b + 1;
    }
    if (fields.size() < 2)
        return false;
    DataBuffer blob;
    ContentCoding::decodeBase64ToDb(fields[1].data(), (uint32_t)fields[1].size(), blob);
    if (fields.size() > 2)
        comment.appendUtf8N(fields[2].data(), (uint32_t)fields[2].size());
    return puttyKeyBlobsToKey(blob, nullptr, key, log);
}

bool loadRfc4716PublicKey(_ovPublicKey &key, XString &text, XString &comment, LogBase &log)
{
    LogContextExitor ctx(log, "loadRfc4716PublicKey");
    comment.clear();
    std::string_view t = view(text);
    XString fromFile;
    if (!has(t, "BEGIN") && t.size() < kRfc4716PathMaxBytes && readNamedFile(t, fromFile, log))
        t = view(fromFile);
    key.clear();
    std::string all(t);
    for (size_t p; (p = all.find("\r\n")) != std::string::npos;)
        all.erase(p, 1);

    auto trimmed = [](std::string s) {
        const size_t a = s.find_first_not_of(" \t\r");
        if (a == std::string::npos)
            return std::string();
        return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
    };
    auto takeHeader = [&](const std::string &h) {
        std::string upper = h;
        for (char &c : upper)
            c = (char)asciiToUpper((unsigned char)c);
        if (upper.rfind("COMMENT:", 0) != 0)
            return;
        size_t v = h.find(':') + 1;
        while (v < h.size() && (h[v] == ' ' || h[v] == '\t'))
            v++;
        std::string value = h.substr(v);
        if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
            value = trimmed(value.substr(1));
            if (!value.empty())
                value.pop_back();
        } else {
            value = trimmed(value);
        }
        comment.appendUtf8(value.c_str());
    };

    enum class State { Before, Headers, Continued, Body, Done } state = State::Before;
    std::string header, base64;
    for (size_t a = 0; a <= all.size() && state != State::Done;) {
        size_t b = all.find('\n', a);
        if (b == std::string::npos)
            b = all.size();
        const std::string line = all.substr(a, b - a);
        a = b + 1;
        switch (state) {
        case State::Before:
            if (hasNoCase(line, "---- BEGIN"))
                state = State::Headers;
            break;
        case State::Continued:
            header += line;
            while (!header.empty() && (header.back() == ' ' || header.back() == '\t' || header.back() == '\r'))
                header.pop_back();
            if (!header.empty() && header.back() == '\\') {
                header.pop_back();
            } else {
                takeHeader(header);
                state = State::Headers;
            }
            break;
        case State::Headers:
            if (line.find(':') != std::string::npos) {
                const std::string tl = trimmed(line);
                if (!tl.empty() && tl.back() == '\\') {
                    header = tl.substr(0, tl.size() - 1);
                    state = State::Continued;
                } else {
                    takeHeader(tl);
                }
                break;
            }
            state = State::Body;
            [[fallthrough]];
        case State::Body:
            if (hasNoCase(line, "---- END"))
                state = State::Done;
            else
                base64 += line;
            break;
        case State::Done: break;
        }
        if (b == all.size())
            break;
    }
    if (base64.find_first_not_of(" \t\r") == std::string::npos) {
        log.logError("No Base64 key content found.");
        return false;
    }
    DataBuffer blob;
    ContentCoding::decodeBase64ToDb(base64.data(), (uint32_t)base64.size(), blob);
    return puttyKeyBlobsToKey(blob, nullptr, key, log);
}

bool loadEccPublicRaw(_ovPublicKey &key, const DataBuffer &bytes, LogBase &log)
{
    LogContextExitor ctx(log, "loadEccPublicRaw");
    key.clear();
    Owned<_ovEccKey> k{_ovEccKey::createNewObject()};
    if (!k.p)
        return false;
    return k.p->_loadEccPublicRaw(bytes.getData(), bytes.getSize(), log) && keyToContainer(*k.p, false, key, log);
}
