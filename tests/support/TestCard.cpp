// The test card; see TestCard.h. Signing uses the library's software keys; what matters is
// what crosses the card interface, and the signatures are checked against outside verifiers.
#include "support/TestCard.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pk/EccKey.h"
#include "pk/RsaKey.h"
#include "pk/SignatureKeys.h"
#include "pk/mp_int.h"
#include "pki/KeyText.h"
#include "pki/windows/ScMinidriverSession.h"

namespace {

void putLe32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint8_t *cardCopy(const std::vector<uint8_t> &b, uint32_t &len)
{
    auto *p = static_cast<uint8_t *>(std::malloc(b.size()));
    std::memcpy(p, b.data(), b.size());
    len = static_cast<uint32_t>(b.size());
    return p;
}

// The public key as the card reports it.
std::vector<uint8_t> publicBlob(_ovPublicKey &key, bool keyExchange)
{
    std::vector<uint8_t> b;
    LogNull log;
    if (key.isRsa()) {
        rsa_key &rsa = *key.getRsaKey();
        DataBuffer n, e;
        rsa.modulus().toUnsignedBytes(n);
        rsa.publicExponent().toUnsignedBytes(e);
        b = {6, 2, 0, 0};  // PUBLICKEYBLOB, version 2
        putLe32(b, keyExchange ? kCalgRsaKeyx : kCalgRsaSign);
        putLe32(b, 0x31415352);  // "RSA1"
        putLe32(b, static_cast<uint32_t>(rsa.getModulusBits()));
        uint32_t ev = 0;
        for (uint32_t i = 0; i < e.getSize(); ++i)
            ev = ev << 8 | e.getData()[i];
        putLe32(b, ev);
        for (uint32_t i = n.getSize(); i > 0; --i)
            b.push_back(n.getData()[i - 1]);
        return b;
    }
    DataBuffer point;
    key.getEccKey()->exportPublicPoint(point, log);
    const uint32_t size = (point.getSize() - 1) / 2;
    const char digit = size == 32 ? '1' : size == 48 ? '3' : '5';
    const uint32_t magic = uint32_t('E') | uint32_t('C') << 8 | uint32_t(keyExchange ? 'K' : 'S') << 16 |
                           uint32_t(digit) << 24;
    putLe32(b, magic);
    putLe32(b, size);
    b.insert(b.end(), point.getData() + 1, point.getData() + point.getSize());
    return b;
}

std::atomic<int> g_rsaInFlight{0};
std::atomic<int> g_rsaMaxInFlight{0};

int hashIdOfAlg(uint32_t alg)
{
    switch (alg) {
    case kCalgSha1: return kHashSha1;
    case kCalgSha256: return kHashSha256;
    case kCalgSha384: return kHashSha384;
    case kCalgSha512: return kHashSha512;
    default: return kHashNone;
    }
}

}  // namespace

TestCard::TestCard(std::string userPin, std::string adminPin, uint32_t maxTries)
    : triesLeft(maxTries), m_userPin(std::move(userPin)), m_adminPin(std::move(adminPin))
{
    m_data.pfnAlloc = std::malloc;
    m_data.pfnFree = std::free;
    m_data.pvVendorSpecific = this;
    m_data.pfnCardGetContainerInfo = containerInfo;
    m_data.pfnCardAuthenticatePin = authPin;
    m_data.pfnCardSignData = sign;
    m_data.pfnCardAuthenticateEx = authEx;
}

TestCard::~TestCard() = default;

void TestCard::resetRsaOverlap()
{
    g_rsaInFlight.store(0);
    g_rsaMaxInFlight.store(0);
}

int TestCard::maxRsaOverlap() { return g_rsaMaxInFlight.load(); }

bool TestCard::setKey(int container, bool keyExchange, const std::string &keyText)
{
    auto key = std::make_unique<_ovPublicKey>();
    XString text(keyText.c_str());
    LogNull log;
    if (!loadAnyString(*key, true, text, log))
        return false;
    (keyExchange ? m_slots[container].kex : m_slots[container].sig) = std::move(key);
    return true;
}

uint32_t TestCard::check(uint32_t role, const uint8_t *pin, uint32_t len, uint32_t *attempts)
{
    authRoles.push_back(role);
    if (throwOnNextAuth) {
        throwOnNextAuth = false;
        throw std::runtime_error("card fault");
    }
    if (triesLeft == 0)
        return kScardChvBlocked;
    const std::string &want = role == kScPinAdmin ? m_adminPin : m_userPin;
    if (std::string(reinterpret_cast<const char *>(pin), len) != want) {
        --triesLeft;
        if (attempts)
            *attempts = triesLeft;
        if (role == kScPinUser)
            userAuthenticated = false;
        return triesLeft == 0 ? kScardChvBlocked : kScardWrongChv;
    }
    if (role == kScPinUser)
        userAuthenticated = true;
    return kScardSuccess;
}

uint32_t TestCard::authEx(ScCardData *d, uint32_t pinId, uint32_t, uint8_t *pin, uint32_t len, uint8_t **,
                          uint32_t *, uint32_t *attempts)
{
    return of(d).check(pinId, pin, len, attempts);
}

uint32_t TestCard::authPin(ScCardData *d, const char16_t *user, uint8_t *pin, uint32_t len, uint32_t *attempts)
{
    TestCard &c = of(d);
    std::u16string u(user);
    c.authUsers.push_back(u);
    return c.check(u == u"admin" ? kScPinAdmin : kScPinUser, pin, len, attempts);
}

uint32_t TestCard::containerInfo(ScCardData *d, uint8_t index, uint32_t, ScContainerInfo *info)
{
    TestCard &c = of(d);
    if (!info || info->dwVersion != kContainerInfoCurrentVersion)
        return 0x80100004;  // invalid parameter
    auto it = c.m_slots.find(index);
    if (it == c.m_slots.end())
        return 0x80100030;  // no key container
    if (it->second.sig)
        info->pbSigPublicKey = cardCopy(publicBlob(*it->second.sig, false), info->cbSigPublicKey);
    if (it->second.kex)
        info->pbKeyExPublicKey = cardCopy(publicBlob(*it->second.kex, true), info->cbKeyExPublicKey);
    return kScardSuccess;
}

uint32_t TestCard::sign(ScCardData *d, ScCardSigningInfo *si)
{
    TestCard &c = of(d);
    ++c.signCalls;
    c.lastSign = *si;
    if (c.forceSignStatus)
        return c.forceSignStatus;
    if (!c.userAuthenticated)
        return kScardSecurityViolation;
    auto it = c.m_slots.find(si->bContainerIndex);
    if (it == c.m_slots.end())
        return 0x80100030;
    const bool kex = si->dwKeySpec == kAtKeyExchange || (si->dwKeySpec >= kAtEcdheP256 && si->dwKeySpec <= kAtEcdheP521);
    _ovPublicKey *key = kex ? it->second.kex.get() : it->second.sig.get();
    if (!key)
        return 0x80100030;
    LogNull log;
    auto priv = key->toPrivateKey(log);
    if (!priv)
        return 0x80100004;
    SigParams p;
    if (key->isRsa()) {
        p.hashId = hashIdOfAlg(si->aiHashAlg);
        if (si->dwPaddingType == kCardPaddingPss) {
            p.padding = SigPadding::Pss;
            p.saltLen = static_cast<int>(hashAlgorithmLength(p.hashId));
        } else if (si->dwPaddingType != kCardPaddingPkcs1) {
            return 0x80100022;  // unsupported
        }
    } else {
        p.hashId = kHashNone;
        p.format = SigFormat::RawRS;
    }
    // An RSA signature counts as running from here to its answer; the state the session
    // published for it is read in the middle, as a pad-data callback would.
    struct InFlight {
        bool on;
        explicit InFlight(bool rsa) : on(rsa)
        {
            if (!on)
                return;
            const int now = g_rsaInFlight.fetch_add(1) + 1;
            int seen = g_rsaMaxInFlight.load();
            while (now > seen && !g_rsaMaxInFlight.compare_exchange_weak(seen, now)) {
            }
        }
        ~InFlight()
        {
            if (on)
                g_rsaInFlight.fetch_sub(1);
        }
    } inFlight(key->isRsa());
    if (c.signDelayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(c.signDelayMs));
    if (key->isRsa()) {
        const ScRsaSigningState st = scRsaSigningState();
        c.publishedKeyBits = st.keyBits;
        c.publishedHashId = st.hashId;
    }
    DataBuffer sig;
    if (!priv->signDigest(p, {si->pbData, si->cbData}, sig, log))
        return kScardInvalidData;
    std::vector<uint8_t> le(sig.getData(), sig.getData() + sig.getSize());
    std::vector<uint8_t> rev(le.rbegin(), le.rend());
    si->pbSignedData = cardCopy(rev, si->cbSignedData);
    return kScardSuccess;
}
