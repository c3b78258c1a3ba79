// MsCertificate: one certificate context of the system store library with what the library
// learns about its private key (the key-provider record, an acquired key handle, a legacy
// provider, the exported key). The key-handle state changes only through the operations here;
// the signers and the export read it through the accessors. No lock of its own: the owning
// certificate object's lock covers it.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/ovSecureData.h"
#include "pki/platform/SystemStoreApi.h"

class CryptoSP;
class LogBase;
class SafeBagAttributes;

// The key-provider record stored with a certificate.
struct CertKeyProvInfo {
    orvane::StringBuffer providerName;
    orvane::StringBuffer containerName;
    uint32_t provType = 0;
    bool machineKeyset = false;
    bool silent = false;
    bool keyExchange = true;

    void copyFrom(const CertKeyProvInfo &other);
    // The container name becomes the friendly name, the provider name the "Microsoft CSP Name".
    void copyToBagAttributes(SafeBagAttributes &attrs) const;
};

// Result of an acquisition that was refused because the system would have to ask the user.
enum class MsAcquire { Ok, NeedsDialog, Failed };

class MsCertificate : public OrvaneObject {
public:
    // A new empty object; null when memory runs out.
    static MsCertificate *create();
    ~MsCertificate() override;
    MsCertificate(const MsCertificate &) = delete;
    MsCertificate &operator=(const MsCertificate &) = delete;

    // Holds the context (taken over, or a duplicate when asked) and reads its names and extensions.
    bool initializeCert(SysCertContext *ctx, bool duplicate, LogBase &log);
    SysCertContext *context() const { return m_ctx; }
    bool getDer(DataBuffer &out, LogBase &log) const;

    const orvane::StringBuffer &issuerDn() const { return m_issuerDn; }
    const orvane::StringBuffer &subjectDn() const { return m_subjectDn; }
    const orvane::StringBuffer &emailAddress() const { return m_email; }
    // Digital signature, non-repudiation, key encipherment, data encipherment, certificate
    // signing, CRL signing.
    const bool *keyUsage() const { return m_keyUsage; }
    // Extension present, e-mail protection, server auth, client auth, code signing, time stamping.
    const bool *extendedUsage() const { return m_extUsage; }

    // ---- Key-provider record ----
    bool getKeyProviderInfo(LogBase &log);
    bool getCspName(orvane::StringBuffer &out, LogBase &log);
    bool getKeyContainerName(orvane::StringBuffer &out, LogBase &log);
    bool getSilentFlag(LogBase &log);
    // Loads the record when it was never tried; null when it cannot be loaded.
    CertKeyProvInfo *getKeyProvInfoRecord(LogBase &log);
    // Replaces the provider name of the record (the legacy signer's retry with another provider).
    void setRecordProviderName(const char *name) { m_provInfo.providerName.setString(name); }

    // ---- Legacy provider ----
    CryptoSP *getCryptoSP(bool verifyContext, LogBase &log);
    void dropCryptoSP();

    // ---- Key handle ----
    MsAcquire acquirePrivateKey(bool preferCng, LogBase &log);
    void releasePrivateKeyHandle();
    SysKeyHandle *keyHandle() const { return m_keyHandle; }
    uint32_t keySpec() const { return m_keySpec; }
    bool isCngKey() const { return m_isCng; }
    XString &lastPin() { return m_lastPin; }
    void setLastPin(const char *pin);

    // ---- Export state (the private key as DER) ----
    bool m_exportAttempted = false;
    bool m_notExportable = false;
    ovSecureData m_cachedKey;  // the exported key DER, encrypted in memory
    DataBuffer m_secureDataKey;  // keys m_cachedKey; empty until the first store

private:
    friend bool msCapiAcquireCertPrivateKey(MsCertificate &cert, LogBase &log);
    friend bool msCngAcquireCertPrivateKey(MsCertificate &cert, LogBase &log);
    friend bool msHasPrivateKey(MsCertificate &cert, bool silent, LogBase &log);
    MsCertificate();
    // Acquires with the flags, keeping the handle, key spec and caller-frees flag.
    bool acquireWith(uint32_t flags, LogBase &log);
    void readExtensions(LogBase &log);

    SysCertContext *m_ctx = nullptr;  // one reference
    SysKeyHandle *m_keyHandle = nullptr;  // released when m_callerFrees
    bool m_acquiredSilently = false;
    bool m_callerFrees = false;
    bool m_isCng = false;
    uint32_t m_keySpec = 0;
    XString m_lastPin;
    bool m_provInfoLoaded = false;
    bool m_provInfoFailed = false;
    CertKeyProvInfo m_provInfo;
    CryptoSP *m_cryptoSp = nullptr;  // owned
    orvane::StringBuffer m_issuerDn;
    orvane::StringBuffer m_subjectDn;
    orvane::StringBuffer m_email;
    bool m_keyUsage[6] = {};
    bool m_extUsage[6] = {};
};

// A new MsCertificate around a context made from the DER; null when the context cannot be made.
MsCertificate *msCert_createFromDer(const unsigned char *der, uint32_t n, LogBase &log);

// ---- Operations on a bare context (the store searches) ----
// A Name (its DER) as the stores' X.500 text, with the first ", S=" as ", ST="; false (out
// empty) when it cannot be rendered.
bool certNameDnText(std::span<const unsigned char> nameDer, orvane::StringBuffer &out, LogBase &log);
// The issuer or subject X.500 text with the first ", S=" as ", ST="; empty when it cannot be read.
void certIssuerDnText(const SysCertContext *ctx, orvane::StringBuffer &out, LogBase &log);
void certSubjectDnText(const SysCertContext *ctx, orvane::StringBuffer &out, LogBase &log);
// The subject key identifier and the authority key identifier's key id (each empty when absent).
void certKeyIdentifiers(const SysCertContext *ctx, DataBuffer &subjectKeyId, DataBuffer &authorityKeyId,
                        LogBase &log);
// The serial number as lower-case hex, most significant byte first.
void certSerialHex(const SysCertContext *ctx, orvane::StringBuffer &out);
bool serialHexMatches(const SysCertContext *ctx, const char *wantedHex);
// Whether the extended key usage extension is present, and whether it lists e-mail protection.
void certSecureEmailUsage(const SysCertContext *ctx, bool &ekuPresent, bool &emailProtection, LogBase &log);
bool certIsOutsideValidity(const SysCertContext *ctx);
bool isSoftwareCspName(const char *providerName);

// ---- Key handles ----
bool msCapiAcquireCertPrivateKey(MsCertificate &cert, LogBase &log);
bool msCngAcquireCertPrivateKey(MsCertificate &cert, LogBase &log);
void msCngReleasePrivateKeyContext(MsCertificate &cert, LogBase &log);
bool msHasPrivateKey(MsCertificate &cert, bool silent, LogBase &log);
// The key-spec text of the log lines: "AT_KEYEXCHANGE", "AT_SIGNATURE", "CERT_NCRYPT_KEY_SPEC" or
// the number.
void keySpecText(uint32_t keySpec, orvane::StringBuffer &out);
