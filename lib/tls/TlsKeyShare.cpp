// TLS 1.3 key shares of the client: generation of the offered shares and the shared secret
// of the server's share.
#include "tls/TlsKeyShare.h"

#include "crypto/random/RandomSource.h"
#include "foundation/ByteBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "pk/X25519.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsLog.h"
#include "tls/TlsProtocol.h"

namespace {

// The NIST groups in key-share order; the index is the engine's key slot.
struct EcShareGroup {
    uint16_t group;
    uint16_t pointLen;
    const char *name;
};
constexpr EcShareGroup kEcShareGroups[TlsProtocol::kEcShareSlots] = {
    {tls::kGroupSecp256r1, tls::kShareSecp256r1, "secp256r1"},
    {tls::kGroupSecp384r1, tls::kShareSecp384r1, "secp384r1"},
    {tls::kGroupSecp521r1, tls::kShareSecp521r1, "secp521r1"},
};

int ecShareSlot(uint32_t group)
{
    for (int i = 0; i < TlsProtocol::kEcShareSlots; ++i)
        if (kEcShareGroups[i].group == group)
            return i;
    return -1;
}

}  // namespace

bool appendKeyShareExtension(const TlsKeyShareEntry *entries, size_t n, DataBuffer &out)
{
    ByteBuilder b(out);
    b.u16be(tls::kExtKeyShare);
    const ByteBuilder::Mark ext = b.open(LengthPrefix::U16);
    const ByteBuilder::Mark list = b.open(LengthPrefix::U16);
    for (size_t i = 0; i < n; ++i) {
        b.u16be(entries[i].group);
        const ByteBuilder::Mark key = b.open(LengthPrefix::U16);
        b.bytes(entries[i].key, entries[i].keyLen);
        b.close(key);
    }
    b.close(list);
    b.close(ext);
    return b.ok();
}

void TlsProtocol::releaseKeyShares()
{
    m_x25519Public.secureClear();
    m_x25519Private.secureClear();
    for (_ovEccKey *&k : m_eccShareKeys) {
        delete k;
        k = nullptr;
    }
}

bool TlsProtocol::hasKeyShareFor(uint32_t group) const
{
    if (group == tls::kGroupX25519)
        return m_x25519Public.getSize() != 0;
    const int slot = ecShareSlot(group);
    return slot >= 0 && m_eccShareKeys[slot] != nullptr;
}

bool TlsProtocol::genKeyShares(bool x25519, bool p256, bool p384, bool p521, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "gen_key_shares");
    // A second hello replaces every share of the first.
    releaseKeyShares();
    if (!x25519 && !p256 && !p384 && !p521)
        return true;

    if (x25519) {
        if (tlsDebug(log))
            log.logInfo("Generating x25519 key share...");
        unsigned char priv[tls::kShareX25519], pub[tls::kShareX25519];
        const bool made = x25519GenerateKeyPair(priv, pub);
        if (made) {
            m_x25519Private.append(priv, sizeof priv);
            m_x25519Public.append(pub, sizeof pub);
        }
        secureWipe(priv, sizeof priv);
        if (!made) {
            log.logError("Failed to generate 32 random bytes.");
            return false;
        }
    }

    const bool wanted[kEcShareSlots] = {p256, p384, p521};
    DataBuffer points[kEcShareSlots];
    for (int i = 0; i < kEcShareSlots; ++i) {
        if (!wanted[i])
            continue;
        const EcShareGroup &g = kEcShareGroups[i];
        if (tlsDebug(log)) {
            orvane::StringBuffer line;
            line.append3("Generating ", g.name, " key share...");
            log.logInfo(line.getString());
        }
        // The process-wide secure source through the generator interface.
        _ovPrngR250 rng;
        _ovEccKey *key = _ovEccKey::createNewObject();
        if (!key || !generateNewKey_ecc(*key, g.name, rng, log)) {
            delete key;
            log.logError("Failed to generate new ECC key.");
            return false;
        }
        m_eccShareKeys[i] = key;
        if (!key->exportPublicPoint(points[i], log) || points[i].getSize() != g.pointLen) {
            delete key;
            m_eccShareKeys[i] = nullptr;
            orvane::StringBuffer msg;
            msg.append3("Failed to export ", g.name, " public key.");
            log.logError(msg.getString());
            return false;
        }
    }

    TlsKeyShareEntry entries[1 + kEcShareSlots];
    size_t n = 0;
    if (x25519)
        entries[n++] = {tls::kGroupX25519, m_x25519Public.getData(), tls::kShareX25519};
    for (int i = 0; i < kEcShareSlots; ++i)
        if (wanted[i])
            entries[n++] = {kEcShareGroups[i].group, points[i].getData(), kEcShareGroups[i].pointLen};
    return appendKeyShareExtension(entries, n, out);
}

bool TlsProtocol::computeTls13SharedSecret(const TlsServerHello &sh, LogBase &log)
{
    LogContextExitor ctx(log, "computeTls13SharedSecret");
    const uint32_t group = sh.m_keyShareGroup;
    const DataBuffer &peer = sh.m_keyShareData;

    if (group == tls::kGroupX25519) {
        if (peer.getSize() != tls::kShareX25519) {
            log.logError("ServerHello x25519 public key is missing or not the correct size.");
            return false;
        }
        if (m_x25519Private.getSize() != tls::kShareX25519) {
            log.logError("Missing our auto-generated x25519 private key");
            return false;
        }
        unsigned char secret[tls::kShareX25519];
        const bool agreed = x25519SharedSecret(m_x25519Private.getData(), peer.getData(), secret);
        m_preMasterSecret.secureClear();
        if (agreed)
            m_preMasterSecret.append(secret, sizeof secret);
        secureWipe(secret, sizeof secret);
        if (!agreed) {
            // A peer value of small order gives the all-zero secret: nothing was agreed.
            log.logError("Failed to calculate x25519 shared secret.");
            return false;
        }
        return true;
    }

    const int slot = ecShareSlot(group);
    if (slot < 0) {
        log.logError("Invalid ServerHello key_share group");
        log.logDataUint32("key_share_group", group);
        return false;
    }
    const EcShareGroup &g = kEcShareGroups[slot];
    orvane::StringBuffer msg;
    if (peer.getSize() != g.pointLen) {
        msg.append3("ServerHello ", g.name, " public key is missing or not the correct size.");
        log.logError(msg.getString());
        return false;
    }
    if (!m_eccShareKeys[slot]) {
        msg.append2("Missing our auto-generated ", g.name);
        msg.append(" private key");
        log.logError(msg.getString());
        return false;
    }
    _ovEccKey serverKey;
    if (!serverKey._loadEccPublicRaw(peer.getData(), peer.getSize(), log)) {
        msg.append3("Failed to load/parse ServerHello ", g.name, " public key.");
        log.logError(msg.getString());
        return false;
    }
    m_preMasterSecret.secureClear();
    if (!sharedSecret(*m_eccShareKeys[slot], serverKey, m_preMasterSecret, log)) {
        m_preMasterSecret.secureClear();
        msg.append3("Failed to calculate ", g.name, " shared secret.");
        log.logError(msg.getString());
        return false;
    }
    return true;
}
