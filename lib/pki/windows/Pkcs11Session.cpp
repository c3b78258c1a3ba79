// Token signing through a module loaded at run time. Functions are resolved by name at each
// use. PINs are kept in secure buffers and never written to a log (only their lengths).
#include "pki/windows/Pkcs11Session.h"

#include <cstring>
#include <new>

#include "crypto/hash/HashRegistry.h"
#include "foundation/LogBase.h"
#include "foundation/OrvaneCritSec.h"
#include "pk/RsaPadding.h"
#include "pki/Certificate.h"
#include "pki/windows/PinJson.h"

namespace {

struct RvName {
    CK_RV rv;
    const char *name;
};

// The standard's return values, in the standard's order.
constexpr RvName kRvNames[] = {
    {0x0, "CKR_OK"},
    {0x1, "CKR_CANCEL"},
    {0x2, "CKR_HOST_MEMORY"},
    {0x3, "CKR_SLOT_ID_INVALID"},
    {0x5, "CKR_GENERAL_ERROR"},
    {0x6, "CKR_FUNCTION_FAILED"},
    {0x7, "CKR_ARGUMENTS_BAD"},
    {0x8, "CKR_NO_EVENT"},
    {0x9, "CKR_NEED_TO_CREATE_THREADS"},
    {0xA, "CKR_CANT_LOCK"},
    {0x10, "CKR_ATTRIBUTE_READ_ONLY"},
    {0x11, "CKR_ATTRIBUTE_SENSITIVE"},
    {0x12, "CKR_ATTRIBUTE_TYPE_INVALID"},
    {0x13, "CKR_ATTRIBUTE_VALUE_INVALID"},
    {0x1B, "CKR_ACTION_PROHIBITED"},
    {0x20, "CKR_DATA_INVALID"},
    {0x21, "CKR_DATA_LEN_RANGE"},
    {0x30, "CKR_DEVICE_ERROR"},
    {0x31, "CKR_DEVICE_MEMORY"},
    {0x32, "CKR_DEVICE_REMOVED"},
    {0x40, "CKR_ENCRYPTED_DATA_INVALID"},
    {0x41, "CKR_ENCRYPTED_DATA_LEN_RANGE"},
    {0x35, "CKR_AEAD_DECRYPT_FAILED"},
    {0x50, "CKR_FUNCTION_CANCELED"},
    {0x51, "CKR_FUNCTION_NOT_PARALLEL"},
    {0x54, "CKR_FUNCTION_NOT_SUPPORTED"},
    {0x60, "CKR_KEY_HANDLE_INVALID"},
    {0x62, "CKR_KEY_SIZE_RANGE"},
    {0x63, "CKR_KEY_TYPE_INCONSISTENT"},
    {0x64, "CKR_KEY_NOT_NEEDED"},
    {0x65, "CKR_KEY_CHANGED"},
    {0x66, "CKR_KEY_NEEDED"},
    {0x67, "CKR_KEY_INDIGESTIBLE"},
    {0x68, "CKR_KEY_FUNCTION_NOT_PERMITTED"},
    {0x69, "CKR_KEY_NOT_WRAPPABLE"},
    {0x6A, "CKR_KEY_UNEXTRACTABLE"},
    {0x70, "CKR_MECHANISM_INVALID"},
    {0x71, "CKR_MECHANISM_PARAM_INVALID"},
    {0x82, "CKR_OBJECT_HANDLE_INVALID"},
    {0x90, "CKR_OPERATION_ACTIVE"},
    {0x91, "CKR_OPERATION_NOT_INITIALIZED"},
    {0xA0, "CKR_PIN_INCORRECT"},
    {0xA1, "CKR_PIN_INVALID"},
    {0xA2, "CKR_PIN_LEN_RANGE"},
    {0xA3, "CKR_PIN_EXPIRED"},
    {0xA4, "CKR_PIN_LOCKED"},
    {0xB0, "CKR_SESSION_CLOSED"},
    {0xB1, "CKR_SESSION_COUNT"},
    {0xB3, "CKR_SESSION_HANDLE_INVALID"},
    {0xB4, "CKR_SESSION_PARALLEL_NOT_SUPPORTED"},
    {0xB5, "CKR_SESSION_READ_ONLY"},
    {0xB6, "CKR_SESSION_EXISTS"},
    {0xB7, "CKR_SESSION_READ_ONLY_EXISTS"},
    {0xB8, "CKR_SESSION_READ_WRITE_SO_EXISTS"},
    {0xC0, "CKR_SIGNATURE_INVALID"},
    {0xC1, "CKR_SIGNATURE_LEN_RANGE"},
    {0xD0, "CKR_TEMPLATE_INCOMPLETE"},
    {0xD1, "CKR_TEMPLATE_INCONSISTENT"},
    {0xE0, "CKR_TOKEN_NOT_PRESENT"},
    {0xE1, "CKR_TOKEN_NOT_RECOGNIZED"},
    {0xE2, "CKR_TOKEN_WRITE_PROTECTED"},
    {0xF0, "CKR_UNWRAPPING_KEY_HANDLE_INVALID"},
    {0xF1, "CKR_UNWRAPPING_KEY_SIZE_RANGE"},
    {0xF2, "CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x100, "CKR_USER_ALREADY_LOGGED_IN"},
    {0x101, "CKR_USER_NOT_LOGGED_IN"},
    {0x102, "CKR_USER_PIN_NOT_INITIALIZED"},
    {0x103, "CKR_USER_TYPE_INVALID"},
    {0x104, "CKR_USER_ANOTHER_ALREADY_LOGGED_IN"},
    {0x105, "CKR_USER_TOO_MANY_TYPES"},
    {0x110, "CKR_WRAPPED_KEY_INVALID"},
    {0x112, "CKR_WRAPPED_KEY_LEN_RANGE"},
    {0x113, "CKR_WRAPPING_KEY_HANDLE_INVALID"},
    {0x114, "CKR_WRAPPING_KEY_SIZE_RANGE"},
    {0x115, "CKR_WRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x120, "CKR_RANDOM_SEED_NOT_SUPPORTED"},
    {0x121, "CKR_RANDOM_NO_RNG"},
    {0x130, "CKR_DOMAIN_PARAMS_INVALID"},
    {0x140, "CKR_CURVE_NOT_SUPPORTED"},
    {0x150, "CKR_BUFFER_TOO_SMALL"},
    {0x160, "CKR_SAVED_STATE_INVALID"},
    {0x170, "CKR_INFORMATION_SENSITIVE"},
    {0x180, "CKR_STATE_UNSAVEABLE"},
    {0x190, "CKR_CRYPTOKI_NOT_INITIALIZED"},
    {0x191, "CKR_CRYPTOKI_ALREADY_INITIALIZED"},
    {0x1A0, "CKR_MUTEX_BAD"},
    {0x1A1, "CKR_MUTEX_NOT_LOCKED"},
    {0x1B0, "CKR_NEW_PIN_MODE"},
    {0x1B1, "CKR_NEXT_OTP"},
    {0x1B5, "CKR_EXCEEDED_MAX_ITERATIONS"},
    {0x1B6, "CKR_FIPS_SELF_TEST_FAILED"},
    {0x1B7, "CKR_LIBRARY_LOAD_FAILED"},
    {0x1B8, "CKR_PIN_TOO_WEAK"},
    {0x1B9, "CKR_PUBLIC_KEY_INVALID"},
    {0x200, "CKR_FUNCTION_REJECTED"},
    {0x201, "CKR_TOKEN_RESOURCE_EXCEEDED"},
    {0x202, "CKR_OPERATION_CANCEL_FAILED"},
};

struct PssRow {
    int hashId;
    CK_MECHANISM_TYPE hashAlg;
    CK_RSA_PKCS_MGF_TYPE mgf;
    CK_ULONG saltLen;
};

// The last row (SHA-256) also serves every id not listed.
constexpr PssRow kPssRows[] = {
    {kHashSha1, kCkmSha1, kCkgMgf1Sha1, 20},
    {kHashSha384, kCkmSha384, kCkgMgf1Sha384, 48},
    {kHashSha512, kCkmSha512, kCkgMgf1Sha512, 64},
    {kHashSha3_256, kCkmSha3_256, kCkgMgf1Sha3_256, 32},
    {kHashSha3_384, kCkmSha3_384, kCkgMgf1Sha3_384, 48},
    {kHashSha3_512, kCkmSha3_512, kCkgMgf1Sha3_512, 64},
    {kHashSha256, kCkmSha256, kCkgMgf1Sha256, 32},
};

const PssRow &pssRow(int hashId)
{
    for (const PssRow &r : kPssRows)
        if (r.hashId == hashId)
            return r;
    return kPssRows[sizeof kPssRows / sizeof kPssRows[0] - 1];
}

// Space-padded fixed-width text of the module's structures, trailing blanks removed.
void paddedText(const CK_UTF8CHAR *p, size_t n, orvane::StringBuffer &out)
{
    out.clear();
    out.appendN(reinterpret_cast<const char *>(p), static_cast<uint32_t>(n));
    out.trimWhitespace();
}

void storePin(orvane::StringBuffer &slot, const orvane::StringBuffer &pin)
{
    slot.secureClear();
    slot.setSecure(true);
    slot.setSb(pin);
}

}  // namespace

const char *pkcs11ReturnValueName(CK_RV rv)
{
    for (const RvName &r : kRvNames)
        if (r.rv == rv)
            return r.name;
    return nullptr;
}

int pkcs11ReturnValueNameCount() { return static_cast<int>(sizeof kRvNames / sizeof kRvNames[0]); }

Pkcs11Session *Pkcs11Session::createNew() { return new (std::nothrow) Pkcs11Session(); }

Pkcs11Session::Pkcs11Session()
{
    m_userPin.setSecure(true);
    m_soPin.setSecure(true);
    m_contextPin.setSecure(true);
}

Pkcs11Session::~Pkcs11Session()
{
    LogNull log;
    clearCertCache(log);
    if (m_module) {
        if (m_session) {
            if (auto close = reinterpret_cast<CK_C_CloseSession>(sharedModuleSymbol(m_module, "C_CloseSession")))
                close(m_session);
        }
        if (m_initialized) {
            if (auto fin = reinterpret_cast<CK_C_Finalize>(sharedModuleSymbol(m_module, "C_Finalize")))
                fin(nullptr);
        }
        sharedModuleFree(m_module);
    }
    m_userPin.secureClear();
    m_soPin.secureClear();
    m_contextPin.secureClear();
}

void Pkcs11Session::setSharedLibPath(const char *path)
{
    CritSecExitor cs(this);
    m_modulePath.setString(path ? path : "");
}

bool Pkcs11Session::loadPkcs11Dll_windows(bool fileNameOnly, LogBase &log)
{
    LogContextExitor ctx(log, "loadPkcs11Dll_windows");
    orvane::StringBuffer candidate;
    candidate.setSb(m_modulePath);
    if (fileNameOnly) {
        const char *s = m_modulePath.getString();
        const char *slash = std::strrchr(s, '/');
        if (slash) {
            candidate.setString(slash + 1);
            log.logDataSb("filename", candidate);
        }
    }
    if (m_module && m_loadedPath.equals(candidate.getString()))
        return true;
    if (m_module) {
        // A module we initialised is finalised before it goes.
        if (m_initialized) {
            if (auto fin = reinterpret_cast<CK_C_Finalize>(sharedModuleSymbol(m_module, "C_Finalize")))
                fin(nullptr);
            m_initialized = false;
        }
        sharedModuleFree(m_module);
        m_module = nullptr;
        m_loadedPath.clear();
        m_haveModuleInfo = false;
        m_session = 0;
        m_userLoggedIn = 0;
        m_soLoggedIn = 0;
    }
    if (candidate.length() == 0) {
        log.logError("The SharedLibPath property is not yet set.");
        return false;
    }
    orvane::StringBuffer reason;
    bool wrongFormat = false;
    m_module = sharedModuleLoad(candidate.getString(), reason, wrongFormat);
    if (!m_module) {
        log.logError("LoadLibraryW failed.");
        log.logDataSb("WindowsError", reason);
        log.logDataSb("dllFilename", candidate);
        if (wrongFormat)
            log.logError("The above error happens if you try to load a 64-bit DLL in a 32-bit app, or the reverse.");
        return false;
    }
    m_loadedPath.setSb(candidate);
    return true;
}

bool Pkcs11Session::ensurePkcs11Module(LogBase &log)
{
    if (loadPkcs11Dll_windows(false, log))
        return true;
    return loadPkcs11Dll_windows(true, log);
}

void *Pkcs11Session::resolve(const char *name, LogBase &log)
{
    void *p = sharedModuleSymbol(m_module, name);
    if (!p)
        pkcs11FunctionNotFound(name, log);
    return p;
}

bool Pkcs11Session::pkcs11FunctionNotFound(const char *name, LogBase &log)
{
    log.logError("Function not found");
    log.logData("functionName", name);
    log.logDataSb("sharedLibPath", m_loadedPath);
    return false;
}

void Pkcs11Session::pkcs11LogReturnValue(CK_RV rv, LogBase &log)
{
    if (const char *name = pkcs11ReturnValueName(rv))
        log.logData("pkcs11_error_code", name);
    else
        log.logDataHex32("pkcs11_error_code", static_cast<uint32_t>(rv));
    if (rv == kCkrUserNotLoggedIn)
        m_userLoggedIn = 0;
}

bool Pkcs11Session::initializeModule(LogBase &log)
{
    LogContextExitor ctx(log, "initializePkcs11Module");
    if (!ensurePkcs11Module(log))
        return false;
    auto init = reinterpret_cast<CK_C_Initialize>(resolve("C_Initialize", log));
    auto info = reinterpret_cast<CK_C_GetInfo>(resolve("C_GetInfo", log));
    if (!init || !info)
        return false;
    if (!m_initialized) {
        m_lastRv = init(nullptr);
        if (m_lastRv == kCkrOk) {
            m_initialized = true;
        } else if (m_lastRv != kCkrCryptokiAlreadyInitialized) {
            log.logError("C_Initialize failed.");
            pkcs11LogReturnValue(m_lastRv, log);
            return false;
        }
    }
    CK_INFO ci{};
    m_lastRv = info(&ci);
    if (m_lastRv != kCkrOk) {
        log.logError("C_GetInfo failed.");
        pkcs11LogReturnValue(m_lastRv, log);
        return false;
    }
    paddedText(ci.manufacturerID, sizeof ci.manufacturerID, m_manufacturer);
    paddedText(ci.libraryDescription, sizeof ci.libraryDescription, m_libraryDescription);
    m_haveModuleInfo = true;
    return true;
}

bool Pkcs11Session::openSessionOnToken(const char *label, LogBase &log)
{
    LogContextExitor ctx(log, "openSessionOnToken");
    if (!ensurePkcs11Module(log))
        return false;
    auto slots = reinterpret_cast<CK_C_GetSlotList>(resolve("C_GetSlotList", log));
    auto tokenInfo = reinterpret_cast<CK_C_GetTokenInfo>(resolve("C_GetTokenInfo", log));
    auto open = reinterpret_cast<CK_C_OpenSession>(resolve("C_OpenSession", log));
    if (!slots || !tokenInfo || !open)
        return false;
    CK_ULONG count = 0;
    m_lastRv = slots(1, nullptr, &count);
    // Bounded: a module cannot make us allocate without limit.
    if (m_lastRv == kCkrOk && count > 1024)
        count = 1024;
    std::vector<CK_SLOT_ID> ids(count);
    if (m_lastRv == kCkrOk && count)
        m_lastRv = slots(1, ids.data(), &count);
    if (m_lastRv != kCkrOk) {
        log.logError("C_GetSlotList failed.");
        pkcs11LogReturnValue(m_lastRv, log);
        return false;
    }
    ids.resize(count < ids.size() ? count : ids.size());
    for (CK_SLOT_ID slot : ids) {
        CK_TOKEN_INFO ti{};
        if (tokenInfo(slot, &ti) != kCkrOk)
            continue;
        orvane::StringBuffer tokenLabel;
        paddedText(ti.label, sizeof ti.label, tokenLabel);
        if (label && *label && !tokenLabel.equals(label))
            continue;
        CK_SESSION_HANDLE h = 0;
        m_lastRv = open(slot, kCkfSerialSession, nullptr, nullptr, &h);
        if (m_lastRv != kCkrOk) {
            log.logError("C_OpenSession failed.");
            pkcs11LogReturnValue(m_lastRv, log);
            return false;
        }
        m_session = h;
        m_userLoggedIn = 0;
        m_soLoggedIn = 0;
        log.logDataSb("tokenLabel", tokenLabel);
        return true;
    }
    log.logError("No token with that label.");
    log.logData("tokenLabel", label ? label : "");
    return false;
}

bool Pkcs11Session::findPrivateKeyById(const unsigned char *id, uint32_t idLen, CK_OBJECT_HANDLE &handle,
                                       int &keyType, uint32_t &sigLen, LogBase &log)
{
    LogContextExitor ctx(log, "findPrivateKeyById");
    handle = 0;
    keyType = 0;
    sigLen = 0;
    if (!m_session) {
        log.logError("No PKCS11 session is open.");
        return false;
    }
    auto findInit = reinterpret_cast<CK_C_FindObjectsInit>(resolve("C_FindObjectsInit", log));
    auto find = reinterpret_cast<CK_C_FindObjects>(resolve("C_FindObjects", log));
    auto findFinal = reinterpret_cast<CK_C_FindObjectsFinal>(resolve("C_FindObjectsFinal", log));
    auto getAttr = reinterpret_cast<CK_C_GetAttributeValue>(resolve("C_GetAttributeValue", log));
    if (!findInit || !find || !findFinal || !getAttr)
        return false;
    CK_OBJECT_CLASS cls = kCkoPrivateKey;
    CK_ATTRIBUTE templ[2] = {{kCkaClass, &cls, sizeof cls},
                             {kCkaId, const_cast<unsigned char *>(id), static_cast<CK_ULONG>(idLen)}};
    m_lastRv = findInit(m_session, templ, 2);
    if (m_lastRv != kCkrOk) {
        log.logError("C_FindObjectsInit failed.");
        pkcs11LogReturnValue(m_lastRv, log);
        return false;
    }
    CK_OBJECT_HANDLE obj = 0;
    CK_ULONG found = 0;
    m_lastRv = find(m_session, &obj, 1, &found);
    findFinal(m_session);
    if (m_lastRv != kCkrOk) {
        log.logError("C_FindObjects failed.");
        pkcs11LogReturnValue(m_lastRv, log);
        return false;
    }
    if (found == 0) {
        log.logError("No private key with this id on the token.");
        log.logHex("keyId", id, idLen);
        return false;
    }
    CK_KEY_TYPE kt = 0;
    CK_ATTRIBUTE a{kCkaKeyType, &kt, sizeof kt};
    m_lastRv = getAttr(m_session, obj, &a, 1);
    if (m_lastRv != kCkrOk) {
        log.logError("C_GetAttributeValue failed.");
        pkcs11LogReturnValue(m_lastRv, log);
        return false;
    }
    if (kt == kCkkRsa) {
        CK_ATTRIBUTE m{kCkaModulus, nullptr, 0};
        m_lastRv = getAttr(m_session, obj, &m, 1);
        if (m_lastRv != kCkrOk || m.ulValueLen == 0 || m.ulValueLen > 2048) {
            log.logError("Cannot read the RSA modulus length.");
            pkcs11LogReturnValue(m_lastRv, log);
            return false;
        }
        keyType = static_cast<int>(Pkcs11KeyKind::Rsa);
        sigLen = static_cast<uint32_t>(m.ulValueLen);
    } else if (kt == kCkkEc) {
        // The signature of CKM_ECDSA is r || s; 2 x 66 bytes covers every curve we name.
        keyType = static_cast<int>(Pkcs11KeyKind::Ec);
        sigLen = 132;
    } else if (kt == kCkkDsa) {
        keyType = static_cast<int>(Pkcs11KeyKind::Dsa);
        sigLen = 64;
    } else {
        log.logError("Unsupported token key type.");
        log.logDataUint32("ckKeyType", static_cast<uint32_t>(kt));
        return false;
    }
    handle = obj;
    return true;
}

bool Pkcs11Session::callLogin(CK_USER_TYPE type, const orvane::StringBuffer &pin, LogBase &log, bool &ok)
{
    ok = false;
    auto login = reinterpret_cast<CK_C_Login>(resolve("C_Login", log));
    if (!login)
        return false;
    m_lastRv = login(m_session, type,
                     reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin.getString())),
                     static_cast<CK_ULONG>(pin.length()));
    if (m_lastRv == kCkrUserAlreadyLoggedIn) {
        log.logError("C_Login -- already logged in.");
        ok = true;
    } else if (m_lastRv == kCkrOk) {
        ok = true;
    } else {
        log.logError("C_Login failed.");
        pkcs11LogReturnValue(m_lastRv, log);
    }
    return true;
}

bool Pkcs11Session::pkcs11Login(int userType, const char *pin, bool force, LogBase &log)
{
    LogContextExitor ctx(log, "pkcs11Login");
    if (!m_session) {
        log.logError("No PKCS11 session is open.");
        return false;
    }
    if (userType < 0)
        userType = kCkuUser;
    if (!force) {
        if (userType == kCkuUser && m_userLoggedIn) {
            log.logError("User already logged in.  Must first logout.");
            return false;
        }
        if (userType == kCkuSo && m_soLoggedIn) {
            log.logError("Security officer already logged in.  Must first logout.");
            return false;
        }
    }
    if (!pin) {
        log.logError("Null PIN.");
        return false;
    }

    if (pinTextIsJson(pin)) {
        std::vector<std::unique_ptr<RolePin>> members;
        if (!parsePinJson(pin, members, log))
            return false;
        if (!ensurePkcs11Module(log))
            return false;
        // The flag for the asked type is set only when a login for it really succeeded: a set
        // without the asked role must not pass for a logged-in session.
        bool loggedIn = false;
        for (auto &m : members) {
            if (m->role.equalsNoCase("so"))
                m->role.setString("admin");
            log.logDataSb("role", m->role);
            const bool isUser = m->role.equals("user");
            const bool isAdmin = m->role.equals("admin");
            if (!isUser && !isAdmin)
                storePin(m_contextPin, m->pin);
            bool use = false;
            if (userType == kCkuUser)
                use = isUser;
            else if (userType == kCkuSo)
                use = isAdmin;
            else
                use = !isUser && !isAdmin;
            if (!use)
                continue;
            log.logDataInt("userType", userType);
            if (userType == kCkuUser)
                storePin(m_userPin, m->pin);
            else if (userType == kCkuSo)
                storePin(m_soPin, m->pin);
            bool ok = false;
            if (!callLogin(static_cast<CK_USER_TYPE>(userType), m->pin, log, ok) || !ok)
                return false;
            log.logInfo("PIN authentication succeeded for the role.");
            loggedIn = true;
        }
        if (loggedIn) {
            if (userType == kCkuUser)
                m_userLoggedIn = 1;
            else if (userType == kCkuSo)
                m_soLoggedIn = 1;
        } else if (userType == kCkuUser || userType == kCkuSo) {
            log.logInfo("The PIN set holds no PIN for this user type; no login was made.");
        }
        log.logDataBool("userLoggedIn", m_userLoggedIn != 0);
        return true;
    }

    if (userType > 2)
        userType = kCkuUser;
    log.logDataInt("userType", userType);
    if (!ensurePkcs11Module(log))
        return false;
    orvane::StringBuffer pinSb;
    pinSb.setSecure(true);
    pinSb.setString(pin);
    bool ok = false;
    if (!callLogin(static_cast<CK_USER_TYPE>(userType), pinSb, log, ok) || !ok) {
        pinSb.secureClear();
        return false;
    }
    if (userType == kCkuUser) {
        m_userLoggedIn = 1;
        storePin(m_userPin, pinSb);
    } else if (userType == kCkuSo) {
        m_soLoggedIn = 1;
        storePin(m_soPin, pinSb);
    }
    pinSb.secureClear();
    if (m_lastRv == kCkrOk)
        log.logInfo("Success.");
    return true;
}

bool Pkcs11Session::pkcs11_sign(CK_OBJECT_HANDLE key, int keyType, uint32_t sigLen, bool pss, int pssHashId,
                                bool digestInfo, int digestInfoHashId, const DataBuffer &data, DataBuffer &sig,
                                LogBase &log)
{
    LogContextExitor ctx(log, "pkcs11_sign");
    if (m_haveModuleInfo) {
        log.logDataSb("cardManufacturer", m_manufacturer);
        log.logDataSb("cardLibDesc", m_libraryDescription);
    }
    log.logDataBool("asnEncode", digestInfo);
    log.logDataUint32("szData", data.getSize());

    sig.clear();
    if (!sig.ensureBuffer(sigLen + 32)) {
        log.logError("Out of memory error.");
        return false;
    }
    if (!ensurePkcs11Module(log))
        return false;
    if (!m_session) {
        log.logError("No PKCS11 session is open.");
        return false;
    }
    if (key == 0) {
        log.logError("No PKCS11 private key handle.");
        return false;
    }
    log.logDataInt("certKeyType", keyType);
    const bool rsa = keyType == static_cast<int>(Pkcs11KeyKind::Rsa);
    if (rsa) {
        log.logDataBool("rsaPss", pss);
        log.logDataInt("pssHashAlg", pssHashId);
    }
    auto signInit = reinterpret_cast<CK_C_SignInit>(resolve("C_SignInit", log));
    if (!signInit)
        return false;
    auto sign = reinterpret_cast<CK_C_Sign>(resolve("C_Sign", log));
    if (!sign)
        return false;

    CK_MECHANISM mech{0, nullptr, 0};
    CK_RSA_PKCS_PSS_PARAMS pssParams{};
    if (rsa && pss) {
        const PssRow &row = pssRow(pssHashId);
        pssParams = {row.hashAlg, row.mgf, row.saltLen};
        mech = {kCkmRsaPkcsPss, &pssParams, sizeof pssParams};
    } else if (rsa) {
        mech.mechanism = kCkmRsaPkcs;
    } else if (keyType == static_cast<int>(Pkcs11KeyKind::Ec)) {
        mech.mechanism = kCkmEcdsa;
    } else if (keyType == static_cast<int>(Pkcs11KeyKind::Dsa)) {
        mech.mechanism = kCkmDsa;
    } else {
        log.logError("PKCS11 signing not supported for this key type");
        log.logDataInt("certKeyType", keyType);
        return false;
    }

    m_lastRv = signInit(m_session, &mech, key);
    if (m_lastRv != kCkrOk) {
        log.logError("C_SignInit failed.");
        pkcs11LogReturnValue(m_lastRv, log);
        return false;
    }

    if (m_haveModuleInfo && m_libraryDescription.beginsWith("Portugal eID")) {
        log.logInfo("PIN authenticating after the signing operation has been initialized...");
        if (!pkcs11Login(kCkuUser, m_userPin.getString(), true, log))
            log.logError("Context specific user PIN authentication failed.");
    } else if (m_contextPin.length() != 0) {
        LogContextExitor cs(log, "contextSpecificPinAuth");
        log.logDataUint32("contextSpecificPinLength", m_contextPin.length());
        orvane::StringBuffer pin;
        pin.setSecure(true);
        pin.setSb(m_contextPin);
        const bool ok = pkcs11Login(kCkuContextSpecific, pin.getString(), true, log);
        pin.secureClear();
        if (!ok) {
            log.logError("Context specific PIN authentication failed.");
            return false;
        }
    }

    DataBuffer toSign;
    toSign.m_secure = 1;
    if (rsa && !pss && digestInfo) {
        std::span<const unsigned char> oid;
        if (!hashAlgorithmOid(digestInfoHashId, oid)) {
            log.logError("No OID available for selected hash algorithm");
            orvane::StringBuffer name;
            hashAlgorithmName(digestInfoHashId, name);
            log.logDataSb("pkcsv15_hashAlg", name);
            return false;
        }
        if (log.m_verbose) {
            orvane::StringBuffer oidText;
            hashAlgorithmOidText(digestInfoHashId, oidText);
            log.logDataSb("pkcsv15_hashOid", oidText);
        }
        if (!rsaDigestInfo(digestInfoHashId, data.getData(), data.getSize(), toSign, log)) {
            log.logError("Failed to append OID to ASN.1");
            return false;
        }
        log.logDataUint32("asn_size", toSign.getSize());
    } else {
        if (!toSign.append(data.getData(), data.getSize())) {
            log.logError("Out of memory error.");
            return false;
        }
        log.logDataUint32("data_size", toSign.getSize());
    }

    CK_ULONG outLen = sigLen;
    m_lastRv = sign(m_session, toSign.getData(), static_cast<CK_ULONG>(toSign.getSize()), sig.getData(), &outLen);
    toSign.secureClear();
    if (m_lastRv != kCkrOk) {
        log.logError("C_Sign failed.");
        pkcs11LogReturnValue(m_lastRv, log);
        if (m_lastRv == kCkrDataLenRange && rsa && pss) {
            log.logInfo("Try using PKCSv15 padding instead of PSS");
            log.logInfo("It may be that your smart card does not support RSA PSS padding.");
        }
        if (m_lastRv == kCkrFunctionFailed && digestInfo && digestInfoHashId != kHashSha1) {
            orvane::StringBuffer msg("Try using SHA1 instead of ");
            orvane::StringBuffer name;
            hashAlgorithmName(digestInfoHashId, name);
            msg.appendSb(name);
            log.logInfo(msg.getString());
        }
        return false;
    }
    if (outLen > sigLen + 32) {
        // The module wrote past the room it was given the size of.
        log.logError("C_Sign returned a signature longer than the room given.");
        return false;
    }
    log.logDataUint32("sigSize", static_cast<uint32_t>(outLen));
    sig.setSize(static_cast<uint32_t>(outLen));
    return true;
}

bool Pkcs11Session::cacheCertificate(Certificate *cert)
{
    if (!cert)
        return false;
    CritSecExitor cs(this);
    cert->incRefCount();
    m_cachedCerts.push_back(cert);
    m_certsCached = 1;
    return true;
}

void Pkcs11Session::clearCertCache(LogBase &log)
{
    LogContextExitor ctx(log, "clearPkcs11CertCache");
    for (Certificate *c : m_cachedCerts) {
        c->clearPkcs11Key(this);
        c->decRefCount();
    }
    m_cachedCerts.clear();
    m_certsCached = 0;
}

bool Pkcs11Session::closePkcs11Session(LogBase &log)
{
    LogContextExitor ctx(log, "closePkcs11Session");
    clearCertCache(log);
    if (!m_session) {
        log.logError("No PKCS11 session is open.");
        return false;
    }
    if (!ensurePkcs11Module(log))
        return false;
    auto close = reinterpret_cast<CK_C_CloseSession>(resolve("C_CloseSession", log));
    if (!close)
        return false;
    m_lastRv = close(m_session);
    if (m_lastRv != kCkrOk) {
        log.logError("C_CloseSession failed.");
        pkcs11LogReturnValue(m_lastRv, log);
        return false;
    }
    m_session = 0;
    m_userLoggedIn = 0;
    m_soLoggedIn = 0;
    return true;
}

bool Pkcs11Session::CloseSession()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(this, "CloseSession");
    const bool ok = closePkcs11Session(m_log);
    logSuccessFailure(ok);
    return ok;
}
