// The key-exchange steps. Every value from the server is checked before use: f in 2..p-2, a
// group-exchange prime of 1024 to 8192 bits with g in 2..p-2, an ECDH point on its curve, an
// X25519 value that gives a non-zero secret. Private values and K are wiped after the keys are
// derived.
#include "net/ssh/SshKeyExchange.h"

#include <cstring>

#include "crypto/hash/Digest.h"
#include "crypto/random/RandomSource.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"
#include "foundation/StringBuffer.h"
#include "net/ssh/SshHostKey.h"
#include "net/ssh/SshWire.h"
#include "pk/DhGroups.h"
#include "pk/EccKey.h"
#include "pk/Ecdsa.h"
#include "pk/OrvaneDh.h"
#include "pk/X25519.h"

namespace {

using Bytes = std::span<const unsigned char>;

enum : uint32_t { kX25519Bytes = 32 };

Bytes bytesOf(const DataBuffer &db) { return Bytes(db.getData(), db.getSize()); }

// An mpint from the server read as a non-negative magnitude (a set top bit is a negative number).
bool readUnsignedMpint(ByteCursor &c, Bytes &out)
{
    return sshReadString(c, out) && (out.empty() || !(out[0] & 0x80));
}

const char *curveFor(SshKexCode kex)
{
    return kex == kSshKexEcdhP384 ? "secp384r1" : kex == kSshKexEcdhP521 ? "secp521r1" : "secp256r1";
}

}  // namespace

SshDerivedKeys::SshDerivedKeys()
{
    for (DataBuffer *b : {&ivCS, &ivSC, &keyCS, &keySC, &macCS, &macSC})
        b->m_secure = 1;
}

void SshDerivedKeys::wipe()
{
    for (DataBuffer *b : {&ivCS, &ivSC, &keyCS, &keySC, &macCS, &macSC})
        b->secureClear();
}

SshKeyExchange::SshKeyExchange()
{
    m_clientPublic.m_secure = 1;
    m_serverPublic.m_secure = 1;
    m_k.m_secure = 1;
}

SshKeyExchange::~SshKeyExchange()
{
    wipeSecrets();
    m_keys.wipe();
}

void SshKeyExchange::wipeSecrets()
{
    secureWipe(m_x25519Private, sizeof m_x25519Private);
    m_k.secureClear();
    m_dh.reset();
    m_ecdh.reset();
}

int SshKeyExchange::hashId() const { return sshKexHashId(m_in.negotiated.kexHash); }

bool SshKeyExchange::isDh() const
{
    switch (m_in.negotiated.kex) {
    case kSshKexGroup1Sha1:
    case kSshKexGroup14Sha1:
    case kSshKexGroup14Sha256:
    case kSshKexGroup16Sha512:
    case kSshKexGroup18Sha512:
    case kSshKexGexSha1:
    case kSshKexGexSha256: return true;
    default: return false;
    }
}

bool SshKeyExchange::isEcdh() const
{
    const SshKexCode k = m_in.negotiated.kex;
    return k == kSshKexEcdhP256 || k == kSshKexEcdhP384 || k == kSshKexEcdhP521;
}

bool SshKeyExchange::start(const SshKexInput &input, DataBuffer &out, std::string &name, LogBase &log)
{
    LogContextExitor ctx(log, "rekeyStart");
    out.clear();
    out.m_secure = 1;
    wipeSecrets();
    m_keys.wipe();
    m_in = input;
    m_state = State::Failed;
    m_gexRequested = false;
    m_h.clear();
    const SshDhSizes sizes = sshComputeDhSizes(m_in.negotiated.cipherOut, m_in.negotiated.kexHash);
    m_numBits = sizes.numBits;
    m_pbits = sizes.pbits;
    log.logDataUint32("numBits", m_numBits);
    log.logDataUint32("pbits", m_pbits);
    log.logDataUint32("m_keyAlg", m_in.negotiated.kex);

    ByteBuilder b(out);
    m_replyType = kSshMsgKexDhReply;
    int group = 0;
    switch (m_in.negotiated.kex) {
    case kSshKexGroup1Sha1: log.logInfo("Using Oakley Group 2"); group = kDhGroup2; break;
    case kSshKexGroup14Sha1:
    case kSshKexGroup14Sha256: log.logInfo("Using Oakley Group 14"); group = kDhGroup14; break;
    case kSshKexGroup16Sha512: log.logInfo("Using Oakley Group 16"); group = kDhGroup16; break;
    case kSshKexGroup18Sha512: log.logInfo("Using Oakley Group 18"); group = kDhGroup18; break;
    case kSshKexGexSha1:
    case kSshKexGexSha256: {
        log.logInfo("Using GEX Group");
        m_replyType = kSshMsgKexDhGexReply;
        if (m_in.oldStyleGex) {
            b.u8(kSshMsgKexDhInit);
            b.u32be(m_pbits);
        } else {
            if (m_pbits < kSshGexMinBits || m_pbits > kSshGexMaxBits) {
                log.logError("group bit size is out of range.");
                log.logDataUint32("m_rekex_pbits", m_pbits);
                return false;
            }
            b.u8(kSshMsgKexDhGexRequest);
            b.u32be(kSshGexMinBits);
            b.u32be(m_pbits);
            b.u32be(kSshGexMaxBits);
        }
        log.logInfo("Sending KEX_DH_GEX_REQUEST..");
        log.logDataUint32("kex_pbits", m_pbits);
        name = "KEX_DH_GEX_REQUEST";
        m_gexRequested = true;
        m_state = State::AwaitGroup;
        return b.ok();
    }
    case kSshKexEcdhP256:
    case kSshKexEcdhP384:
    case kSshKexEcdhP521: {
        if (log.m_verbose)
            log.logInfo("Using ECDH.");
        _ovPrngR250 rng;
        m_ecdh = std::make_unique<_ovEccKey>();
        if (!generateNewKey_ecc(*m_ecdh, curveFor(m_in.negotiated.kex), rng, log)) {
            log.logError("Failed to generate ECDH key.");
            return false;
        }
        m_clientPublic.clear();
        if (!m_ecdh->exportPublicPoint(m_clientPublic, log)) {
            log.logError("Failed to export ECDH public key.");
            return false;
        }
        b.u8(kSshMsgKexDhInit);
        sshPutString(b, bytesOf(m_clientPublic));
        name = "SSH2_MSG_KEX_ECDH_INIT";
        m_state = State::AwaitReply;
        return b.ok();
    }
    case kSshKexCurve25519: {
        if (log.m_verbose)
            log.logInfo("Using Curve25519.");
        unsigned char pub[kX25519Bytes];
        if (!x25519GenerateKeyPair(m_x25519Private, pub)) {
            log.logError("Failed to generate 32 random bytes.");
            return false;
        }
        m_clientPublic.clear();
        m_clientPublic.append(pub, sizeof pub);
        b.u8(kSshMsgKexDhInit);
        sshPutString(b, Bytes(pub, sizeof pub));
        name = "SSH2_MSG_KEX_ECDH_INIT";
        m_state = State::AwaitReply;
        return b.ok();
    }
    default:
        log.logInfo("Unexpected key exchange algorithm!");
        return false;
    }
    m_dh = std::make_unique<OrvaneDh>();
    if (!m_dh->useOakleyGroup(group))
        return false;
    if (!sendDhInit(kSshMsgKexDhInit, out, name, log))
        return false;
    name = "SSH2_MSG_KEXDH_INIT";
    m_state = State::AwaitReply;
    return true;
}

bool SshKeyExchange::sendDhInit(uint8_t type, DataBuffer &out, std::string &name, LogBase &log)
{
    if (m_numBits == 0 || m_numBits > kSshMaxENumBits) {
        log.logError("Invalid number of bits for e.");
        log.logDataUint32("numBits", m_numBits);
        return false;
    }
    if (!m_dh->create_E(m_numBits * 8, log))
        return false;
    m_clientPublic.clear();
    if (!m_dh->publicValue().toBytes(m_clientPublic))
        return false;
    out.clear();
    ByteBuilder b(out);
    b.u8(type);
    sshPutMpInt(b, bytesOf(m_clientPublic));
    name = type == kSshMsgKexDhGexInit ? "SSH2_MSG_KEX_DH_GEX_INIT" : "SSH2_MSG_KEXDH_INIT";
    return b.ok();
}

bool SshKeyExchange::onMessage(Bytes payload, DataBuffer &out, std::string &name, bool &done,
                               orvane::StringBuffer *sessionLog, LogBase &log)
{
    done = false;
    out.clear();
    out.m_secure = 1;
    const uint8_t type = payload.empty() ? 0 : payload[0];
    bool ok = false;
    if (m_state == State::AwaitGroup && type == kSshMsgKexDhReply) {
        ok = onGroup(payload, out, name, log);
        if (ok)
            m_state = State::AwaitReply;
    } else if (m_state == State::AwaitReply && type == m_replyType) {
        ok = onReply(payload, out, name, sessionLog, log);
        if (ok) {
            m_state = State::Done;
            done = true;
        }
    } else if (type == kSshMsgKexDhReply && m_replyType == kSshMsgKexDhGexReply) {
        log.logError("Received unsolicited KEX_DH_GEX_GROUP.");
    } else {
        log.logError("Unexpected key exchange message.");
        log.logDataUint32("msgType", type);
    }
    if (!ok) {
        m_state = State::Failed;
        wipeSecrets();
    }
    return ok;
}

bool SshKeyExchange::onGroup(Bytes payload, DataBuffer &out, std::string &name, LogBase &log)
{
    LogContextExitor ctx(log, "rekeyKexDhGexGroup");
    if (!m_gexRequested) {
        log.logError("Received unsolicited KEX_DH_GEX_GROUP.");
        return false;
    }
    ByteCursor c(payload);
    Bytes p, g;
    DataBuffer pb, gb;
    m_dh = std::make_unique<OrvaneDh>();
    if (!c.skip(1) || !readUnsignedMpint(c, p) || !readUnsignedMpint(c, g) || !c.empty() ||
        !pb.append(p.data(), (uint32_t)p.size()) || !gb.append(g.data(), (uint32_t)g.size()) ||
        !m_dh->setPGBytes(pb, gb)) {
        log.logError("Failed to parse KEX_DH_GEX_GROUP.");
        return false;
    }
    // A group the client did not ask for is refused: a small prime gives no security, and a
    // huge one only costs time. g must not be 0, 1 or p - 1 (subgroups of order 1 or 2).
    const uint32_t bits = m_dh->prime().bitLength();
    OrvaneBignum two;
    bool gOk = two.setUint32(2) && m_dh->generator().compare(two) >= 0;
    if (gOk) {
        DataBuffer pm1;
        pm1.append(p.data(), (uint32_t)p.size());
        // p is odd (checked below), so p - 1 only changes the last byte.
        if (pm1.getSize())
            pm1.getData()[pm1.getSize() - 1] &= 0xFE;
        OrvaneBignum pMinus1;
        gOk = pMinus1.loadBytes(pm1.getData(), pm1.getSize()) && m_dh->generator().compare(pMinus1) < 0;
    }
    if (bits < kSshGexMinBits || bits > kSshGexMaxBits || p.empty() || !(p.back() & 1) || !gOk) {
        log.logError("Failed to parse KEX_DH_GEX_GROUP.");
        log.logError("The server's group is outside the requested range.");
        log.logDataUint32("pBits", bits);
        return false;
    }
    return sendDhInit(kSshMsgKexDhGexInit, out, name, log);
}

bool SshKeyExchange::onReply(Bytes payload, DataBuffer &out, std::string &name, orvane::StringBuffer *sessionLog,
                             LogBase &log)
{
    LogContextExitor ctx(log, "rekeyKexDhReply");
    ByteCursor c(payload);
    Bytes hostKey, serverPublic, sig;
    if (!c.skip(1) || !sshReadString(c, hostKey)) {
        log.logError("Failed to parse server host key.");
        return false;
    }
    m_hostKey.assign(hostKey.begin(), hostKey.end());
    m_k.secureClear();
    m_serverPublic.clear();
    if (isEcdh()) {
        if (!sshReadString(c, serverPublic) || serverPublic.empty()) {
            log.logError("Invalid server public key.");
            return false;
        }
        _ovEccKey server;
        if (!server.loadSshPubKey(curveFor(m_in.negotiated.kex), serverPublic.data(), (uint32_t)serverPublic.size(),
                                  log)) {
            log.logError("Failed to load SSH server's ECDH KEX public key.");
            return false;
        }
        if (!m_ecdh || !sharedSecret(*m_ecdh, server, m_k, log)) {
            log.logError("Failed to generate the ECDH shared secret.");
            return false;
        }
    } else if (m_in.negotiated.kex == kSshKexCurve25519) {
        if (!sshReadString(c, serverPublic) || serverPublic.size() != kX25519Bytes) {
            log.logError("Invalid server public key.");
            return false;
        }
        unsigned char secret[kX25519Bytes];
        const bool agreed = x25519SharedSecret(m_x25519Private, serverPublic.data(), secret);
        if (agreed)
            m_k.append(secret, sizeof secret);
        secureWipe(secret, sizeof secret);
        if (!agreed) {
            log.logError("Invalid shared secret.");
            return false;
        }
    } else {
        OrvaneBignum f;
        if (!readUnsignedMpint(c, serverPublic) || serverPublic.empty() ||
            !f.loadBytes(serverPublic.data(), (uint32_t)serverPublic.size())) {
            log.logError("Failed to parse F.");
            return false;
        }
        if (!m_dh || !m_dh->computeK(f) || !m_dh->sharedSecret().toBytes(m_k)) {
            log.logError("Failed to find K.");
            return false;
        }
    }
    m_serverPublic.append(serverPublic.data(), (uint32_t)serverPublic.size());
    if (!sshReadString(c, sig) || !c.empty()) {
        log.logError("Failed to parse server host key.");
        return false;
    }
    m_sigH.assign(sig.begin(), sig.end());

    if (!computeExchangeHash(log))
        return false;
    orvane::StringBuffer fingerprint;
    const bool verified =
        sshVerifyHostKey(m_in.negotiated.hostKey, m_hostKey, m_sigH, m_h, fingerprint, sessionLog, log);
    // A decoded key's fingerprint is kept even when its signature fails: it tells which key failed.
    if (fingerprint.length())
        m_fingerprint.assign(fingerprint.getString(), fingerprint.length());
    if (!verified)
        return false;

    if (!m_in.sessionId.empty() && !m_in.previousHostKey.empty()) {
        // A re-exchange must be signed by the key the connection was opened with.
        if (m_hostKey != m_in.previousHostKey) {
            log.logError("The server's host key changed during a re-exchange.");
            return false;
        }
        m_decision = SshHostKeyDecision::AcceptedKnown;
    } else {
        m_decision = sshCheckHostKeyPolicy(m_in.policy, m_in.host, m_in.port, m_hostKey, log);
        if (!sshHostKeyAccepted(m_decision))
            return false;
    }
    m_sessionId = m_in.sessionId.empty() ? m_h : m_in.sessionId;

    if (!calculateKeys(log))
        return false;
    wipeSecrets();
    log.logInfo("[SSH] Sending newkeys to server...");
    out.clear();
    out.appendByte(kSshMsgNewKeys);
    name = "NEWKEYS";
    return true;
}

bool SshKeyExchange::computeExchangeHash(LogBase &log)
{
    DataBuffer input;
    input.m_secure = 1;
    ByteBuilder b(input);
    sshPutString(b, m_in.clientVersion);
    sshPutString(b, m_in.serverVersion);
    sshPutString(b, Bytes(m_in.clientKexInit));
    sshPutString(b, Bytes(m_in.serverKexInit));
    sshPutString(b, Bytes(m_hostKey));
    if (isDh()) {
        if (m_replyType == kSshMsgKexDhGexReply) {
            if (m_in.oldStyleGex) {
                b.u32be(m_pbits);
            } else {
                b.u32be(kSshGexMinBits);
                b.u32be(m_pbits);
                b.u32be(kSshGexMaxBits);
            }
            DataBuffer p, g;
            m_dh->prime().toBytes(p);
            m_dh->generator().toBytes(g);
            sshPutMpInt(b, bytesOf(p));
            sshPutMpInt(b, bytesOf(g));
        }
        sshPutMpInt(b, bytesOf(m_clientPublic));
        sshPutMpInt(b, bytesOf(m_serverPublic));
    } else {
        if (log.m_verbose)
            log.logInfo(isEcdh() ? "Computing exchange hash for ECDH" : "Computing exchange hash for Curve25519");
        sshPutString(b, bytesOf(m_clientPublic));
        sshPutString(b, bytesOf(m_serverPublic));
    }
    sshPutMpInt(b, bytesOf(m_k));
    if (!b.ok())
        return false;
    switch (m_in.negotiated.kexHash) {
    case kSshKexHashSha256: log.logInfo("Using SHA256 for Key Exchange Hash"); break;
    case kSshKexHashSha384: log.logInfo("Using SHA384 for Key Exchange Hash"); break;
    case kSshKexHashSha512: log.logInfo("Using SHA512 for Key Exchange Hash"); break;
    default: log.logInfo("Using SHA-1 for Key Exchange Hash"); break;
    }
    Digest d(hashId());
    if (!d.valid())
        return false;
    d.update(input.getData(), input.getSize());
    m_h.resize(d.length());
    d.finish(m_h.data());
    return true;
}

bool SshKeyExchange::deriveKey(int hashId, Bytes kMpint, Bytes h, char letter, Bytes sessionId, uint32_t length,
                               DataBuffer &out, LogBase &log)
{
    out.secureClear();
    out.m_secure = 1;
    Digest d(hashId);
    if (!d.valid())
        return false;
    const unsigned hlen = d.length();
    unsigned char block[Digest::kMaxLength];
    DataBuffer blocks;
    blocks.m_secure = 1;
    for (uint32_t i = 0; blocks.getSize() < length; ++i) {
        if (i == kSshKexMaxHashBlocks) {
            log.logError("Failed to calculate key.");
            return false;
        }
        d.update(kMpint.data(), kMpint.size());
        d.update(h.data(), h.size());
        if (i == 0) {
            d.update(&letter, 1);
            d.update(sessionId.data(), sessionId.size());
        } else {
            d.update(blocks.getData(), blocks.getSize());
        }
        d.finish(block);
        blocks.append(block, hlen);
    }
    secureWipe(block, sizeof block);
    return out.append(blocks.getData(), length);
}

bool SshKeyExchange::calculateKeys(LogBase &log)
{
    const SshCipherInfo *cOut = sshCipherByCode(m_in.negotiated.cipherOut);
    const SshCipherInfo *cIn = sshCipherByCode(m_in.negotiated.cipherIn);
    const SshMacInfo *mOut = sshMacByCode(m_in.negotiated.macOut);
    const SshMacInfo *mIn = sshMacByCode(m_in.negotiated.macIn);
    if (!cOut || !cIn || !mOut || !mIn) {
        log.logError("Failed to calculate keys.");
        return false;
    }
    DataBuffer k;
    k.m_secure = 1;
    ByteBuilder b(k);
    sshPutMpInt(b, bytesOf(m_k));
    const Bytes km = bytesOf(k);
    const int id = hashId();
    const struct {
        char letter;
        uint32_t length;
        DataBuffer *out;
    } jobs[] = {
        {'A', cOut->ivBytes, &m_keys.ivCS},   {'B', cIn->ivBytes, &m_keys.ivSC},
        {'C', cOut->keyBytes, &m_keys.keyCS}, {'D', cIn->keyBytes, &m_keys.keySC},
        {'E', mOut->keyBytes, &m_keys.macCS}, {'F', mIn->keyBytes, &m_keys.macSC},
    };
    for (const auto &j : jobs) {
        if (!b.ok() || !deriveKey(id, km, m_h, j.letter, m_sessionId, j.length, *j.out, log)) {
            log.logError("Failed to calculate keys.");
            m_keys.wipe();
            return false;
        }
    }
    return true;
}
