// Pkcs11Session: a token module loaded by path, one open session on it and its login state;
// keys on the token sign through it. The module, the session and the key handle are supplied
// by the caller (the set-up helpers below serve callers that have nothing of their own).
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "pki/platform/Pkcs11Types.h"
#include "pki/platform/SharedModule.h"

class Certificate;

// Key types of the signing call (the key container's codes).
enum class Pkcs11KeyKind : int {
    Rsa = 1,
    Dsa = 2,
    Ec = 3,
};

class Pkcs11Session : public ClsBase {
public:
    // A new object with one reference; null when memory runs out.
    static Pkcs11Session *createNew();
    ~Pkcs11Session() override;
    Pkcs11Session(const Pkcs11Session &) = delete;
    Pkcs11Session &operator=(const Pkcs11Session &) = delete;

    // The "SharedLibPath" property.
    void setSharedLibPath(const char *path);

    // ---- Module loading ----
    // Loads the module from its path (or, with fileNameOnly, from its file name alone); a module
    // already loaded from exactly that candidate stays.
    bool loadPkcs11Dll_windows(bool fileNameOnly, LogBase &log);
    // The full path first, then the file name alone.
    bool ensurePkcs11Module(LogBase &log);

    // ---- Set-up for callers without a session of their own ----
    // C_Initialize (an already initialised module counts as success) and C_GetInfo, which fills
    // the module information.
    bool initializeModule(LogBase &log);
    // Opens a read-only serial session on the first slot whose token label (trimmed) equals
    // label, or on the first slot with a token when label is empty.
    bool openSessionOnToken(const char *label, LogBase &log);
    // The first private key whose CKA_ID equals id: its handle, key type and signature length
    // (modulus bytes for RSA, 2 x field bytes for EC).
    bool findPrivateKeyById(const unsigned char *id, uint32_t idLen, CK_OBJECT_HANDLE &handle, int &keyType,
                            uint32_t &sigLen, LogBase &log);

    // ---- Login and signing ----
    // userType: 0 security officer, 1 user, 2 context-specific; negative counts as user.
    bool pkcs11Login(int userType, const char *pin, bool force, LogBase &log);
    // Signs data with the key; RSA without PSS and with digestInfo wraps data in the DER
    // DigestInfo of digestInfoHashId. The signature is returned as the module gives it.
    bool pkcs11_sign(CK_OBJECT_HANDLE key, int keyType, uint32_t sigLen, bool pss, int pssHashId, bool digestInfo,
                     int digestInfoHashId, const DataBuffer &data, DataBuffer &sig, LogBase &log);

    // ---- Closing ----
    bool closePkcs11Session(LogBase &log);
    // Public method: the object's lock and method log.
    bool CloseSession();

    // ---- Logging helpers ----
    void pkcs11LogReturnValue(CK_RV rv, LogBase &log);
    bool pkcs11FunctionNotFound(const char *name, LogBase &log);

    // ---- State ----
    bool isUserLoggedIn() const { return m_userLoggedIn != 0; }
    bool isSoLoggedIn() const { return m_soLoggedIn != 0; }
    void setUserLoggedIn(bool on) { m_userLoggedIn = on ? 1 : 0; }
    bool hasSession() const { return m_session != 0; }
    CK_RV lastReturnValue() const { return m_lastRv; }
    // A certificate found on the token; it keeps a reference to this session until the cache
    // is cleared when the session closes.
    bool cacheCertificate(Certificate *cert);
    bool certificatesCached() const { return m_certsCached != 0; }

private:
    Pkcs11Session();
    void *resolve(const char *name, LogBase &log);
    bool callLogin(CK_USER_TYPE type, const orvane::StringBuffer &pin, LogBase &log, bool &ok);
    void clearCertCache(LogBase &log);

    orvane::StringBuffer m_modulePath;
    orvane::StringBuffer m_loadedPath;
    SharedModule m_module = nullptr;
    bool m_initialized = false;  // this object called C_Initialize and owes C_Finalize
    bool m_haveModuleInfo = false;
    orvane::StringBuffer m_manufacturer;
    orvane::StringBuffer m_libraryDescription;
    CK_SESSION_HANDLE m_session = 0;
    std::vector<Certificate *> m_cachedCerts;  // one reference each
    unsigned char m_certsCached = 0;
    unsigned char m_soLoggedIn = 0;
    unsigned char m_userLoggedIn = 0;
    orvane::StringBuffer m_userPin;  // secure
    orvane::StringBuffer m_soPin;  // secure
    orvane::StringBuffer m_contextPin;  // secure
    CK_RV m_lastRv = 0;
};

// The standard name of a return value; null when it is not in the list.
const char *pkcs11ReturnValueName(CK_RV rv);
// How many names the list holds.
int pkcs11ReturnValueNameCount();
