// NTLM client messages and responses (see ClsNtlm.h). The password stays encrypted in the
// object and is decrypted only inside genType3 into a string wiped when freed; responses
// derived from it are logged by length only, since they can be cracked offline.
#include "auth/ClsNtlm.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "auth/platform/NtlmPlatform.h"
#include "crypto/cipher/DesCore.h"
#include "crypto/hash/Hmac.h"
#include "crypto/hash/Md4.h"
#include "crypto/hash/Md5.h"
#include "crypto/random/RandomSource.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/LogBase.h"
#include "foundation/SecureWipe.h"

std::atomic<int> g_ntlmDefaultVersion{2};

namespace {

const unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr uint32_t kType2Padding = 48;
constexpr uint32_t kType1HeaderSize = 32;
constexpr uint32_t kType3HeaderSize = 64;
constexpr uint32_t kVersionBlockSize = 8;
constexpr uint8_t kNtlmRevision = 15;
constexpr uint32_t kMaxFieldLength = 0xFFFF;
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
enum : uint8_t { kBlobVersion = 1 };

void appendVersionBlock(ByteBuilder &b)
{
    const NtlmOsVersion v = ntlmPlatformVersion();
    b.u8(v.major);
    b.u8(v.minor);
    b.u16le(v.build);
    b.fill(0, 3);
    b.u8(kNtlmRevision);
}

void securityBuffer(ByteBuilder &b, uint32_t len, uint32_t offset)
{
    b.u16le(static_cast<uint16_t>(len));
    b.u16le(static_cast<uint16_t>(len));
    b.u32le(offset);
}

uint64_t currentFileTime()
{
    using namespace std::chrono;
    const auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return kFileTimeUnixEpoch + static_cast<uint64_t>(since / 100);
}

// Reads one security buffer's bytes out of the padded message.
bool securityBufferBytes(const unsigned char *msg, uint32_t size, uint32_t at, std::span<const unsigned char> &out)
{
    ByteCursor head(msg, size);
    uint16_t len = 0, maxLen = 0;
    uint32_t offset = 0;
    if (!head.skip(at) || !head.u16le(len) || !head.u16le(maxLen) || !head.u32le(offset))
        return false;
    // Summed in 64 bits, so the bound check itself cannot overflow.
    if (static_cast<uint64_t>(offset) + len > size)
        return false;
    ByteCursor body(msg, size);
    return body.skip(offset) && body.bytes(len, out);
}

}  // namespace

const char *ntlmType2StatusText(NtlmType2Status s)
{
    switch (s) {
    case NtlmType2Status::Ok: return "OK";
    case NtlmType2Status::NoSignature: return "Expected TYPE2 message to begin with NTLMSSP.";
    case NtlmType2Status::WrongType: return "TYPE2 message type not equal to 2";
    case NtlmType2Status::BadTargetName: return "Failed to get target name from TYPE2 message.";
    case NtlmType2Status::BadTargetInfo: return "Failed to get target info data from TYPE2 message.";
    }
    return "Unknown TYPE2 status";
}

void NtlmChallenge::clear()
{
    flags = 0;
    targetName.clear();
    nbComputer.clear();
    nbDomain.clear();
    dnsComputer.clear();
    dnsDomain.clear();
    std::memset(serverChallenge, 0, sizeof serverChallenge);
    targetInfo.clear();
}

NtlmType2Status parseNtlmType2Bytes(const unsigned char *data, uint32_t n, NtlmChallenge &out)
{
    out.clear();
    DataBuffer padded;
    if (!padded.append(data, n) || !padded.appendByteN(0, kType2Padding))
        return NtlmType2Status::NoSignature;
    const unsigned char *msg = padded.getData();
    const uint32_t size = padded.getSize();

    ByteCursor c(msg, size);
    uint32_t type = 0;
    if (!c.consumeIf(kSignature, 7))
        return NtlmType2Status::NoSignature;
    if (!c.skip(1) || !c.u32le(type) || type != static_cast<uint32_t>(NtlmMessageType::Challenge))
        return NtlmType2Status::WrongType;

    std::span<const unsigned char> name;
    if (!securityBufferBytes(msg, size, 12, name))
        return NtlmType2Status::BadTargetName;
    out.targetName.appendAnsiN(reinterpret_cast<const char *>(name.data()), static_cast<uint32_t>(name.size()));

    ByteCursor fixed(msg, size);
    if (!fixed.skip(20) || !fixed.u32le(out.flags) || !fixed.copy(out.serverChallenge, 8))
        return NtlmType2Status::WrongType;  // cannot happen: 48 padding bytes cover offset 32

    std::span<const unsigned char> info;
    if (!securityBufferBytes(msg, size, 40, info))
        return NtlmType2Status::BadTargetInfo;
    out.targetInfo.append(info.data(), static_cast<uint32_t>(info.size()));

    if (info.size() <= 3)
        return NtlmType2Status::Ok;
    ByteCursor av(info);
    while (av.remaining() > 3) {
        uint16_t id = 0, len = 0;
        if (!av.u16le(id) || !av.u16le(len) || id == static_cast<uint16_t>(NtlmAvId::End))
            break;
        std::span<const unsigned char> value;
        if (!av.bytes(len, value))
            break;
        XString *dest = nullptr;
        switch (static_cast<NtlmAvId>(id)) {
        case NtlmAvId::NbComputer: dest = &out.nbComputer; break;
        case NtlmAvId::NbDomain: dest = &out.nbDomain; break;
        case NtlmAvId::DnsComputer: dest = &out.dnsComputer; break;
        case NtlmAvId::DnsDomain: dest = &out.dnsDomain; break;
        default: break;
        }
        if (dest) {
            // Units are read one by one: the value may sit at an odd offset.
            std::u16string units;
            ByteCursor vc(value);
            uint16_t u = 0;
            while (vc.u16le(u))
                units.push_back(static_cast<char16_t>(u));
            dest->clear();
            dest->appendUtf16N(units.data(), static_cast<uint32_t>(units.size()));
        }
    }
    return NtlmType2Status::Ok;
}

// ---------------------------------------------------------------------------------------

ClsNtlm::ClsNtlm() : m_oemCodePage(ntlmPlatformOemCodePage())
{
    setEncodingCode(1);
    m_passwordKey.m_secure = 1;
}

ClsNtlm *ClsNtlm::create() { return new (std::nothrow) ClsNtlm(); }

ClsNtlm::~ClsNtlm()
{
    CritSecExitor lock(this);
    m_password.secureClear();
    m_passwordKey.secureClear();
}

void ClsNtlm::dispose() { CritSecExitor lock(this); }

void ClsNtlm::setUserName(XString &s)
{
    CritSecExitor lock(this);
    m_userName.copyFromX(s);
}

void ClsNtlm::setPassword(XString &s)
{
    CritSecExitor lock(this);
    s.setSecureX(true);
    LogNull log;
    m_password.setSecString(m_passwordKey, s.getUtf8(), log);
}

void ClsNtlm::setDomain(XString &s)
{
    CritSecExitor lock(this);
    m_domain.copyFromX(s);
}

void ClsNtlm::setWorkstation(XString &s)
{
    CritSecExitor lock(this);
    m_workstation.copyFromX(s);
}

void ClsNtlm::setNtlmVersion(int v)
{
    CritSecExitor lock(this);
    m_ntlmVersion = v == 2 ? 2 : 1;
}

bool ClsNtlm::parseType2(XString &base64, NtlmChallenge &out, LogBase &log)
{
    out.clear();
    DataBuffer msg;
    msg.appendEncoded(base64.getUtf8(), "base64");
    const NtlmType2Status st = parseNtlmType2Bytes(msg.getData(), msg.getSize(), out);
    if (st != NtlmType2Status::Ok) {
        log.logError(ntlmType2StatusText(st));
        out.clear();
        return false;
    }
    return true;
}

bool ClsNtlm::genType1(XString &out, LogBase &log)
{
    out.clear();
    if (m_domain.isEmpty())
        m_flags &= ~ntlmBit(NtlmFlag::DomainSupplied);
    else
        m_flags |= ntlmBit(NtlmFlag::DomainSupplied);
    if (m_workstation.isEmpty())
        m_flags &= ~ntlmBit(NtlmFlag::WorkstationSupplied);
    else
        m_flags |= ntlmBit(NtlmFlag::WorkstationSupplied);
    log.logDataHex32("t1_flags", m_flags);

    const bool version = (m_flags & ntlmBit(NtlmFlag::Version)) != 0;
    const uint32_t domainLen = m_domain.isEmpty() ? 0 : m_domain.getSizeAnsi();
    const uint32_t wsLen = m_workstation.isEmpty() ? 0 : m_workstation.getSizeAnsi();
    if (domainLen > kMaxFieldLength || wsLen > kMaxFieldLength) {
        log.logError("NTLM domain or workstation name too long.");
        return false;
    }
    const uint32_t payload = kType1HeaderSize + (version ? kVersionBlockSize : 0);

    DataBuffer msg;
    ByteBuilder b(msg);
    b.bytes(kSignature, sizeof kSignature);
    b.u32le(static_cast<uint32_t>(NtlmMessageType::Negotiate));
    b.u32le(m_flags);
    if (domainLen)
        securityBuffer(b, domainLen, payload);
    else
        b.fill(0, 8);
    if (wsLen)
        securityBuffer(b, wsLen, payload + domainLen);
    else
        b.fill(0, 8);
    if (version)
        appendVersionBlock(b);
    if (domainLen)
        b.bytes(m_domain.getAnsi(), domainLen);
    if (wsLen)
        b.bytes(m_workstation.getAnsi(), wsLen);
    if (!b.ok())
        return false;
    return encodeBytes(msg, out, false, log);
}

void ClsNtlm::appendString(XString &s, bool unicode, DataBuffer &out)
{
    if (s.isEmpty())
        return;
    if (unicode)
        s.getUtf16Le(false, out);
    else
        s.getConvertedToCodePage(m_oemCodePage, out);
}

bool ClsNtlm::genType3(XString &type2, XString &out, LogBase &log)
{
    LogContextExitor ctx(log, "genType3");
    out.clear();

    XString password;
    password.setSecureX(true);
    if (!m_password.getSecString(m_passwordKey, password, log))
        password.clear();

    NtlmChallenge ch;
    if (!parseType2(type2, ch, log)) {
        log.logError("Failed to decode TYPE2 input message.");
        return false;
    }
    log.logDataX("TargetName", ch.targetName);
    log.logDataX("nbComputer", ch.nbComputer);
    log.logDataX("nbDomain", ch.nbDomain);
    log.logDataX("dnsComputer", ch.dnsComputer);
    log.logDataX("dnsDomain", ch.dnsDomain);
    log.logDataHex32("t2_flags", ch.flags);

    DataBuffer msg;
    if (!buildType3(password, ch, msg, log))
        return false;
    const bool ok = encodeBytes(msg, out, false, log);
    msg.secureClear();
    return ok;
}

bool ClsNtlm::buildType3(XString &password, NtlmChallenge &ch, DataBuffer &msg, LogBase &log)
{
    const uint32_t flags = m_flags & ch.flags;
    log.logDataHex32("t3_flags", flags);
    const bool unicode = (flags & ntlmBit(NtlmFlag::Unicode)) != 0;
    const bool version = (flags & ntlmBit(NtlmFlag::Version)) != 0;

    DataBuffer domain, user, ws;
    appendString(m_domain, unicode, domain);
    appendString(m_userName, unicode, user);
    appendString(m_workstation, unicode, ws);
    log.logDataX("ntlmDomain", m_domain);
    log.logDataX("ntlmUsername", m_userName);
    log.logDataX("workstation", m_workstation);

    log.logInfo("Generating random client challenge.");
    unsigned char clientChallenge[8];
    if (!fillRandomBytes(sizeof clientChallenge, clientChallenge))
        return false;
    log.logHex("ClientChallenge", clientChallenge, sizeof clientChallenge);
    log.logDataInt("NtlmVersion", m_ntlmVersion);

    DataBuffer lm, nt;
    lm.m_secure = 1;
    nt.m_secure = 1;
    if (m_ntlmVersion == 1) {
        LogContextExitor v1(log, "ntlmVersion1");
        if (!computeNtlmV1Response(password, m_oemCodePage, ch.flags, ch.serverChallenge, clientChallenge, lm, nt, log))
            return false;
    } else {
        LogContextExitor v2(log, "ntlmVersion2");
        unsigned char key[16];
        const bool ok = ntowfV2(password, m_userName, m_domain, key, log) &&
                        computeNtlmV2Response(key, ch.serverChallenge, clientChallenge, currentFileTime(),
                                              ch.targetInfo, lm, nt, log);
        secureWipe(key, sizeof key);
        if (!ok)
            return false;
    }
    // The responses can be cracked offline for the password: only their lengths are logged.
    orvane::StringBuffer len;
    len.appendUint(lm.getSize());
    len.append(" bytes");
    log.logDataSb("LmResponse", len);
    len.clear();
    len.appendUint(nt.getSize());
    len.append(" bytes");
    log.logDataSb("NtResponse", len);

    const uint32_t sizes[5] = {domain.getSize(), user.getSize(), ws.getSize(), lm.getSize(), nt.getSize()};
    for (uint32_t s : sizes)
        if (s > kMaxFieldLength) {
            log.logError("NTLM TYPE3 field longer than 65535 bytes.");
            return false;
        }

    uint32_t offset = kType3HeaderSize + (version ? kVersionBlockSize : 0);
    const uint32_t domainAt = offset;
    const uint32_t userAt = domainAt + domain.getSize();
    const uint32_t wsAt = userAt + user.getSize();
    const uint32_t lmAt = wsAt + ws.getSize();
    const uint32_t ntAt = lmAt + lm.getSize();

    msg.m_secure = 1;
    ByteBuilder b(msg);
    b.bytes(kSignature, sizeof kSignature);
    b.u32le(static_cast<uint32_t>(NtlmMessageType::Authenticate));
    securityBuffer(b, lm.getSize(), lmAt);
    securityBuffer(b, nt.getSize(), ntAt);
    securityBuffer(b, domain.getSize(), domainAt);
    securityBuffer(b, user.getSize(), userAt);
    securityBuffer(b, ws.getSize(), wsAt);
    b.fill(0, 8);  // no session key: no key exchange
    b.u32le(flags);
    if (version) {
        log.logInfo("Adding version structure to TYPE3 message.");
        appendVersionBlock(b);
    }
    b.bytes(domain.getData(), domain.getSize());
    b.bytes(user.getData(), user.getSize());
    b.bytes(ws.getData(), ws.getSize());
    b.bytes(lm.getData(), lm.getSize());
    b.bytes(nt.getData(), nt.getSize());
    return b.ok();
}

// ---------------------------------------------------------------------------------------

void ClsNtlm::ntHash(XString &password, unsigned char out16[16])
{
    _ovMd4 md4;
    DataBuffer digest;
    md4.digestUtf16String(password, digest);
    std::memcpy(out16, digest.getData(), 16);
}

void ClsNtlm::desEncrypt7(const unsigned char k[7], const unsigned char in[8], unsigned char out[8])
{
    unsigned char key[8];
    key[0] = k[0];
    key[1] = static_cast<unsigned char>(k[0] << 7 | k[1] >> 1);
    key[2] = static_cast<unsigned char>(k[1] << 6 | k[2] >> 2);
    key[3] = static_cast<unsigned char>(k[2] << 5 | k[3] >> 3);
    key[4] = static_cast<unsigned char>(k[3] << 4 | k[4] >> 4);
    key[5] = static_cast<unsigned char>(k[4] << 3 | k[5] >> 5);
    key[6] = static_cast<unsigned char>(k[5] << 2 | k[6] >> 6);
    key[7] = static_cast<unsigned char>(k[6] << 1);
    for (unsigned char &x : key)
        x &= 0xFE;
    DesSchedule ks;
    ks.set(key);
    desCryptBlock(ks, in, out);
    secureWipe(key, sizeof key);
    secureWipe(&ks, sizeof ks);
}

void ClsNtlm::lmHash(XString &password, int oemCodePage, unsigned char out16[16])
{
    static const unsigned char kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    XString upper;
    upper.setSecureX(true);
    upper.copyFromX(password);
    upper.toUpperCase();
    DataBuffer oem;
    oem.m_secure = 1;
    upper.getConvertedToCodePage(oemCodePage, oem);
    unsigned char key[14] = {};
    std::memcpy(key, oem.getData(), oem.getSize() < 14 ? oem.getSize() : 14);
    desEncrypt7(key, kMagic, out16);
    desEncrypt7(key + 7, kMagic, out16 + 8);
    secureWipe(key, sizeof key);
}

bool ClsNtlm::desl(const unsigned char *hash, uint32_t hashLen, const unsigned char *challenge, uint32_t challengeLen,
                   DataBuffer &out)
{
    if (hashLen != 16 || challengeLen != 8)
        return false;
    unsigned char k[21] = {};
    std::memcpy(k, hash, 16);
    unsigned char r[24];
    desEncrypt7(k, challenge, r);
    desEncrypt7(k + 7, challenge, r + 8);
    desEncrypt7(k + 14, challenge, r + 16);
    const bool ok = out.append(r, sizeof r);
    secureWipe(k, sizeof k);
    return ok;
}

bool ClsNtlm::ntowfV2(XString &password, XString &user, XString &domain, unsigned char out16[16], LogBase &log)
{
    LogContextExitor ctx(log, "NTOWFv2");
    unsigned char nt[16];
    ntHash(password, nt);
    XString id;
    id.copyFromX(user);
    id.toUpperCase();
    id.appendX(domain);
    DataBuffer idBytes;
    id.getUtf16Le(false, idBytes);
    const bool ok = hmacMd5(nt, 16, idBytes.getData(), idBytes.getSize(), out16, log);
    secureWipe(nt, sizeof nt);
    return ok;
}

bool ClsNtlm::computeNtlmV1Response(XString &password, int oemCodePage, uint32_t type2Flags,
                                    const unsigned char serverChallenge[8], const unsigned char clientChallenge[8],
                                    DataBuffer &lmResponse, DataBuffer &ntResponse, LogBase &log)
{
    LogContextExitor ctx(log, "computeNtlmV1Response");
    lmResponse.clear();
    ntResponse.clear();
    unsigned char nt[16];
    ntHash(password, nt);
    bool ok;
    if (type2Flags & ntlmBit(NtlmFlag::ExtendedSessionSecurity)) {
        unsigned char both[16], digest[16];
        std::memcpy(both, serverChallenge, 8);
        std::memcpy(both + 8, clientChallenge, 8);
        _ovMd5 md5;
        md5.digestBytes(both, 16, digest);
        ok = desl(nt, 16, digest, 8, ntResponse) && lmResponse.append(clientChallenge, 8) &&
             lmResponse.appendByteN(0, 16);
    } else {
        ok = desl(nt, 16, serverChallenge, 8, ntResponse);
        if (ok && (type2Flags & ntlmBit(NtlmFlag::NtOnly))) {
            ok = lmResponse.appendBuffer(ntResponse);
        } else if (ok) {
            unsigned char lm[16];
            lmHash(password, oemCodePage, lm);
            ok = desl(lm, 16, serverChallenge, 8, lmResponse);
            secureWipe(lm, sizeof lm);
        }
    }
    secureWipe(nt, sizeof nt);
    return ok;
}

bool ClsNtlm::computeNtlmV2Response(const unsigned char key16[16], const unsigned char serverChallenge[8],
                                    const unsigned char clientChallenge[8], uint64_t fileTime,
                                    const DataBuffer &targetInfo, DataBuffer &lmResponse, DataBuffer &ntResponse,
                                    LogBase &log)
{
    lmResponse.clear();
    ntResponse.clear();
    DataBuffer blob;
    ByteBuilder bb(blob);
    bb.u8(kBlobVersion);
    bb.u8(kBlobVersion);
    bb.fill(0, 6);
    bb.u64le(fileTime);
    bb.bytes(clientChallenge, 8);
    bb.fill(0, 4);
    bb.bytes(targetInfo.getData(), targetInfo.getSize());
    bb.fill(0, 4);
    if (!bb.ok())
        return false;

    DataBuffer input;
    unsigned char proof[16];
    if (!input.append(serverChallenge, 8) || !input.appendBuffer(blob) ||
        !hmacMd5(key16, 16, input.getData(), input.getSize(), proof, log))
        return false;
    if (!ntResponse.append(proof, 16) || !ntResponse.appendBuffer(blob))
        return false;

    unsigned char challenges[16], lmProof[16];
    std::memcpy(challenges, serverChallenge, 8);
    std::memcpy(challenges + 8, clientChallenge, 8);
    if (!hmacMd5(key16, 16, challenges, 16, lmProof, log))
        return false;
    return lmResponse.append(lmProof, 16) && lmResponse.append(clientChallenge, 8);
}
