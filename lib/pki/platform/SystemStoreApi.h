// The system services the certificate-store routes are written against, built over this
// platform's own parts: a store is a folder of certificate files with keys beside them (and, for
// the root and intermediate stores, the system's trusted roots); a private key is the software
// key the store holds for the certificate, reached through a provider handle (the legacy API)
// or a key handle (the key-storage API). Handles, flags, property ids and status codes keep the
// values the routes expect, so the routes read as they would against the system's own library.
// The system hash provider does not exist here: hashing stays with the library's own digests.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "pki/platform/ScCardInterface.h"

class LogBase;
class OrvaneX509;
class _ovPublicKey;

// Status and last-error codes the routes test for.
enum SysStatus : uint32_t {
    kSysOk = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidParameter = 87,
    kErrorMoreData = 234,
    kENotImpl = 0x80004001,
    kNteBadKey = 0x80090003,
    kNteBadLen = 0x80090004,
    kNteBadAlgid = 0x80090008,
    kNteBadType = 0x8009000A,
    kNteBadKeyState = 0x8009000B,
    kNteNoKey = 0x8009000D,
    kNteBadProvType = 0x80090014,
    kNteBadPublicKey = 0x80090015,
    kNteBadKeyset = 0x80090016,
    kNteKeysetNotDef = 0x80090019,
    kNteFail = 0x80090020,
    kNteSilentContext = 0x80090022,
    kNteInvalidHandle = 0x80090026,
    kNteInvalidParameter = 0x80090027,
    kNteBufferTooSmall = 0x80090028,
    kNteNotSupported = 0x80090029,
    kNteBadFlags = 0x80090009,
    kCryptENotFound = 0x80092004,
    kCryptENoKeyProperty = 0x8009200B,
    kScardEUnexpected = 0x8010001F,
};

enum SysFlag : uint32_t {
    kCertSystemStoreCurrentUser = 0x10000,
    kCertSystemStoreLocalMachine = 0x20000,
    kCertStoreReadOnly = 0x8000,
    kCertStoreProvSystemW = 10,
    kCertCloseStoreCheck = 2,
    kCertFindIssuerOf = 0xC0000,
    kCertKeyProvInfoPropId = 2,
    kX509AsnEncoding = 1,
    kX509Pkcs7Encoding = 0x00010001,
    kCertX500NameStr = 3,
    kAcquireSilent = 0x40,
    kAcquireAllowNcrypt = 0x10000,
    kAcquirePreferNcrypt = 0x20000,
    kAcquireOnlyNcrypt = 0x40000,
    kCryptMachineKeyset = 0x20,
    kCryptSilent = 0x40,
    kCryptNewKeyset = 8,
    kCryptVerifyContext = 0xF0000000,
    kCryptNoHashOid = 1,
    kNcryptMachineKey = 0x20,
    kNcryptSilent = 0x40,
    kNcryptPadPkcs1 = 2,
    kNcryptPadPss = 8,
};

// Key specs: kAtKeyExchange and kAtSignature are the card interface's (the same values), and
// the key-storage one.
enum SysKeySpec : uint32_t {
    kCertNcryptKeySpec = 0xFFFFFFFF,
};

enum SysProvParam : uint32_t {
    kPpImpType = 3,
    kPpName = 4,
    kPpVersion = 5,
    kPpContainer = 6,
    kPpSignaturePin = 33,
    kHpHashVal = 2,
    kPrivateKeyBlob = 7,
    kProvRsaAes = 24,
};

// Hash algorithm identifiers of the legacy API besides the card interface's SHA ones.
enum SysAlgId : uint32_t {
    kCalgMd5 = 0x8003,
    kCalgSsl3ShaMd5 = 0x8008,
};

enum SysNcryptBufferType : uint32_t {
    kNcryptBufferPkcsAlgOid = 41,
    kNcryptBufferPkcsAlgParam = 42,
    kNcryptBufferPkcsSecret = 46,
};

// The provider names of the store's software keys: the key-storage provider that the key-provider
// record names, and the legacy provider that also opens them.
inline constexpr const char *kSoftwareKspName = "Microsoft Software Key Storage Provider";
inline constexpr const char *kSoftwareCspName = "Microsoft Enhanced RSA and AES Cryptographic Provider";

// The calling thread's last error (the value the routes log as a Windows error).
void sysSetLastError(uint32_t code);
uint32_t sysGetLastError();

// ---- Run-time binding ----
// A system library by its file name: "crypt32.dll", "advapi32.dll" and "ncrypt.dll" are this
// layer; "bcrypt.dll" and any other name are absent (null).
void *sysLoadLibrary(const char *name);
// Whether the library exports the entry point (non-null when it does).
void *sysLibrarySymbol(void *library, const char *name);

// ---- Stores and certificate contexts ----
class SysStoreKey;

// A certificate as the store library hands it out: reference-counted (duplicate adds a
// reference, free drops one); the certificate and the key beside it never change.
class SysCertContext : public RefCountedObject {
public:
    // One reference for the caller; null when the DER is no certificate.
    static SysCertContext *createFromDer(const unsigned char *der, uint32_t n);
    static SysCertContext *createFromX509(OrvaneX509 *x509, SysStoreKey *key);
    ~SysCertContext() override;
    SysCertContext(const SysCertContext &) = delete;
    SysCertContext &operator=(const SysCertContext &) = delete;

    OrvaneX509 &x509() const { return *m_x509; }
    SysStoreKey *key() const { return m_key; }

private:
    SysCertContext() = default;
    OrvaneX509 *m_x509 = nullptr;  // one reference
    SysStoreKey *m_key = nullptr;  // one reference; null without a key
};

// Why a file of a store folder was passed over when the store was opened.
enum class StoreFileSkip : uint8_t {
    Unreadable,  // cannot be read, or larger than a certificate file can be
    NoCertificate,  // a certificate file that holds no certificate
    NoPrivateKey,  // a key file beside a certificate that holds no usable private key
    Outside,  // a link that leads out of the store folder
};
struct SysSkippedFile {
    std::string path;
    StoreFileSkip why;
};

// An opened store: the certificates it held when it was opened, in file-name order (system
// roots first in the root and intermediate stores), and the files it passed over.
class SysCertStore {
public:
    ~SysCertStore();
    std::vector<SysCertContext *> m_certs;  // one reference each
    std::vector<SysSkippedFile> m_skipped;
};

// The software private key of a certificate, loaded from its key file.
class SysStoreKey : public RefCountedObject {
public:
    // Loads the key file; null when it holds no private key.
    static SysStoreKey *loadFile(const std::string &path, LogBase &log);
    // The same from the file's bytes (the part of loadFile that reads outside input).
    static SysStoreKey *loadBytes(const DataBuffer &content, const std::string &path, LogBase &log);
    ~SysStoreKey() override;
    SysStoreKey(const SysStoreKey &) = delete;
    SysStoreKey &operator=(const SysStoreKey &) = delete;

    const std::string &path() const { return m_path; }
    _ovPublicKey &key() { return *m_key; }
    bool isRsa() const;
    // Whether the key is the private half of the certificate's public key.
    bool matches(const OrvaneX509 &cert) const;

private:
    SysStoreKey();
    std::string m_path;
    _ovPublicKey *m_key = nullptr;  // owned
};

// Store files: certificates read from one file (PEM with any number of certificates, or one
// DER certificate), each paired with the key when it is the key's certificate. Returns how
// many were read.
int sysParseStoreFile(const DataBuffer &content, SysStoreKey *key, std::vector<SysCertContext *> &out);

SysCertStore *sysCertOpenStore(uint32_t provider, uint32_t encoding, uint32_t flags, const char16_t *name);
bool sysCertCloseStore(SysCertStore *store, uint32_t flags);
// The context after prev (the first for null), one reference for the caller; prev is released.
SysCertContext *sysCertEnumCertificatesInStore(SysCertStore *store, SysCertContext *prev);
// CERT_FIND_ISSUER_OF: a certificate of the store that issued the given one.
SysCertContext *sysCertFindCertificateInStore(SysCertStore *store, uint32_t encoding, uint32_t flags,
                                              uint32_t findType, const SysCertContext *para, SysCertContext *prev);
SysCertContext *sysCertCreateCertificateContext(uint32_t encoding, const unsigned char *der, uint32_t n);
SysCertContext *sysCertDuplicateCertificateContext(SysCertContext *ctx);
bool sysCertFreeCertificateContext(SysCertContext *ctx);

// The key-provider record as the property holds it: the two names follow the structure in the
// same buffer.
struct SysKeyProvInfo {
    const char16_t *containerName;
    const char16_t *providerName;
    uint32_t provType;
    uint32_t flags;
    uint32_t keySpec;
};
// Property 2 into buf (null: size only). False with kCryptENotFound when the certificate has
// no key beside it, kErrorMoreData when the buffer is too small.
bool sysCertGetCertificateContextProperty(const SysCertContext *ctx, uint32_t propId, void *buf, uint32_t &size);
// A Name (its DER) as X.500 text: RDNs last to first, " + " within one, values quoted where
// they hold separators. Returns the length in characters including the terminator.
uint32_t sysCertNameToStrW(uint32_t encoding, std::span<const unsigned char> nameDer, uint32_t strType,
                           char16_t *buf, uint32_t sizeChars);

// Decoded extension values (the structure type is the extension's OID text).
struct SysBitBlob {
    uint32_t cbData;
    const unsigned char *pbData;
    uint32_t cUnusedBits;
};
struct SysDataBlob {
    uint32_t cbData;
    const unsigned char *pbData;
};
struct SysAltNameEntry {
    uint32_t choice;  // 2: RFC 822 name
    const char16_t *rfc822Name;  // set for choice 2
};
struct SysAltNameInfo {
    uint32_t cAltEntry;
    const SysAltNameEntry *rgAltEntry;
};
struct SysEnhKeyUsage {
    uint32_t cUsageIdentifier;
    const char *const *rgpszUsageIdentifier;
};
struct SysAuthorityKeyId {
    SysDataBlob keyId;
};
enum SysAltNameChoice : uint32_t { kAltNameRfc822 = 2 };
// Key usage (2.5.29.15, a SysBitBlob), subject alternative name (2.5.29.17, SysAltNameInfo),
// extended key usage (2.5.29.37, SysEnhKeyUsage), subject key identifier (2.5.29.14,
// SysDataBlob) and authority key identifier (2.5.29.35, SysAuthorityKeyId). False for other
// types and malformed values; buf null asks for the size.
bool sysCryptDecodeObject(uint32_t encoding, const char *structType, const unsigned char *value, uint32_t n,
                          uint32_t flags, void *buf, uint32_t &size);

// ---- Key handles ----
// A provider (legacy API), a storage provider, or a key (key-storage API), with the software key
// it reaches (none for a verify-context provider and a storage provider).
class SysKeyHandle : public RefCountedObject {
public:
    enum class Kind { CapiProvider, CapiKey, CngProvider, CngKey };
    SysKeyHandle(Kind kind, SysStoreKey *key);
    ~SysKeyHandle() override;
    SysKeyHandle(const SysKeyHandle &) = delete;
    SysKeyHandle &operator=(const SysKeyHandle &) = delete;

    Kind kind() const { return m_kind; }
    SysStoreKey *key() const { return m_key; }
    std::string m_containerName;
    std::string m_providerName;
    uint32_t m_keySpec = 0;  // CapiKey: the key's spec
    uint32_t m_provType = 0;

private:
    Kind m_kind;
    SysStoreKey *m_key = nullptr;  // one reference
};

bool sysCryptAcquireCertificatePrivateKey(const SysCertContext *ctx, uint32_t flags, SysKeyHandle *&handle,
                                          uint32_t &keySpec, bool &callerFree);
// Legacy API.
bool sysCryptSetProvParam(SysKeyHandle *prov, uint32_t param, const char *data, uint32_t flags);
bool sysCryptAcquireContextA(SysKeyHandle *&prov, const char *container, const char *provider, uint32_t provType,
                             uint32_t flags);
bool sysCryptGetProvParam(SysKeyHandle *prov, uint32_t param, unsigned char *buf, uint32_t &size, uint32_t flags);
bool sysCryptReleaseContext(SysKeyHandle *prov, uint32_t flags);
bool sysCryptGetUserKey(SysKeyHandle *prov, uint32_t keySpec, SysKeyHandle *&key);
// PRIVATEKEYBLOB of an RSA key (buf null: size only).
bool sysCryptExportKey(SysKeyHandle *key, SysKeyHandle *expKey, uint32_t blobType, uint32_t flags, unsigned char *buf,
                       uint32_t &size);
bool sysCryptDestroyKey(SysKeyHandle *key);

class SysCapiHash {
public:
    SysKeyHandle *prov = nullptr;  // one reference
    uint32_t algId = 0;
    DataBuffer value;
    ~SysCapiHash();
};
bool sysCryptCreateHash(SysKeyHandle *prov, uint32_t algId, SysKeyHandle *key, uint32_t flags, SysCapiHash *&hash);
// The digest must have the length of the hash's algorithm (the system reads that many bytes; here the
// length travels with the pointer so that a short digest is refused, never over-read).
bool sysCryptSetHashParam(SysCapiHash *hash, uint32_t param, const unsigned char *data, uint32_t dataLen,
                          uint32_t flags);
// The signature least significant byte first, as the legacy API gives it.
bool sysCryptSignHashA(SysCapiHash *hash, uint32_t keySpec, const char *description, uint32_t flags,
                       unsigned char *buf, uint32_t &size);
bool sysCryptDestroyHash(SysCapiHash *hash);

// Key-storage API (statuses: 0 success, else a kNte code).
struct SysNcryptBuffer {
    uint32_t cbBuffer;
    uint32_t bufferType;
    void *pvBuffer;
};
struct SysNcryptBufferDesc {
    uint32_t ulVersion;
    uint32_t cBuffers;
    SysNcryptBuffer *pBuffers;
};
struct SysPkcs1PaddingInfo {
    const char16_t *pszAlgId;
};
struct SysPssPaddingInfo {
    const char16_t *pszAlgId;
    uint32_t cbSalt;
};
uint32_t sysNCryptOpenStorageProvider(SysKeyHandle *&prov, const char16_t *name, uint32_t flags);
uint32_t sysNCryptOpenKey(SysKeyHandle *prov, SysKeyHandle *&key, const char16_t *keyName, uint32_t legacySpec,
                          uint32_t flags);
// "Algorithm Group" (UTF-16 text with its terminator) and "Export Policy" (a 32-bit value).
uint32_t sysNCryptGetProperty(SysKeyHandle *h, const char16_t *prop, unsigned char *buf, uint32_t size,
                              uint32_t &result, uint32_t flags);
// "SmartCardPin": software keys take any PIN.
uint32_t sysNCryptSetProperty(SysKeyHandle *h, const char16_t *prop, const unsigned char *buf, uint32_t size,
                              uint32_t flags);
// "PKCS8_PRIVATEKEY" under the PKCS#12 SHA-1/triple-DES scheme the parameters give.
uint32_t sysNCryptExportKey(SysKeyHandle *key, SysKeyHandle *expKey, const char16_t *blobType,
                            const SysNcryptBufferDesc *params, unsigned char *out, uint32_t outSize,
                            uint32_t &result, uint32_t flags);
// RSA with SysPkcs1PaddingInfo (null hash name: the bytes as given) or SysPssPaddingInfo;
// ECDSA as r || s. Big-endian.
uint32_t sysNCryptSignHash(SysKeyHandle *key, const void *paddingInfo, const unsigned char *hash, uint32_t hashLen,
                           unsigned char *sig, uint32_t sigSize, uint32_t &result, uint32_t flags);
uint32_t sysNCryptFreeObject(SysKeyHandle *h);
// The storage provider names, one UTF-16 text each.
uint32_t sysNCryptEnumStorageProviders(std::vector<std::u16string> &names, uint32_t flags);
// Entry points the routes bind but do not call: they answer kNteNotSupported.
uint32_t sysNCryptNotSupported();

// ---- Test hooks ----
// Answers the system gives where its keys sit on smart cards or were stored without the export
// flag, which the store's software keys never give, so that the routes' retries and refusals
// can be driven: the next `count` key-storage signing calls fail with `status`; the legacy
// key export fails with `lastError` the next `count` times; every key reports `policy` as its
// export policy until kSysExportPolicyOwn restores the store's own answer (export allowed).
enum : uint32_t { kSysExportPolicyOwn = 0xFFFFFFFF };
void sysScriptSignHashFailures(uint32_t status, uint32_t count);
void sysScriptExportKeyFailures(uint32_t lastError, uint32_t count);
void sysScriptExportPolicy(uint32_t policy);
