// The store, legacy key and key-storage services over the store folders, the system roots and
// the software keys beside the certificates.
#include "pki/platform/SystemStoreApi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "crypto/cipher/Pkcs12Pbe.h"
#include "crypto/cipher/_ovCrypt.h"
#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/Oid.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pk/RsaKey.h"
#include "pk/SignatureKeys.h"
#include "pki/DistinguishedName.h"
#include "pki/KeyText.h"
#include "pki/OrvaneX509.h"
#include "pki/RootCertSource.h"
#include "pki/SystemRoots.h"
#include "pki/X509Oids.h"
#include "pki/_ovPublicKey.h"
#include "pki/platform/CertStoreFolders.h"

namespace {

using namespace std::string_view_literals;

enum : uint32_t {
    kBlobTypePrivateKey = 7,
    kBlobVersion = 2,
    kRsa2Magic = 0x32415352,  // "RSA2"
    kImplSoftware = 2,
    kProviderVersion = 0x0200,
    kExportAllowed = 0x1,
    kExportPlaintextAllowed = 0x2,
    kMaxPbeIterations = 1u << 20,
    kMaxPbeSalt = 64,
};

// Scripted answers of the test hooks (see the header).
std::atomic<uint32_t> g_signFailStatus{0};
std::atomic<uint32_t> g_signFailCount{0};
std::atomic<uint32_t> g_exportFailError{0};
std::atomic<uint32_t> g_exportFailCount{0};
std::atomic<uint32_t> g_exportPolicy{kSysExportPolicyOwn};

// Takes one scripted failure when one is left: its code, else 0.
uint32_t takeScripted(std::atomic<uint32_t> &count, const std::atomic<uint32_t> &code)
{
    uint32_t n = count.load();
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0 ? code.load() : 0;
}

constexpr std::string_view kPbeSha1TripleDesOid = "1.2.840.113549.1.12.1.3"sv;

// The store names whose slots hold the system's trusted roots besides their folder.
constexpr const char *kRootStores[] = {"ROOT", "AuthRoot", "CA", "CertificationAuthority"};
// The usual names in their usual case; a name given in another case opens the same folder.
constexpr const char *kKnownStores[] = {"MY",   "ADDRESSBOOK", "CA",           "ROOT", "CertificationAuthority",
                                        "AuthRoot", "TrustedPeople", "TrustedPublisher"};

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string utf16ToUtf8(const char16_t *s)
{
    if (!s)
        return {};
    XString x;
    x.setFromUtf16(s);
    return x.getUtf8();
}

std::u16string utf8ToUtf16(const std::string &s)
{
    XString x;
    x.setFromUtf8(s.c_str());
    const char16_t *w = x.getUtf16();
    return w ? std::u16string(w) : std::u16string();
}

bool isCertFileExt(const std::string &ext) { return ext == "pem" || ext == "crt" || ext == "cer" || ext == "der"; }

// The signature hash of a key-storage algorithm name; -1 for a name it does not know.
int hashIdOfCngName(const char16_t *name)
{
    if (!name)
        return 0;
    const std::string n = utf16ToUtf8(name);
    static constexpr struct {
        std::string_view name;
        int id;
    } kNames[] = {{"SHA1", 1}, {"SHA256", 7}, {"SHA384", 2}, {"SHA512", 3}, {"MD5", 5}, {"MD2", 4}, {"MD4", 8}};
    for (const auto &e : kNames) {
        if (n == e.name)
            return e.id;
    }
    return -1;
}

// The registry hash id of a legacy algorithm id (0 for the MD5+SHA-1 pair, signed bare).
int hashIdOfAlgId(uint32_t algId, uint32_t &digestLen)
{
    switch (algId) {
    case kCalgMd5:
        digestLen = 16;
        return 5;
    case kCalgSha1:
        digestLen = 20;
        return 1;
    case kCalgSha256:
        digestLen = 32;
        return 7;
    case kCalgSha384:
        digestLen = 48;
        return 2;
    case kCalgSha512:
        digestLen = 64;
        return 3;
    case kCalgSsl3ShaMd5:
        digestLen = 36;
        return 0;
    default:
        digestLen = 0;
        return -1;
    }
}

// Signs with the software key; RSA and ECDSA (r || s) only.
uint32_t signWithKey(SysStoreKey &key, const SigParams &params, std::span<const unsigned char> digest, DataBuffer &sig)
{
    LogNull quiet;
    std::unique_ptr<PrivateKey> pk = key.key().toPrivateKey(quiet);
    if (!pk)
        return kNteBadKey;
    if (!pk->signDigest(params, digest, sig, quiet))
        return kNteInvalidParameter;
    return kSysOk;
}

uint32_t signatureSize(SysStoreKey &key)
{
    const int bits = key.key().getKeySizeBits();
    const uint32_t bytes = static_cast<uint32_t>(bits + 7) / 8;
    return key.key().isEcc() ? 2 * bytes : bytes;
}

// Writes a record of fixed fields followed by its texts into buf (null: size only).
bool putKeyProvInfo(const SysStoreKey &key, void *buf, uint32_t &size)
{
    const std::u16string container = utf8ToUtf16(key.path());
    const std::u16string provider = utf8ToUtf16(kSoftwareKspName);
    const size_t need = sizeof(SysKeyProvInfo) + (container.size() + 1 + provider.size() + 1) * sizeof(char16_t);
    if (!buf) {
        size = static_cast<uint32_t>(need);
        return true;
    }
    if (size < need) {
        size = static_cast<uint32_t>(need);
        sysSetLastError(kErrorMoreData);
        return false;
    }
    auto *info = static_cast<SysKeyProvInfo *>(buf);
    auto *texts = reinterpret_cast<char16_t *>(info + 1);
    std::memcpy(texts, container.c_str(), (container.size() + 1) * sizeof(char16_t));
    char16_t *prov = texts + container.size() + 1;
    std::memcpy(prov, provider.c_str(), (provider.size() + 1) * sizeof(char16_t));
    info->containerName = texts;
    info->providerName = prov;
    info->provType = 0;
    info->flags = 0;
    info->keySpec = 0;
    size = static_cast<uint32_t>(need);
    return true;
}

// The unsigned big-endian integers of an RSAPrivateKey, in their DER order after the version.
bool rsaPrivateNumbers(SysStoreKey &key, DataBuffer (&nums)[8])
{
    if (!key.key().isRsa() || !key.key().getRsaKey())
        return false;
    LogNull quiet;
    DataBuffer der;
    if (!key.key().getRsaKey()->toRsaPkcs1PrivateKeyDer(der, quiet))
        return false;
    ByteCursor c(der.getData(), der.getSize());
    ByteCursor seq;
    DerElement version;
    if (!c.derExpect(kDerSequence, seq) || !seq.derExpect(kDerInteger, version))
        return false;
    for (DataBuffer &n : nums) {
        n.m_secure = 1;
        DerElement e;
        if (!seq.derExpect(kDerInteger, e))
            return false;
        std::span<const unsigned char> v = e.content;
        while (v.size() > 1 && v[0] == 0)
            v = v.subspan(1);
        if (!n.append(v.data(), static_cast<uint32_t>(v.size())))
            return false;
    }
    return true;
}

// Appends the big-endian number least significant byte first, zero-padded to width.
bool appendLittleEndian(const DataBuffer &num, uint32_t width, DataBuffer &out)
{
    if (num.getSize() > width)
        return false;
    for (uint32_t i = num.getSize(); i > 0; --i) {
        if (!out.appendByte(num.getData()[i - 1]))
            return false;
    }
    return out.appendByteN(0, width - num.getSize());
}

// The PRIVATEKEYBLOB of an RSA key.
bool buildPrivateKeyBlob(SysStoreKey &key, DataBuffer &blob)
{
    DataBuffer nums[8];  // n, e, d, p, q, dP, dQ, qInv
    if (!rsaPrivateNumbers(key, nums) || nums[1].getSize() > 4)
        return false;
    const uint32_t bitlen = static_cast<uint32_t>(key.key().getKeySizeBits());
    if (bitlen == 0 || bitlen % 16 != 0)
        return false;
    uint32_t pubexp = 0;
    for (uint32_t i = 0; i < nums[1].getSize(); ++i)
        pubexp = (pubexp << 8) | nums[1].getData()[i];
    blob.m_secure = 1;
    blob.secureClear();
    bool ok = blob.appendByte(kBlobTypePrivateKey) && blob.appendByte(kBlobVersion) && blob.appendUint16LE(0) &&
              blob.appendUint32LE(kCalgRsaKeyx) && blob.appendUint32LE(kRsa2Magic) && blob.appendUint32LE(bitlen) &&
              blob.appendUint32LE(pubexp);
    const uint32_t full = bitlen / 8;
    const uint32_t half = bitlen / 16;
    ok = ok && appendLittleEndian(nums[0], full, blob);
    for (int i : {3, 4, 5, 6, 7})
        ok = ok && appendLittleEndian(nums[i], half, blob);
    ok = ok && appendLittleEndian(nums[2], full, blob);
    if (!ok)
        blob.secureClear();
    return ok;
}

// The parameters of a PKCS#8 export: the password (UTF-8), the iteration count and the salt.
bool readExportParams(const SysNcryptBufferDesc *params, XString &password, uint32_t &iterations, DataBuffer &salt)
{
    if (!params || !params->pBuffers)
        return false;
    bool havePassword = false, haveOid = false, haveParam = false;
    for (uint32_t i = 0; i < params->cBuffers; ++i) {
        const SysNcryptBuffer &b = params->pBuffers[i];
        const auto *p = static_cast<const unsigned char *>(b.pvBuffer);
        if (!p)
            return false;
        if (b.bufferType == kNcryptBufferPkcsSecret) {
            // UTF-16 with its terminator.
            if (b.cbBuffer < 2 || b.cbBuffer % 2 != 0)
                return false;
            password.setSecureX(true);
            password.clear();
            password.appendUtf16LeN(p, b.cbBuffer / 2 - 1);
            havePassword = true;
        } else if (b.bufferType == kNcryptBufferPkcsAlgOid) {
            const std::string_view oid(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), b.cbBuffer));
            if (oid != kPbeSha1TripleDesOid)
                return false;
            haveOid = true;
        } else if (b.bufferType == kNcryptBufferPkcsAlgParam) {
            ByteCursor c(p, b.cbBuffer);
            uint32_t saltLen = 0;
            if (!c.u32le(iterations) || !c.u32le(saltLen) || iterations == 0 || iterations > kMaxPbeIterations ||
                saltLen == 0 || saltLen > kMaxPbeSalt || c.remaining() < saltLen)
                return false;
            salt.clear();
            salt.append(c.rest().data(), saltLen);
            haveParam = true;
        }
    }
    return havePassword && haveOid && haveParam;
}

// EncryptedPrivateKeyInfo under PKCS#12 PBE with SHA-1 and three-key triple DES.
bool buildEncryptedPkcs8(SysStoreKey &key, const SysNcryptBufferDesc *params, DataBuffer &out)
{
    XString password;
    password.setSecureX(true);
    uint32_t iterations = 0;
    DataBuffer salt;
    if (!readExportParams(params, password, iterations, salt))
        return false;
    LogNull quiet;
    DataBuffer plain;
    plain.m_secure = 1;
    if (!key.key().toPrivKeyDer(false, plain, quiet))
        return false;
    DataBuffer enc;
    const bool encrypted =
        encryptPkcs12(password.getUtf8(), "sha1", cipher::kAlgDes, 192, salt, iterations, plain, enc, quiet);
    password.secureClear();
    plain.secureClear();
    if (!encrypted)
        return false;
    DataBuffer oid;
    if (!oidTextToContent(std::string(kPbeSha1TripleDesOid).c_str(), false, oid))
        return false;
    unsigned char iter[4];
    size_t iterLen = 0;
    // INTEGER content: minimal, with a leading 0 when the top bit is set.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char b = static_cast<unsigned char>(iterations >> shift);
        if (iterLen == 0 && b == 0 && shift)
            continue;
        if (iterLen == 0 && (b & 0x80))
            iter[iterLen++] = 0;
        if (iterLen < sizeof iter)
            iter[iterLen++] = b;
    }
    out.clear();
    ByteBuilder w(out);
    const auto top = w.derOpen(kDerSequence);
    const auto alg = w.derOpen(kDerSequence);
    w.der(kDerOid, oid.getData(), oid.getSize());
    const auto pbe = w.derOpen(kDerSequence);
    w.der(kDerOctetString, salt.getData(), salt.getSize());
    w.der(kDerInteger, iter, iterLen);
    w.derClose(pbe);
    w.derClose(alg);
    w.der(kDerOctetString, enc.getData(), enc.getSize());
    return w.derClose(top) && w.ok();
}

SysStoreKey *openKeyByPath(const std::string &path)
{
    if (!isCertStoreKeyPath(path))
        return nullptr;
    LogNull quiet;
    return SysStoreKey::loadFile(path, quiet);
}

// The records the decoder hands out live in the caller's buffer: fixed part, then arrays,
// then texts, each at an aligned offset.
class DecodeArena {
public:
    DecodeArena(void *buf, uint32_t size) : m_buf(static_cast<unsigned char *>(buf)), m_size(size) {}
    void *take(size_t n, size_t align)
    {
        m_used = (m_used + align - 1) / align * align;
        void *p = (m_buf && m_used + n <= m_size) ? m_buf + m_used : nullptr;
        m_used += n;
        return p;
    }
    size_t used() const { return m_used; }
    bool fits() const { return m_buf && m_used <= m_size; }

private:
    unsigned char *m_buf;
    uint32_t m_size;
    size_t m_used = 0;
};

bool finishDecode(DecodeArena &a, void *buf, uint32_t &size)
{
    const size_t need = a.used();
    if (!buf) {
        size = static_cast<uint32_t>(need);
        return true;
    }
    if (need > size) {
        size = static_cast<uint32_t>(need);
        sysSetLastError(kErrorMoreData);
        return false;
    }
    size = static_cast<uint32_t>(need);
    return true;
}

bool decodeBlob(std::span<const unsigned char> bytes, DecodeArena &a, SysDataBlob *blob)
{
    auto *data = static_cast<unsigned char *>(a.take(bytes.size(), 1));
    if (blob && data) {
        std::memcpy(data, bytes.data(), bytes.size());
        blob->cbData = static_cast<uint32_t>(bytes.size());
        blob->pbData = data;
    }
    return true;
}

bool decodeKeyUsage(ByteCursor c, DecodeArena &a)
{
    DerElement bits;
    if (!c.derExpect(kDerBitString, bits) || !c.empty() || bits.content.empty() || bits.content[0] > 7)
        return false;
    auto *blob = static_cast<SysBitBlob *>(a.take(sizeof(SysBitBlob), alignof(SysBitBlob)));
    auto *data = static_cast<unsigned char *>(a.take(bits.content.size() - 1, 1));
    if (blob && (data || bits.content.size() == 1)) {
        if (data)
            std::memcpy(data, bits.content.data() + 1, bits.content.size() - 1);
        blob->cbData = static_cast<uint32_t>(bits.content.size() - 1);
        blob->pbData = data;
        blob->cUnusedBits = bits.content[0];
    }
    return true;
}

bool decodeAltNames(ByteCursor c, DecodeArena &a)
{
    ByteCursor names;
    if (!c.derExpect(kDerSequence, names) || !c.empty())
        return false;
    std::vector<DerElement> entries;
    while (!names.empty()) {
        DerElement e;
        if (!names.derRead(e) || e.tagClass != 2)
            return false;
        entries.push_back(e);
    }
    auto *info = static_cast<SysAltNameInfo *>(a.take(sizeof(SysAltNameInfo), alignof(SysAltNameInfo)));
    auto *rg = static_cast<SysAltNameEntry *>(
        a.take(sizeof(SysAltNameEntry) * entries.size(), alignof(SysAltNameEntry)));
    for (size_t i = 0; i < entries.size(); ++i) {
        const DerElement &e = entries[i];
        const uint32_t choice = e.tag + 1;  // GeneralName [n] is choice n + 1
        const char16_t *text = nullptr;
        if (choice == kAltNameRfc822) {
            const std::u16string w =
                utf8ToUtf16(std::string(reinterpret_cast<const char *>(e.content.data()), e.content.size()));
            auto *t = static_cast<char16_t *>(a.take((w.size() + 1) * sizeof(char16_t), alignof(char16_t)));
            if (t)
                std::memcpy(t, w.c_str(), (w.size() + 1) * sizeof(char16_t));
            text = t;
        }
        if (rg) {
            rg[i].choice = choice;
            rg[i].rfc822Name = text;
        }
    }
    if (info) {
        info->cAltEntry = static_cast<uint32_t>(entries.size());
        info->rgAltEntry = rg;
    }
    return true;
}

bool decodeEnhKeyUsage(ByteCursor c, DecodeArena &a)
{
    ByteCursor list;
    if (!c.derExpect(kDerSequence, list) || !c.empty())
        return false;
    std::vector<std::string> oids;
    while (!list.empty()) {
        DerElement e;
        orvane::StringBuffer text;
        if (!list.derExpect(kDerOid, e) || !oidContentToText(e.content.data(), e.content.size(), false, text))
            return false;
        oids.emplace_back(text.getString());
    }
    auto *usage = static_cast<SysEnhKeyUsage *>(a.take(sizeof(SysEnhKeyUsage), alignof(SysEnhKeyUsage)));
    auto *rg = static_cast<const char **>(a.take(sizeof(char *) * oids.size(), alignof(char *)));
    for (size_t i = 0; i < oids.size(); ++i) {
        auto *t = static_cast<char *>(a.take(oids[i].size() + 1, 1));
        if (t)
            std::memcpy(t, oids[i].c_str(), oids[i].size() + 1);
        if (rg)
            rg[i] = t;
    }
    if (usage) {
        usage->cUsageIdentifier = static_cast<uint32_t>(oids.size());
        usage->rgpszUsageIdentifier = rg;
    }
    return true;
}

bool decodeSubjectKeyId(ByteCursor c, DecodeArena &a)
{
    DerElement id;
    if (!c.derExpect(kDerOctetString, id) || !c.empty())
        return false;
    auto *blob = static_cast<SysDataBlob *>(a.take(sizeof(SysDataBlob), alignof(SysDataBlob)));
    return decodeBlob(id.content, a, blob);
}

bool decodeAuthorityKeyId(ByteCursor c, DecodeArena &a)
{
    ByteCursor seq;
    if (!c.derExpect(kDerSequence, seq) || !c.empty())
        return false;
    DerElement keyId;
    bool present = false;
    if (!seq.derOptional(derContext(0, false), keyId, present))
        return false;
    auto *aki = static_cast<SysAuthorityKeyId *>(a.take(sizeof(SysAuthorityKeyId), alignof(SysAuthorityKeyId)));
    if (aki)
        aki->keyId = {0, nullptr};
    return !present || decodeBlob(keyId.content, a, aki ? &aki->keyId : nullptr);
}

// X.500 attribute names of the name text; others appear as "OID." and the dotted OID.
const char *x500AttributeName(std::span<const unsigned char> oid)
{
    static constexpr struct {
        std::string_view oid;
        const char *name;
    } kNames[] = {
        {x509oid::kCommonName, "CN"},     {x509oid::kLocality, "L"},     {x509oid::kOrganization, "O"},
        {x509oid::kOrgUnit, "OU"},        {x509oid::kEmail, "E"},        {x509oid::kCountry, "C"},
        {x509oid::kState, "S"},           {x509oid::kStreet, "STREET"},  {x509oid::kTitle, "T"},
        {x509oid::kGivenName, "G"},       {x509oid::kSurname, "SN"},     {x509oid::kDomainComponent, "DC"},
        {x509oid::kSerialNumber, "SERIALNUMBER"},
    };
    const std::string_view o(reinterpret_cast<const char *>(oid.data()), oid.size());
    for (const auto &e : kNames) {
        if (o == e.oid)
            return e.name;
    }
    return nullptr;
}

void appendQuotedValue(const DerElement &value, std::string &out)
{
    orvane::StringBuffer text;
    appendDnValueText(value, text);
    const std::string_view v(text.getString(), text.length());
    const bool quote = v.empty() || v.front() == ' ' || v.back() == ' ' ||
                       v.find_first_of(",+=\"\r\n<>#;") != std::string_view::npos;
    if (!quote) {
        out.append(v);
        return;
    }
    out.push_back('"');
    for (char ch : v) {
        if (ch == '"')
            out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
}

bool renderX500(std::span<const unsigned char> nameDer, std::string &out)
{
    ByteCursor c(nameDer);
    ByteCursor rdns;
    if (!c.derExpect(kDerSequence, rdns) || !c.empty())
        return false;
    // The text runs from the last attribute to the first: RDNs and the attributes of a
    // multi-valued RDN alike.
    std::vector<std::vector<std::string>> parts;
    while (!rdns.empty()) {
        ByteCursor set;
        if (!rdns.derExpect(kDerSet, set))
            return false;
        std::vector<std::string> rdn;
        while (!set.empty()) {
            ByteCursor atv;
            DerElement oid, value;
            if (!set.derExpect(kDerSequence, atv) || !atv.derExpect(kDerOid, oid) || !atv.derRead(value) || !atv.empty())
                return false;
            std::string text;
            if (const char *name = x500AttributeName(oid.content)) {
                text = name;
            } else {
                orvane::StringBuffer dotted;
                if (!oidContentToText(oid.content.data(), oid.content.size(), false, dotted))
                    return false;
                text = "OID.";
                text += dotted.getString();
            }
            text += '=';
            appendQuotedValue(value, text);
            rdn.push_back(std::move(text));
        }
        parts.push_back(std::move(rdn));
    }
    out.clear();
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty())
            out += ", ";
        for (auto a = it->rbegin(); a != it->rend(); ++a) {
            if (a != it->rbegin())
                out += " + ";
            out += *a;
        }
    }
    return true;
}

void addRootCerts(SysCertStore &store)
{
    RootCertSource *roots = trustedRootSource();
    if (!roots)
        return;
    ExtPtrArrayRc all;
    LogNull quiet;
    if (!roots->allCerts(all, quiet))
        return;
    for (int i = 0; i < all.getSize(); ++i) {
        auto *x = static_cast<OrvaneX509 *>(all.elementAt(i));
        if (SysCertContext *ctx = SysCertContext::createFromX509(x, nullptr))
            store.m_certs.push_back(ctx);
    }
}

void addFolderCerts(SysCertStore &store, const std::string &folder)
{
    const std::vector<CertStoreFile> files = listCertStoreFolder(folder);
    auto skip = [&](const std::string &path, StoreFileSkip why) { store.m_skipped.push_back({path, why}); };
    for (const CertStoreFile &f : files) {
        if (f.outside) {
            skip(f.path, StoreFileSkip::Outside);
            continue;
        }
        if (!isCertFileExt(f.ext))
            continue;
        DataBuffer content;
        if (!readCertStoreFile(f.path, content)) {
            skip(f.path, StoreFileSkip::Unreadable);
            continue;
        }
        // The key file is found among the folder's own entries, never by a path of its own.
        SysStoreKey *key = nullptr;
        const std::string keyPath = folder + "/" + f.stem + ".key";
        const auto keyFile = std::find_if(files.begin(), files.end(),
                                          [&](const CertStoreFile &k) { return !k.outside && k.path == keyPath; });
        if (keyFile != files.end()) {
            LogNull quiet;
            key = SysStoreKey::loadFile(keyFile->path, quiet);
            if (!key)
                skip(keyFile->path, StoreFileSkip::NoPrivateKey);
        }
        if (sysParseStoreFile(content, key, store.m_certs) == 0)
            skip(f.path, StoreFileSkip::NoCertificate);
        if (key)
            key->decRefCount();
    }
}

}  // namespace

void sysSetLastError(uint32_t code) { errno = static_cast<int>(code); }
uint32_t sysGetLastError() { return static_cast<uint32_t>(errno); }

// ---- Libraries ----

namespace {

constexpr const char *kCrypt32Exports[] = {
    "CertOpenStore", "CertCloseStore", "CertEnumCertificatesInStore", "CertFindCertificateInStore",
    "CertCreateCertificateContext", "CertDuplicateCertificateContext", "CertFreeCertificateContext",
    "CertGetCertificateContextProperty", "CertNameToStrW", "CryptDecodeObject", "CryptAcquireCertificatePrivateKey"};
constexpr const char *kAdvapi32Exports[] = {
    "CryptSetProvParam", "CryptAcquireContextA", "CryptGetProvParam", "CryptReleaseContext", "CryptGetUserKey",
    "CryptExportKey",    "CryptDestroyKey",      "CryptCreateHash",   "CryptSetHashParam",   "CryptSignHashA",
    "CryptDestroyHash"};
constexpr const char *kNcryptExports[] = {
    "NCryptDecrypt",     "NCryptOpenKey",   "NCryptImportKey", "NCryptCreatePersistedKey", "NCryptFinalizeKey",
    "NCryptExportKey",   "NCryptEnumKeys",  "NCryptFreeBuffer", "NCryptEnumStorageProviders",
    "NCryptOpenStorageProvider", "NCryptSignHash", "NCryptFreeObject", "NCryptSetProperty", "NCryptGetProperty"};

struct SysLibrary {
    const char *name;
    std::span<const char *const> exports;
};

const SysLibrary kLibraries[] = {
    {"crypt32.dll", kCrypt32Exports},
    {"advapi32.dll", kAdvapi32Exports},
    {"ncrypt.dll", kNcryptExports},
};

}  // namespace

void *sysLoadLibrary(const char *name)
{
    for (const SysLibrary &lib : kLibraries) {
        if (name && equalsNoCase(name, lib.name))
            return const_cast<SysLibrary *>(&lib);
    }
    sysSetLastError(126);  // ERROR_MOD_NOT_FOUND
    return nullptr;
}

void *sysLibrarySymbol(void *library, const char *name)
{
    if (!library || !name)
        return nullptr;
    for (const char *e : static_cast<SysLibrary *>(library)->exports) {
        if (std::strcmp(e, name) == 0)
            return const_cast<char *>(e);
    }
    sysSetLastError(127);  // ERROR_PROC_NOT_FOUND
    return nullptr;
}

// ---- Contexts, keys, stores ----

SysCertContext *SysCertContext::createFromDer(const unsigned char *der, uint32_t n)
{
    OrvaneX509 *x = OrvaneX509::createNew();
    LogNull quiet;
    if (!x || !x->loadX509DerAlt(der, n, nullptr, quiet)) {
        if (x)
            x->decRefCount();
        return nullptr;
    }
    SysCertContext *ctx = createFromX509(x, nullptr);
    x->decRefCount();
    return ctx;
}

SysCertContext *SysCertContext::createFromX509(OrvaneX509 *x509, SysStoreKey *key)
{
    if (!x509)
        return nullptr;
    auto *ctx = new (std::nothrow) SysCertContext();
    if (!ctx)
        return nullptr;
    x509->incRefCount();
    ctx->m_x509 = x509;
    if (key) {
        key->incRefCount();
        ctx->m_key = key;
    }
    ctx->incRefCount();
    return ctx;
}

SysCertContext::~SysCertContext()
{
    if (m_x509)
        m_x509->decRefCount();
    if (m_key)
        m_key->decRefCount();
}

SysCertStore::~SysCertStore()
{
    for (SysCertContext *c : m_certs)
        c->decRefCount();
}

SysStoreKey::SysStoreKey() : m_key(_ovPublicKey::createNewObject()) {}

SysStoreKey::~SysStoreKey() { delete m_key; }

SysStoreKey *SysStoreKey::loadFile(const std::string &path, LogBase &log)
{
    DataBuffer content;
    if (!readCertStoreFile(path, content))
        return nullptr;
    return loadBytes(content, path, log);
}

SysStoreKey *SysStoreKey::loadBytes(const DataBuffer &content, const std::string &path, LogBase &log)
{
    auto *k = new (std::nothrow) SysStoreKey();
    if (!k)
        return nullptr;
    k->incRefCount();
    k->m_path = path;
    bool ok = k->m_key != nullptr;
    if (ok) {
        const std::string_view text(reinterpret_cast<const char *>(content.getData()), content.getSize());
        if (text.find("-----BEGIN") != std::string_view::npos) {
            XString pem;
            pem.setSecureX(true);
            pem.appendUtf8N(reinterpret_cast<const char *>(content.getData()), content.getSize());
            ok = loadAnyString(*k->m_key, true, pem, log);
            pem.secureClear();
        } else {
            ok = k->m_key->loadAnyDer(content, log);
        }
    }
    if (!ok || !k->m_key->isPrivateKey() || !(k->m_key->isRsa() || k->m_key->isEcc())) {
        k->decRefCount();
        return nullptr;
    }
    return k;
}

bool SysStoreKey::isRsa() const { return m_key && m_key->isRsa(); }

bool SysStoreKey::matches(const OrvaneX509 &cert) const
{
    orvane::StringBuffer mine, theirs;
    LogNull quiet;
    return m_key && m_key->getPublicKeyIdentity(mine) && cert.x509GetKeyModulus(theirs, quiet) &&
           mine.length() != 0 && mine.equals(theirs.getString());
}

int sysParseStoreFile(const DataBuffer &content, SysStoreKey *key, std::vector<SysCertContext *> &out)
{
    return forEachCertificateInFile(content, [&](const unsigned char *der, uint32_t n) {
        SysCertContext *probe = SysCertContext::createFromDer(der, n);
        if (!probe)
            return false;
        SysCertContext *ctx = probe;
        if (key && key->matches(probe->x509())) {
            ctx = SysCertContext::createFromX509(&probe->x509(), key);
            probe->decRefCount();
            if (!ctx)
                return false;
        }
        out.push_back(ctx);
        return true;
    });
}

SysCertStore *sysCertOpenStore(uint32_t provider, uint32_t encoding, uint32_t flags, const char16_t *name)
{
    (void)encoding;
    const bool localMachine = (flags & kCertSystemStoreLocalMachine) != 0;
    const bool currentUser = (flags & kCertSystemStoreCurrentUser) != 0;
    if (provider != kCertStoreProvSystemW || localMachine == currentUser || !name) {
        sysSetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    std::string storeName = utf16ToUtf8(name);
    for (const char *known : kKnownStores) {
        if (equalsNoCase(storeName, known))
            storeName = known;
    }
    const std::string folder = certStoreFolder(localMachine, storeName);
    if (folder.empty() && certStoreRoot().empty() == false) {
        sysSetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto *store = new (std::nothrow) SysCertStore();
    if (!store) {
        sysSetLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    for (const char *root : kRootStores) {
        if (storeName == root)
            addRootCerts(*store);
    }
    addFolderCerts(*store, folder);
    return store;
}

bool sysCertCloseStore(SysCertStore *store, uint32_t flags)
{
    (void)flags;
    delete store;
    return true;
}

SysCertContext *sysCertEnumCertificatesInStore(SysCertStore *store, SysCertContext *prev)
{
    size_t next = 0;
    if (prev) {
        const auto it = std::find(store->m_certs.begin(), store->m_certs.end(), prev);
        next = it == store->m_certs.end() ? store->m_certs.size() : size_t(it - store->m_certs.begin()) + 1;
        prev->decRefCount();
    }
    if (next >= store->m_certs.size()) {
        sysSetLastError(kCryptENotFound);
        return nullptr;
    }
    SysCertContext *c = store->m_certs[next];
    c->incRefCount();
    return c;
}

SysCertContext *sysCertFindCertificateInStore(SysCertStore *store, uint32_t encoding, uint32_t flags,
                                              uint32_t findType, const SysCertContext *para, SysCertContext *prev)
{
    (void)encoding;
    (void)flags;
    if (findType != kCertFindIssuerOf || !para) {
        sysSetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    LogNull quiet;
    for (SysCertContext *c = sysCertEnumCertificatesInStore(store, prev); c;
         c = sysCertEnumCertificatesInStore(store, c)) {
        if (para->x509().isIssuedBy(c->x509(), quiet))
            return c;
    }
    sysSetLastError(kCryptENotFound);
    return nullptr;
}

SysCertContext *sysCertCreateCertificateContext(uint32_t encoding, const unsigned char *der, uint32_t n)
{
    (void)encoding;
    SysCertContext *c = der ? SysCertContext::createFromDer(der, n) : nullptr;
    if (!c)
        sysSetLastError(0x8009310B);  // CRYPT_E_ASN1_BADTAG
    return c;
}

SysCertContext *sysCertDuplicateCertificateContext(SysCertContext *ctx)
{
    if (ctx)
        ctx->incRefCount();
    return ctx;
}

bool sysCertFreeCertificateContext(SysCertContext *ctx)
{
    if (ctx)
        ctx->decRefCount();
    return true;
}

bool sysCertGetCertificateContextProperty(const SysCertContext *ctx, uint32_t propId, void *buf, uint32_t &size)
{
    if (propId != kCertKeyProvInfoPropId || !ctx->key()) {
        sysSetLastError(kCryptENotFound);
        return false;
    }
    return putKeyProvInfo(*ctx->key(), buf, size);
}

uint32_t sysCertNameToStrW(uint32_t encoding, std::span<const unsigned char> nameDer, uint32_t strType, char16_t *buf,
                           uint32_t sizeChars)
{
    (void)encoding;
    (void)strType;
    std::string text;
    if (!renderX500(nameDer, text))
        text.clear();
    const std::u16string w = utf8ToUtf16(text);
    const uint32_t need = static_cast<uint32_t>(w.size() + 1);
    if (!buf || sizeChars == 0)
        return need;
    const uint32_t n = std::min(need - 1, sizeChars - 1);
    std::memcpy(buf, w.data(), n * sizeof(char16_t));
    buf[n] = 0;
    return n + 1;
}

bool sysCryptDecodeObject(uint32_t encoding, const char *structType, const unsigned char *value, uint32_t n,
                          uint32_t flags, void *buf, uint32_t &size)
{
    (void)encoding;
    (void)flags;
    if (!structType || !value) {
        sysSetLastError(kErrorInvalidParameter);
        return false;
    }
    const std::string_view type(structType);
    DecodeArena arena(buf, buf ? size : 0);
    const ByteCursor c(value, n);
    bool ok = false;
    if (type == "2.5.29.15")
        ok = decodeKeyUsage(c, arena);
    else if (type == "2.5.29.17")
        ok = decodeAltNames(c, arena);
    else if (type == "2.5.29.37")
        ok = decodeEnhKeyUsage(c, arena);
    else if (type == "2.5.29.14")
        ok = decodeSubjectKeyId(c, arena);
    else if (type == "2.5.29.35")
        ok = decodeAuthorityKeyId(c, arena);
    else
        sysSetLastError(0x80092002);  // CRYPT_E_BAD_ENCODE: no decoder for the type
    if (!ok) {
        if (type == "2.5.29.15" || type == "2.5.29.17" || type == "2.5.29.37" || type == "2.5.29.14" ||
            type == "2.5.29.35")
            sysSetLastError(0x8009310B);
        return false;
    }
    return finishDecode(arena, buf, size);
}

// ---- Key handles ----

SysKeyHandle::SysKeyHandle(Kind kind, SysStoreKey *key) : m_kind(kind), m_key(key)
{
    if (m_key)
        m_key->incRefCount();
}

SysKeyHandle::~SysKeyHandle()
{
    if (m_key)
        m_key->decRefCount();
}

namespace {

SysKeyHandle *newHandle(SysKeyHandle::Kind kind, SysStoreKey *key)
{
    auto *h = new (std::nothrow) SysKeyHandle(kind, key);
    if (h)
        h->incRefCount();
    return h;
}

}  // namespace

bool sysCryptAcquireCertificatePrivateKey(const SysCertContext *ctx, uint32_t flags, SysKeyHandle *&handle,
                                          uint32_t &keySpec, bool &callerFree)
{
    handle = nullptr;
    keySpec = 0;
    callerFree = false;
    if (!ctx || !ctx->key()) {
        sysSetLastError(kCryptENoKeyProperty);
        return false;
    }
    SysStoreKey *key = ctx->key();
    const bool cng = (flags & (kAcquireAllowNcrypt | kAcquirePreferNcrypt | kAcquireOnlyNcrypt)) != 0;
    // The legacy API knows RSA keys only; the key-storage API opens every key.
    if (!cng && !key->isRsa()) {
        sysSetLastError(kNteBadKeyset);
        return false;
    }
    handle = newHandle(cng ? SysKeyHandle::Kind::CngKey : SysKeyHandle::Kind::CapiProvider, key);
    if (!handle) {
        sysSetLastError(kErrorNotEnoughMemory);
        return false;
    }
    handle->m_containerName = key->path();
    handle->m_providerName = cng ? kSoftwareKspName : kSoftwareCspName;
    handle->m_provType = cng ? 0u : uint32_t(kProvRsaAes);
    keySpec = cng ? uint32_t(kCertNcryptKeySpec) : uint32_t(kAtKeyExchange);
    callerFree = true;
    return true;
}

bool sysCryptSetProvParam(SysKeyHandle *prov, uint32_t param, const char *data, uint32_t flags)
{
    (void)flags;
    if (!prov || prov->kind() != SysKeyHandle::Kind::CapiProvider || !data) {
        sysSetLastError(kNteInvalidHandle);
        return false;
    }
    // Software keys have no PIN: any PIN is accepted and forgotten.
    return param == kPpSignaturePin;
}

bool sysCryptAcquireContextA(SysKeyHandle *&prov, const char *container, const char *provider, uint32_t provType,
                             uint32_t flags)
{
    prov = nullptr;
    if (provider && std::strcmp(provider, kSoftwareCspName) != 0 && std::strcmp(provider, kSoftwareKspName) != 0) {
        sysSetLastError(kNteKeysetNotDef);
        return false;
    }
    SysStoreKey *key = nullptr;
    if (!(flags & kCryptVerifyContext)) {
        if (flags & kCryptNewKeyset) {
            // The store layer does not create key containers.
            sysSetLastError(kNteNotSupported);
            return false;
        }
        key = container ? openKeyByPath(container) : nullptr;
        if (!key || !key->isRsa()) {
            if (key)
                key->decRefCount();
            sysSetLastError(kNteBadKeyset);
            return false;
        }
    }
    prov = newHandle(SysKeyHandle::Kind::CapiProvider, key);
    if (key)
        key->decRefCount();
    if (!prov) {
        sysSetLastError(kErrorNotEnoughMemory);
        return false;
    }
    prov->m_containerName = container && !(flags & kCryptVerifyContext) ? container : "";
    prov->m_providerName = kSoftwareCspName;
    prov->m_provType = provType;
    return true;
}

bool sysCryptGetProvParam(SysKeyHandle *prov, uint32_t param, unsigned char *buf, uint32_t &size, uint32_t flags)
{
    (void)flags;
    if (!prov) {
        sysSetLastError(kNteInvalidHandle);
        return false;
    }
    DataBuffer value;
    switch (param) {
    case kPpContainer:
        value.append(prov->m_containerName.c_str(), static_cast<uint32_t>(prov->m_containerName.size() + 1));
        break;
    case kPpName:
        value.append(prov->m_providerName.c_str(), static_cast<uint32_t>(prov->m_providerName.size() + 1));
        break;
    case kPpImpType:
        value.appendUint32LE(kImplSoftware);
        break;
    case kPpVersion:
        value.appendUint32LE(kProviderVersion);
        break;
    default:
        sysSetLastError(kNteBadType);
        return false;
    }
    if (!buf) {
        size = value.getSize();
        return true;
    }
    if (size < value.getSize()) {
        size = value.getSize();
        sysSetLastError(kErrorMoreData);
        return false;
    }
    std::memcpy(buf, value.getData(), value.getSize());
    size = value.getSize();
    return true;
}

bool sysCryptReleaseContext(SysKeyHandle *prov, uint32_t flags)
{
    (void)flags;
    if (prov)
        prov->decRefCount();
    return true;
}

bool sysCryptGetUserKey(SysKeyHandle *prov, uint32_t keySpec, SysKeyHandle *&key)
{
    key = nullptr;
    if (!prov || !prov->key() || keySpec != kAtKeyExchange) {
        sysSetLastError(kNteNoKey);
        return false;
    }
    key = newHandle(SysKeyHandle::Kind::CapiKey, prov->key());
    if (!key) {
        sysSetLastError(kErrorNotEnoughMemory);
        return false;
    }
    key->m_keySpec = keySpec;
    return true;
}

bool sysCryptExportKey(SysKeyHandle *key, SysKeyHandle *expKey, uint32_t blobType, uint32_t flags, unsigned char *buf,
                       uint32_t &size)
{
    (void)expKey;
    (void)flags;
    if (!key || key->kind() != SysKeyHandle::Kind::CapiKey || !key->key()) {
        sysSetLastError(kNteBadKey);
        return false;
    }
    if (blobType != kPrivateKeyBlob) {
        sysSetLastError(kNteBadType);
        return false;
    }
    if (const uint32_t scripted = takeScripted(g_exportFailCount, g_exportFailError)) {
        sysSetLastError(scripted);
        return false;
    }
    DataBuffer blob;
    if (!buildPrivateKeyBlob(*key->key(), blob)) {
        sysSetLastError(kNteBadKey);
        return false;
    }
    if (!buf) {
        size = blob.getSize();
        return true;
    }
    if (size < blob.getSize()) {
        size = blob.getSize();
        sysSetLastError(kErrorMoreData);
        return false;
    }
    std::memcpy(buf, blob.getData(), blob.getSize());
    size = blob.getSize();
    return true;
}

bool sysCryptDestroyKey(SysKeyHandle *key)
{
    if (key)
        key->decRefCount();
    return true;
}

SysCapiHash::~SysCapiHash()
{
    if (prov)
        prov->decRefCount();
}

bool sysCryptCreateHash(SysKeyHandle *prov, uint32_t algId, SysKeyHandle *key, uint32_t flags, SysCapiHash *&hash)
{
    (void)key;
    (void)flags;
    hash = nullptr;
    uint32_t len = 0;
    if (!prov) {
        sysSetLastError(kNteInvalidHandle);
        return false;
    }
    if (hashIdOfAlgId(algId, len) < 0) {
        sysSetLastError(kNteBadAlgid);
        return false;
    }
    hash = new (std::nothrow) SysCapiHash();
    if (!hash) {
        sysSetLastError(kErrorNotEnoughMemory);
        return false;
    }
    prov->incRefCount();
    hash->prov = prov;
    hash->algId = algId;
    return true;
}

bool sysCryptSetHashParam(SysCapiHash *hash, uint32_t param, const unsigned char *data, uint32_t dataLen, uint32_t flags)
{
    (void)flags;
    uint32_t len = 0;
    if (!hash || param != kHpHashVal || !data) {
        sysSetLastError(kErrorInvalidParameter);
        return false;
    }
    hashIdOfAlgId(hash->algId, len);
    if (dataLen != len) {
        sysSetLastError(kNteBadLen);
        return false;
    }
    hash->value.clear();
    return hash->value.append(data, dataLen);
}

bool sysCryptSignHashA(SysCapiHash *hash, uint32_t keySpec, const char *description, uint32_t flags,
                       unsigned char *buf, uint32_t &size)
{
    (void)description;
    if (!hash || !hash->prov) {
        sysSetLastError(kNteInvalidHandle);
        return false;
    }
    SysStoreKey *key = hash->prov->key();
    // The store's RSA keys are exchange keys.
    if (!key || keySpec != kAtKeyExchange) {
        sysSetLastError(kNteNoKey);
        return false;
    }
    if (hash->value.getSize() == 0) {
        sysSetLastError(0x80090002);  // NTE_BAD_HASH: no value set
        return false;
    }
    const uint32_t need = signatureSize(*key);
    if (!buf) {
        size = need;
        return true;
    }
    if (size < need) {
        size = need;
        sysSetLastError(kErrorMoreData);
        return false;
    }
    uint32_t len = 0;
    SigParams params;
    params.hashId = (flags & kCryptNoHashOid) ? 0 : hashIdOfAlgId(hash->algId, len);
    DataBuffer sig;
    const uint32_t status = signWithKey(*key, params, {hash->value.getData(), hash->value.getSize()}, sig);
    if (status != kSysOk || sig.getSize() > size) {
        sysSetLastError(status != kSysOk ? status : kErrorMoreData);
        return false;
    }
    sig.reverseBytes();
    std::memcpy(buf, sig.getData(), sig.getSize());
    size = sig.getSize();
    return true;
}

bool sysCryptDestroyHash(SysCapiHash *hash)
{
    delete hash;
    return true;
}

// ---- Key storage ----

uint32_t sysNCryptOpenStorageProvider(SysKeyHandle *&prov, const char16_t *name, uint32_t flags)
{
    (void)flags;
    prov = nullptr;
    if (name && utf16ToUtf8(name) != kSoftwareKspName)
        return 0x80090013;  // NTE_BAD_PROVIDER
    prov = newHandle(SysKeyHandle::Kind::CngProvider, nullptr);
    if (!prov)
        return 0x8009000E;  // NTE_NO_MEMORY
    prov->m_providerName = kSoftwareKspName;
    return kSysOk;
}

uint32_t sysNCryptOpenKey(SysKeyHandle *prov, SysKeyHandle *&key, const char16_t *keyName, uint32_t legacySpec,
                          uint32_t flags)
{
    (void)legacySpec;
    (void)flags;
    key = nullptr;
    if (!prov || prov->kind() != SysKeyHandle::Kind::CngProvider)
        return kNteInvalidHandle;
    SysStoreKey *k = openKeyByPath(utf16ToUtf8(keyName));
    if (!k)
        return kNteBadKeyset;
    key = newHandle(SysKeyHandle::Kind::CngKey, k);
    k->decRefCount();
    if (!key)
        return 0x8009000E;
    key->m_containerName = k->path();
    key->m_providerName = kSoftwareKspName;
    return kSysOk;
}

uint32_t sysNCryptGetProperty(SysKeyHandle *h, const char16_t *prop, unsigned char *buf, uint32_t size,
                              uint32_t &result, uint32_t flags)
{
    (void)flags;
    if (!h || h->kind() != SysKeyHandle::Kind::CngKey || !h->key() || !prop)
        return kNteInvalidHandle;
    const std::string name = utf16ToUtf8(prop);
    DataBuffer value;
    if (name == "Algorithm Group") {
        value.appendWideZ(h->key()->isRsa() ? u"RSA" : u"ECDSA");
    } else if (name == "Export Policy") {
        // Key files are readable by their owner anyway: the key may leave the store.
        const uint32_t scripted = g_exportPolicy.load();
        value.appendUint32LE(scripted != kSysExportPolicyOwn ? scripted : kExportAllowed | kExportPlaintextAllowed);
    } else {
        return kNteNotSupported;
    }
    result = value.getSize();
    if (!buf)
        return kSysOk;
    if (size < value.getSize())
        return kNteBufferTooSmall;
    std::memcpy(buf, value.getData(), value.getSize());
    return kSysOk;
}

uint32_t sysNCryptSetProperty(SysKeyHandle *h, const char16_t *prop, const unsigned char *buf, uint32_t size,
                              uint32_t flags)
{
    (void)buf;
    (void)size;
    (void)flags;
    if (!h || !prop)
        return kNteInvalidHandle;
    // Software keys have no PIN: the value is accepted and forgotten.
    return utf16ToUtf8(prop) == "SmartCardPin" ? kSysOk : kNteNotSupported;
}

uint32_t sysNCryptExportKey(SysKeyHandle *key, SysKeyHandle *expKey, const char16_t *blobType,
                            const SysNcryptBufferDesc *params, unsigned char *out, uint32_t outSize, uint32_t &result,
                            uint32_t flags)
{
    (void)expKey;
    (void)flags;
    if (!key || key->kind() != SysKeyHandle::Kind::CngKey || !key->key())
        return kNteInvalidHandle;
    if (!blobType || utf16ToUtf8(blobType) != "PKCS8_PRIVATEKEY")
        return kNteNotSupported;
    DataBuffer blob;
    blob.m_secure = 1;
    if (!buildEncryptedPkcs8(*key->key(), params, blob))
        return kNteInvalidParameter;
    result = blob.getSize();
    if (!out)
        return kSysOk;
    if (outSize < blob.getSize())
        return kNteBufferTooSmall;
    std::memcpy(out, blob.getData(), blob.getSize());
    return kSysOk;
}

uint32_t sysNCryptSignHash(SysKeyHandle *key, const void *paddingInfo, const unsigned char *hash, uint32_t hashLen,
                           unsigned char *sig, uint32_t sigSize, uint32_t &result, uint32_t flags)
{
    if (!key || key->kind() != SysKeyHandle::Kind::CngKey || !key->key())
        return kNteInvalidHandle;
    if (const uint32_t scripted = takeScripted(g_signFailCount, g_signFailStatus))
        return scripted;
    SysStoreKey &k = *key->key();
    if (!hash || hashLen == 0)
        return kNteInvalidParameter;
    SigParams params;
    if (k.isRsa()) {
        if (flags & kNcryptPadPss) {
            const auto *pss = static_cast<const SysPssPaddingInfo *>(paddingInfo);
            params.hashId = pss ? hashIdOfCngName(pss->pszAlgId) : -1;
            if (!pss || params.hashId <= 0)
                return kNteInvalidParameter;
            params.padding = SigPadding::Pss;
            params.saltLen = static_cast<int>(pss->cbSalt);
        } else if (flags & kNcryptPadPkcs1) {
            const auto *p1 = static_cast<const SysPkcs1PaddingInfo *>(paddingInfo);
            params.hashId = p1 ? hashIdOfCngName(p1->pszAlgId) : -1;
            if (params.hashId < 0)
                return kNteInvalidParameter;
        } else {
            return kNteInvalidParameter;
        }
    } else if (flags & (kNcryptPadPkcs1 | kNcryptPadPss)) {
        return kNteInvalidParameter;
    } else {
        params.format = SigFormat::RawRS;
    }
    const uint32_t need = signatureSize(k);
    result = need;
    if (!sig)
        return kSysOk;
    if (sigSize < need)
        return kNteBufferTooSmall;
    DataBuffer out;
    const uint32_t status = signWithKey(k, params, {hash, hashLen}, out);
    if (status != kSysOk)
        return status;
    if (out.getSize() > sigSize)
        return kNteBufferTooSmall;
    std::memcpy(sig, out.getData(), out.getSize());
    result = out.getSize();
    return kSysOk;
}

uint32_t sysNCryptFreeObject(SysKeyHandle *h)
{
    if (!h)
        return kNteInvalidHandle;
    h->decRefCount();
    return kSysOk;
}

uint32_t sysNCryptEnumStorageProviders(std::vector<std::u16string> &names, uint32_t flags)
{
    (void)flags;
    names.clear();
    names.push_back(utf8ToUtf16(kSoftwareKspName));
    return kSysOk;
}

uint32_t sysNCryptNotSupported() { return kNteNotSupported; }

void sysScriptSignHashFailures(uint32_t status, uint32_t count)
{
    g_signFailStatus.store(status);
    g_signFailCount.store(status ? count : 0);
}

void sysScriptExportKeyFailures(uint32_t lastError, uint32_t count)
{
    g_exportFailError.store(lastError);
    g_exportFailCount.store(lastError ? count : 0);
}

void sysScriptExportPolicy(uint32_t policy) { g_exportPolicy.store(policy); }
