// Smart-card signing through a minidriver's function table. Card functions are called with
// faults caught (they count as status 1); buffers the card returns are released with the
// card data's own allocator. RSA signatures are serialised process-wide because the card
// data's pad-data callback reads the published signing state.
#include "pki/windows/ScMinidriverSession.h"

#include <atomic>
#include <cstring>
#include <new>

#include "crypto/hash/HashRegistry.h"
#include "doc/asn1/Asn1.h"
#include "foundation/LogBase.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/XString.h"
#include "pk/AsnBuild.h"
#include "pk/EccKey.h"
#include "pki/_ovPublicKey.h"
#include "pki/windows/PinJson.h"
#include "services/SystemWrappers.h"

namespace {

enum : uint32_t {
    kBusyPollMs = 50,
    kBusyWaitLimitMs = 10000,
    kBlobHeaderSize = 8,  // BLOBHEADER
    kRsaBlobHeaderSize = 20,  // BLOBHEADER + RSAPUBKEY
    kEccBlobHeaderSize = 8,  // dwMagic + cbKey
};

std::atomic<bool> g_rsaBusy{false};
std::atomic<int> g_pubKeyBits{0};
std::atomic<int> g_pubHashId{0};
std::atomic<int> g_pubExtra{0};
std::atomic<uint32_t> g_busyWaitLimitMs{kBusyWaitLimitMs};

struct EccMagic {
    uint32_t magic;
    const char *name;
    uint32_t coordSize;
    const char *curve;
};

constexpr EccMagic kEccMagics[] = {
    {0x314B4345, "ecdhe_p256", 32, "secp256r1"}, {0x31534345, "ecdsa_p256", 32, "secp256r1"},
    {0x334B4345, "ecdhe_p384", 48, "secp384r1"}, {0x33534345, "ecdsa_p384", 48, "secp384r1"},
    {0x354B4345, "ecdhe_p521", 66, "secp521r1"}, {0x35534345, "ecdsa_p521", 66, "secp521r1"},
};

uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

const EccMagic *eccMagic(uint32_t magic)
{
    for (const EccMagic &m : kEccMagics)
        if (m.magic == magic)
            return &m;
    return nullptr;
}

void logScardError(uint32_t status, LogBase &log)
{
    log.logData("WindowsError", scardStatusText(status));
    log.logDataHex32("scardError", status);
}

template <typename F>
uint32_t guardedCall(F &&f)
{
    try {
        return f();
    } catch (...) {
        return kScardFault;
    }
}

}  // namespace

const char *scardStatusText(uint32_t status)
{
    switch (status) {
    case kScardSuccess: return "The operation completed successfully.";
    case kScardFault: return "Incorrect function.";
    case kScardInvalidData: return "The data is invalid.";
    case 0x80100004: return "One or more of the supplied parameters could not be properly interpreted.";
    case 0x80100006: return "Not enough memory available to complete this command.";
    case 0x80100022: return "This smart card does not support the requested feature.";
    case 0x80100030: return "The requested key container does not exist on the smart card.";
    case kScardSecurityViolation: return "Access was denied because of a security violation.";
    case kScardWrongChv: return "The card cannot be accessed because the wrong PIN was presented.";
    case kScardChvBlocked:
        return "The card cannot be accessed because the maximum number of PIN entry attempts has been reached.";
    default: return "Unknown smart card error.";
    }
}

ScRsaSigningState scRsaSigningState() { return {g_pubKeyBits.load(), g_pubHashId.load(), g_pubExtra.load()}; }

uint32_t setScRsaBusyWaitLimitMs(uint32_t ms) { return g_busyWaitLimitMs.exchange(ms); }

bool scTryTakeRsaBusyFlag()
{
    bool expected = false;
    return g_rsaBusy.compare_exchange_strong(expected, true);
}

void scReleaseRsaBusyFlag() { g_rsaBusy.store(false); }

ScMinidriverSession *ScMinidriverSession::createNew(ScCardData *card, const char *cardName, const char *atr)
{
    auto *s = new (std::nothrow) ScMinidriverSession();
    if (!s)
        return nullptr;
    s->m_card = card;
    s->m_cardName.setString(cardName ? cardName : "");
    s->m_atr.setString(atr ? atr : "");
    s->m_pinCache.m_secure = 1;
    s->m_paddingScheme.setString("PKCS");
    s->m_paddingHash.setString("sha256");
    return s;
}

ScMinidriverSession::~ScMinidriverSession() { m_pinCache.secureClear(); }

void ScMinidriverSession::setRsaPaddingScheme(const char *scheme) { m_paddingScheme.setString(scheme ? scheme : ""); }

void ScMinidriverSession::setRsaPaddingHash(const char *hashName) { m_paddingHash.setString(hashName ? hashName : ""); }

void ScMinidriverSession::logCard(LogBase &log)
{
    log.logDataSb("cardName", m_cardName);
    log.logDataSb("atr", m_atr);
}

bool ScMinidriverSession::needsCardLoginEveryTime(LogBase &log)
{
    if (log.m_options.containsSubstringNoCase("CardLoginEveryTime"))
        return true;
    return m_cardName.beginsWith("IDPrime MD") || m_cardName.beginsWith("CryptoCard Graphite");
}

int32_t ScMinidriverSession::pinAuthenticate(uint32_t role, const unsigned char *pin, uint32_t pinLen, LogBase &log)
{
    LogContextExitor ctx(log, "pinAuthenticate");
    logCard(log);
    m_pinCache.secureClear();
    if (!m_card || (!m_card->pfnCardAuthenticateEx && !m_card->pfnCardAuthenticatePin)) {
        m_log.logError("Must first AcquireContext.");
        m_log.logError("Failed.");
        return -2;
    }
    // The card functions take non-const buffers; they get a copy, wiped afterwards.
    DataBuffer pinCopy;
    pinCopy.m_secure = 1;
    pinCopy.append(pin, pinLen);
    uint32_t attempts = 0;
    uint32_t status;
    if (m_card->pfnCardAuthenticateEx) {
        status = guardedCall([&] {
            return m_card->pfnCardAuthenticateEx(m_card, role, 0, pinCopy.getData(), pinLen, nullptr, nullptr,
                                                 &attempts);
        });
    } else {
        const char16_t *user = role == kScPinAdmin ? u"admin" : u"user";
        status = guardedCall(
            [&] { return m_card->pfnCardAuthenticatePin(m_card, user, pinCopy.getData(), pinLen, &attempts); });
    }
    if (status != kScardSuccess) {
        m_authenticated = 0;
        m_authRole = 0;
        if (status == kScardWrongChv) {
            log.logError("Incorrect PIN.");
            log.logDataUint32("numAttemptsRemaining", attempts);
            return static_cast<int32_t>(attempts);
        }
        if (status == kScardChvBlocked) {
            log.logError("PIN is already blocked because of too many incorrect attempts.");
            return -1;
        }
        logScardError(status, log);
        return -2;
    }
    m_authenticated = 1;
    m_authRole = role;
    m_pinCache.append(pin, pinLen);
    return 0;
}

bool ScMinidriverSession::multiPinAuthenticate(const char *pinText, LogBase &log)
{
    if (!pinText)
        pinText = "";
    if (!pinTextIsJson(pinText))
        return pinAuthenticate(kScPinUser, reinterpret_cast<const unsigned char *>(pinText),
                               static_cast<uint32_t>(std::strlen(pinText)), log) == 0;

    LogContextExitor ctx(log, "multiPinAuthenticate");
    // The PIN set itself is never logged (only its length).
    if (log.m_verbose)
        log.logDataUint32("pin_json_length", static_cast<uint32_t>(std::strlen(pinText)));
    std::vector<std::unique_ptr<RolePin>> members;
    if (!parsePinJson(pinText, members, log))
        return false;
    for (auto &m : members) {
        log.logDataSb("role", m->role);
        orvane::StringBuffer r;
        r.setSb(m->role);
        r.trimWhitespace();
        r.toLowerCase();
        uint32_t role = kScPinUser;
        if (r.containsSubstring("admin")) {
            role = kScPinAdmin;
        } else {
            const int32_t n = r.intValue();
            if (n >= static_cast<int32_t>(kScPinFirstFurther) && n <= static_cast<int32_t>(kScPinLastFurther))
                role = static_cast<uint32_t>(n);
        }
        if (pinAuthenticate(role, reinterpret_cast<const unsigned char *>(m->pin.getString()), m->pin.length(), log) !=
            0) {
            log.logError("PIN authentication failed for the role.");
            return false;
        }
        log.logInfo("PIN authentication succeeded for the role.");
    }
    return true;
}

bool cardPublicKeyBlobToDer(const unsigned char *blob, uint32_t len, DataBuffer &der, CardKeyBlobKind &kind,
                            LogBase &log)
{
    der.clear();
    kind = CardKeyBlobKind::None;
    if (!blob || len == 0)
        return false;
    if (len >= kBlobHeaderSize) {
        const uint32_t alg = le32(blob + 4);
        if (alg == kCalgRsaSign || alg == kCalgRsaKeyx) {
            if (len < kRsaBlobHeaderSize) {
                log.logError("unexpected key data len");
                log.logDataUint32("keyDataLen", len);
                return false;
            }
            const uint32_t bits = le32(blob + 12);
            const uint32_t exponent = le32(blob + 16);
            const uint32_t modLen = bits / 8;
            if (modLen == 0 || modLen > len - kRsaBlobHeaderSize) {
                log.logError("unexpected key data len");
                log.logDataUint32("keyDataLen", len);
                return false;
            }
            DataBuffer modulus;
            modulus.append(blob + kRsaBlobHeaderSize, modLen);
            modulus.reverseBytes();
            const unsigned char e[4] = {static_cast<unsigned char>(exponent >> 24),
                                        static_cast<unsigned char>(exponent >> 16),
                                        static_cast<unsigned char>(exponent >> 8), static_cast<unsigned char>(exponent)};
            // DER numbers have no leading zero bytes; the key loader refuses padded ones.
            uint32_t eStart = 0;
            while (eStart < 3 && e[eStart] == 0)
                ++eStart;
            AsnRef seq(Asn1::newSequence());
            if (!asnAddPart(seq.p, Asn1::newUnsignedInteger(modulus.getData(), modulus.getSize())) ||
                !asnAddPart(seq.p, Asn1::newUnsignedInteger(e + eStart, 4 - eStart)) ||
                !seq.p->encodeToDer(der, false, log))
                return false;
            kind = CardKeyBlobKind::RsaPublicKeyDer;
            return true;
        }
    }
    if (len < 4) {
        log.logError("unexpected key data len");
        log.logDataUint32("keyDataLen", len);
        return false;
    }
    const uint32_t magic = le32(blob);
    const EccMagic *m = eccMagic(magic);
    if (!m) {
        log.logError("unknown key type");
        log.logDataHex32("dwMagic", magic);
        return false;
    }
    log.logData("eccKeyType", m->name);
    if (len < kEccBlobHeaderSize || m->coordSize != (len - kEccBlobHeaderSize) / 2 ||
        (len - kEccBlobHeaderSize) % 2 != 0) {
        log.logError("unexpected key data len");
        log.logDataUint32("keyDataLen", len);
        return false;
    }
    const unsigned char uncompressed = 0x04;
    der.append(&uncompressed, 1);
    der.append(blob + kEccBlobHeaderSize, 2 * m->coordSize);
    kind = CardKeyBlobKind::EcPoint;
    return true;
}

namespace {

// Loads one card blob into a key container; the card's buffer is released afterwards.
bool loadCardBlob(ScCardData &card, uint8_t *blob, uint32_t len, _ovPublicKey &key, LogBase &log)
{
    DataBuffer der;
    CardKeyBlobKind kind = CardKeyBlobKind::None;
    bool ok = cardPublicKeyBlobToDer(blob, len, der, kind, log);
    if (ok && kind == CardKeyBlobKind::RsaPublicKeyDer) {
        ok = key.loadAnyDer(der, log);
    } else if (ok && kind == CardKeyBlobKind::EcPoint) {
        const EccMagic *m = eccMagic(le32(blob));
        ok = m && key.initNewKey(3) && key.getEccKey()->loadSshPubKey(m->curve, der.getData(), der.getSize(), log);
        if (!ok)
            key.clear();
    }
    if (card.pfnFree)
        card.pfnFree(blob);
    return ok;
}

}  // namespace

bool ScMinidriverSession::getContainerKeys(int containerIndex, _ovPublicKey &sigKey, _ovPublicKey &kexKey,
                                           LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getContainerKeys");
    sigKey.clear();
    kexKey.clear();
    if (!m_card || !m_card->pfnCardGetContainerInfo) {
        m_log.logError("Must first AcquireContext.");
        m_log.logError("Failed.");
        return false;
    }
    ScContainerInfo info{};
    info.dwVersion = kContainerInfoCurrentVersion;
    const uint32_t status = guardedCall([&] {
        return m_card->pfnCardGetContainerInfo(m_card, static_cast<uint8_t>(containerIndex), 0, &info);
    });
    if (status != kScardSuccess) {
        logScardError(status, log);
        return false;
    }
    bool ok = true;
    if (info.cbSigPublicKey && info.pbSigPublicKey)
        ok = loadCardBlob(*m_card, info.pbSigPublicKey, info.cbSigPublicKey, sigKey, log) && ok;
    if (info.cbKeyExPublicKey && info.pbKeyExPublicKey)
        ok = loadCardBlob(*m_card, info.pbKeyExPublicKey, info.cbKeyExPublicKey, kexKey, log) && ok;
    return ok;
}

bool ScMinidriverSession::scSignData(int containerIndex, const char *keySpecName, const char *dataHashName,
                                     const DataBuffer &data, DataBuffer &sig, LogBase &log)
{
    LogContextExitor ctx(log, "scSignData");
    log.logInfo("Using ScMinidriver to sign...");
    logCard(log);
    sig.clear();
    const bool ok = [&] {
        if (!m_card || !m_card->pfnCardSignData) {
            m_log.logError("Must first AcquireContext.");
            m_log.logError("Failed.");
            return false;
        }
        log.logDataInt("containerIndex", containerIndex);
        log.logData("keyspec", keySpecName ? keySpecName : "");
        log.logData("hashAlg", dataHashName ? dataHashName : "");
        log.logDataUint32("inDataSize", data.getSize());

        _ovPublicKey sigKey, kexKey;
        if (!getContainerKeys(containerIndex, sigKey, kexKey, log)) {
            log.logError("Unable to get information about the key container.");
            return false;
        }
        if (sigKey.isEmpty() && kexKey.isEmpty()) {
            log.logError("The key container exists but does not contain any keys.");
            return false;
        }
        orvane::StringBuffer spec(keySpecName ? keySpecName : "");
        bool useSig = spec.containsSubstringNoCase("sig");
        if (useSig && sigKey.isEmpty()) {
            log.logInfo("Warning: This key container has only a key-exchange key, so it will be used.");
            useSig = false;
        } else if (!useSig && kexKey.isEmpty()) {
            log.logInfo("Warning: This key container has only a signature key, so it will be used.");
            useSig = true;
        }
        _ovPublicKey &key = useSig ? sigKey : kexKey;
        const bool rsa = key.isRsa();

        ScCardSigningInfo si{};
        si.dwVersion = kCardSigningInfoVersion;
        si.bContainerIndex = static_cast<uint8_t>(containerIndex);
        int paddingHashId = 0;
        if (rsa) {
            si.dwKeySpec = useSig ? kAtSignature : kAtKeyExchange;
            log.logDataSb("rsaPaddingHash", m_paddingHash);
            log.logDataSb("rsaPaddingScheme", m_paddingScheme);
            if (m_paddingHash.equalsNoCase("none")) {
                si.aiHashAlg = 0;
            } else {
                paddingHashId = hashAlgorithmIdFromName(m_paddingHash.getString());
                si.aiHashAlg = paddingHashId == kHashSha1     ? kCalgSha1
                               : paddingHashId == kHashSha384 ? kCalgSha384
                               : paddingHashId == kHashSha512 ? kCalgSha512
                                                              : kCalgSha256;
            }
            if (m_paddingScheme.containsSubstringNoCase("pss"))
                si.dwPaddingType = kCardPaddingPss;
            else if (m_paddingScheme.containsSubstringNoCase("none"))
                si.dwPaddingType = kCardPaddingNone;
            else
                si.dwPaddingType = kCardPaddingPkcs1;
        } else {
            const int bits = key.getKeySizeBits();
            if (useSig)
                si.dwKeySpec = bits == 256 ? kAtEcdsaP256 : bits == 384 ? kAtEcdsaP384 : kAtEcdsaP521;
            else
                si.dwKeySpec = bits == 256 ? kAtEcdheP256 : bits == 384 ? kAtEcdheP384 : kAtEcdheP521;
            si.aiHashAlg = 0;
            si.dwPaddingType = kCardPaddingUnset;
        }

        DataBuffer toSign;
        toSign.m_secure = 1;
        orvane::StringBuffer hashName(dataHashName ? dataHashName : "");
        hashName.trimWhitespace();
        if (hashName.length() == 0 || hashName.containsSubstringNoCase("none")) {
            toSign.append(data.getData(), data.getSize());
        } else {
            const int id = hashAlgorithmIdFromName(hashName.getString());
            log.logDataInt("dataHashAlgId", id);
            if (hashBytesToBuffer(data.getData(), data.getSize(), id, toSign) != HashStatus::Ok)
                return false;
            log.logDataUint32("hashSize", toSign.getSize());
        }
        si.pbData = toSign.getData();
        si.cbData = toSign.getSize();

        bool holdingBusy = false;
        if (rsa) {
            const uint32_t start = getTickCount();
            while (!scTryTakeRsaBusyFlag()) {
                if (getTickCount() - start > g_busyWaitLimitMs.load()) {
                    log.logError("Another thread may have been busy with RSA signing on a smart card.");
                    log.logError("Timed out in thread safety wait.");
                    return false;
                }
                sleepMs(kBusyPollMs);
            }
            holdingBusy = true;
            g_pubKeyBits.store(key.getKeySizeBits());
            g_pubHashId.store(paddingHashId);
            g_pubExtra.store(-1);
        }
        const uint32_t status = guardedCall([&] { return m_card->pfnCardSignData(m_card, &si); });
        if (holdingBusy) {
            g_pubKeyBits.store(0);
            scReleaseRsaBusyFlag();
        }
        if (status == kScardSuccess) {
            if (!si.pbSignedData || !si.cbSignedData) {
                log.logError("No pbSignedData and/or cbSignedData.");
                return false;
            }
            sig.append(si.pbSignedData, si.cbSignedData);
            sig.reverseBytes();
            if (m_card->pfnFree)
                m_card->pfnFree(si.pbSignedData);
            return true;
        }
        if (status == kScardInvalidData) {
            log.logError("An error occurred in the CspPadData callback function...");
            return false;
        }
        logScardError(status, log);
        if (status == kScardSecurityViolation)
            log.logError("Did you forget to set the smartcard PIN?");
        return false;
    }();
    ClsBase::logSuccessFailureTo(ok, log);
    return ok;
}
