// ScMinidriverSession: a smart card reached through its minidriver's function table; keys in
// the card's containers sign through it. The session (card data, functions, name and ATR) is
// set up by the caller; this object authenticates PINs, reads container keys and signs.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "pki/platform/ScCardInterface.h"

class _ovPublicKey;

// Kinds of public key a card blob converts to.
enum class CardKeyBlobKind : int {
    None = 0,
    RsaPublicKeyDer = 1,
    EcPoint = 3,
};

class ScMinidriverSession : public ClsBase {
public:
    // A session over the caller's card data (not owned; it must outlive the session).
    static ScMinidriverSession *createNew(ScCardData *card, const char *cardName, const char *atr);
    ~ScMinidriverSession() override;
    ScMinidriverSession(const ScMinidriverSession &) = delete;
    ScMinidriverSession &operator=(const ScMinidriverSession &) = delete;

    // Set by the caller before each signature: "PKCS" or "PSS"; a hash name or "none".
    void setRsaPaddingScheme(const char *scheme);
    void setRsaPaddingHash(const char *hashName);

    bool needsCardLoginEveryTime(LogBase &log);
    bool multiPinAuthenticate(const char *pinText, LogBase &log);
    // 0 success, -1 PIN blocked, -2 any other failure, else the attempts left after a wrong PIN.
    int32_t pinAuthenticate(uint32_t role, const unsigned char *pin, uint32_t pinLen, LogBase &log);
    bool getContainerKeys(int containerIndex, _ovPublicKey &sigKey, _ovPublicKey &kexKey, LogBase &log);
    bool scSignData(int containerIndex, const char *keySpecName, const char *dataHashName, const DataBuffer &data,
                    DataBuffer &sig, LogBase &log);

    bool isAuthenticated() const { return m_authenticated != 0; }
    uint32_t authenticatedRole() const { return m_authRole; }

private:
    ScMinidriverSession() = default;
    void logCard(LogBase &log);

    ScCardData *m_card = nullptr;
    orvane::StringBuffer m_cardName;
    orvane::StringBuffer m_atr;
    orvane::StringBuffer m_paddingScheme;
    orvane::StringBuffer m_paddingHash;
    unsigned char m_authenticated = 0;
    uint32_t m_authRole = 0;
    DataBuffer m_pinCache;  // secure
};

// Windows public-key blob of a card (RSA BLOBHEADER+RSAPUBKEY, or an EC key blob) to DER (RSA
// PKCS#1 public key) or an uncompressed EC point.
bool cardPublicKeyBlobToDer(const unsigned char *blob, uint32_t len, DataBuffer &der, CardKeyBlobKind &kind,
                            LogBase &log);

// Process-wide state that an RSA card signature publishes for the card data's pad-data callback.
struct ScRsaSigningState {
    int keyBits;
    int hashId;
    int extra;  // -1 while a signature runs
};
ScRsaSigningState scRsaSigningState();

// Test hooks for the process-wide RSA busy flag: the wait limit (returns the previous one), and
// taking and releasing the flag as another signing thread would.
uint32_t setScRsaBusyWaitLimitMs(uint32_t ms);
bool scTryTakeRsaBusyFlag();
void scReleaseRsaBusyFlag();
