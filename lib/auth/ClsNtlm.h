// ClsNtlm: the client side of the NTLM handshake without the operating system's help: the
// TYPE1 (negotiate) message, parsing of the server's TYPE2 (challenge) and the TYPE3
// (authenticate) message with LM, NTLMv1 or NTLMv2 responses; messages travel as base64 text.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/ovSecureData.h"
#include "text/_clsEncode.h"

class LogBase;

// Negotiate flag bits (their wire values).
enum class NtlmFlag : uint32_t {
    Unicode = 0x1,
    Oem = 0x2,
    RequestTarget = 0x4,
    Ntlm = 0x200,
    NtOnly = 0x400,
    DomainSupplied = 0x1000,
    WorkstationSupplied = 0x2000,
    AlwaysSign = 0x8000,
    ExtendedSessionSecurity = 0x80000,
    Version = 0x2000000,
};
constexpr uint32_t ntlmBit(NtlmFlag f) { return static_cast<uint32_t>(f); }
// Unicode, OEM, request target, NTLM, always sign and extended session security.
constexpr uint32_t kNtlmDefaultFlags = 0x88207;

enum class NtlmMessageType : uint32_t { Negotiate = 1, Challenge = 2, Authenticate = 3 };

// Attribute ids of the TYPE2 target information that are read.
enum class NtlmAvId : uint16_t { End = 0, NbComputer = 1, NbDomain = 2, DnsComputer = 3, DnsDomain = 4 };

// The version the callers set from the process-wide setting (2: NTLMv2 on the wire).
extern std::atomic<int> g_ntlmDefaultVersion;

enum class NtlmType2Status {
    Ok,
    NoSignature,  // does not begin with "NTLMSSP"
    WrongType,  // message type is not 2
    BadTargetName,  // target name buffer outside the message
    BadTargetInfo,  // target information buffer outside the message
};
const char *ntlmType2StatusText(NtlmType2Status s);

// What a TYPE2 message carries.
struct NtlmChallenge {
    uint32_t flags = 0;
    XString targetName;
    XString nbComputer;
    XString nbDomain;
    XString dnsComputer;
    XString dnsDomain;
    unsigned char serverChallenge[8] = {};
    DataBuffer targetInfo;

    void clear();
};

// Parses decoded TYPE2 bytes. Short messages read as if padded with 48 zero bytes, so fixed
// fields past the end read as zero; every buffer must lie inside the padded message.
NtlmType2Status parseNtlmType2Bytes(const unsigned char *data, uint32_t n, NtlmChallenge &out);

class ClsNtlm : public ClsBase, public _clsEncode {
public:
    // Null when memory runs out; the caller holds the one reference.
    static ClsNtlm *create();
    ~ClsNtlm() override;

    void setUserName(XString &s);
    void setPassword(XString &s);
    void setDomain(XString &s);
    void setWorkstation(XString &s);
    // 2 stays 2; any other value becomes 1.
    void setNtlmVersion(int v);
    int getNtlmVersion() const { return m_ntlmVersion; }
    uint32_t getFlags() const { return m_flags; }

    // Takes and releases the object lock, nothing else.
    void dispose() override;

    bool genType1(XString &out, LogBase &log);
    bool genType3(XString &type2, XString &out, LogBase &log);
    bool parseType2(XString &base64, NtlmChallenge &out, LogBase &log);

    // ---- Response computations (public so the published vectors can drive them) ----
    // MD4 of the password's UTF-16LE bytes.
    static void ntHash(XString &password, unsigned char out16[16]);
    // Upper-cased password in the OEM code page, zero-padded to 14 bytes; two DES halves.
    static void lmHash(XString &password, int oemCodePage, unsigned char out16[16]);
    // Single DES of one block under a 7-byte key expanded to 8 (parity bits zero).
    static void desEncrypt7(const unsigned char key7[7], const unsigned char in[8], unsigned char out[8]);
    // Three DES encryptions of the 8-byte challenge under the 16-byte hash padded to 21.
    // Any other length appends nothing.
    static bool desl(const unsigned char *hash, uint32_t hashLen, const unsigned char *challenge, uint32_t challengeLen,
                     DataBuffer &out);
    // HMAC-MD5(NT hash, UTF-16LE(upper(user) + domain)).
    static bool ntowfV2(XString &password, XString &user, XString &domain, unsigned char out16[16], LogBase &log);
    // v1 responses as the TYPE2 flags drive them.
    static bool computeNtlmV1Response(XString &password, int oemCodePage, uint32_t type2Flags,
                                      const unsigned char serverChallenge[8], const unsigned char clientChallenge[8],
                                      DataBuffer &lmResponse, DataBuffer &ntResponse, LogBase &log);
    // v2: NT response = HMAC-MD5(key, server challenge + blob) + blob; LM response =
    // HMAC-MD5(key, server challenge + client challenge) + client challenge.
    static bool computeNtlmV2Response(const unsigned char key16[16], const unsigned char serverChallenge[8],
                                      const unsigned char clientChallenge[8], uint64_t fileTime,
                                      const DataBuffer &targetInfo, DataBuffer &lmResponse, DataBuffer &ntResponse,
                                      LogBase &log);

private:
    ClsNtlm();
    bool buildType3(XString &password, NtlmChallenge &ch, DataBuffer &msg, LogBase &log);
    void appendString(XString &s, bool unicode, DataBuffer &out);

    XString m_userName;
    ovSecureString m_password;
    DataBuffer m_passwordKey;
    XString m_domain;
    XString m_workstation;
    int32_t m_ntlmVersion = 1;
    int32_t m_oemCodePage;
    uint32_t m_flags = kNtlmDefaultFlags;
};
