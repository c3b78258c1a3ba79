// KEXINIT lists, payload and choices. Server lists are compared ignoring case; a chosen name is
// mapped to its code exactly. Names the client does not know are never chosen, so a code is
// always one the transport can run.
#include "net/ssh/SshKexInit.h"

#include "crypto/random/RandomSource.h"
#include "foundation/AsciiChar.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool beginsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

constexpr const char *kCurve25519 = "curve25519-sha256@libssh.org";
constexpr const char *kEcdh = "ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521";
constexpr const char *kChaCha = "chacha20-poly1305@openssh.com";
constexpr const char *kCtrFirst = "aes128-ctr,aes256-ctr,aes192-ctr,aes128-cbc,aes256-cbc,aes192-cbc,twofish256-cbc,"
                                  "twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256";

// Removes every occurrence of name, then ",," and one trailing comma.
void dropName(std::string &list, std::string_view name)
{
    for (size_t at; (at = list.find(name)) != std::string::npos;)
        list.erase(at, name.size());
    for (size_t at; (at = list.find(",,")) != std::string::npos;)
        list.erase(at, 1);
    if (!list.empty() && list.back() == ',')
        list.pop_back();
}

std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        if (end > start)
            out.emplace_back(text.substr(start, end - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

bool serverListHas(std::string_view serverList, std::string_view name)
{
    for (const std::string &s : splitList(serverList))
        if (asciiEqualsNoCase(s, name))
            return true;
    return false;
}

void logVerboseList(LogBase &log, const char *name, const std::string &list)
{
    if (log.m_verbose)
        log.logData(name, list.c_str());
}

const char *const kSessionLabels[8] = {
    "TRAN* Key Algorithms: ", "TRAN* Host Key Algorithms: ", "TRAN* Out Encryption: ", "TRAN* In Encryption: ",
    "TRAN* Out MAC: ",        "TRAN* In MAC: ",              "TRAN* Out Compress: ",   "TRAN* In Compress: ",
};
const char *const kListContexts[kSshKexInitListCount] = {
    "KeyExchangeAlgs", "HostKeyAlgs", "EncCS", "EncSC", "MacCS", "MacSC", "CompCS", "CompSC", "LangCS", "LangSC",
};

bool chooseCipher(const SshKexTables &t, std::string_view serverList, SshCipherCode &code, const char *chosenName,
                  LogBase &log)
{
    const std::string name = sshChooseName(t.cipher, serverList);
    if (name.empty()) {
        log.logError("No matching crypt algorithms supported.");
        return false;
    }
    log.logData(chosenName, name.c_str());
    const SshCipherInfo *info = sshCipherByName(name);
    if (!info) {
        // Only a forced list can name a cipher outside the table; running it as code 0 would
        // mean no encryption, so the choice fails here.
        log.logData("unrecognizedCryptAlg", name.c_str());
        return false;
    }
    code = info->code;
    return true;
}

bool chooseMac(const SshKexTables &t, std::string_view serverList, SshMacCode &code, const char *chosenName,
               LogBase &log)
{
    const std::string name = sshChooseName(t.mac, serverList);
    if (name.empty()) {
        log.logError("No matching mac algorithms supported.");
        return false;
    }
    log.logData(chosenName, name.c_str());
    const SshMacInfo *info = sshMacByName(name);
    if (!info) {
        log.logData("unrecognizedMacAlg", name.c_str());
        return false;
    }
    code = info->code;
    return true;
}

bool chooseCompression(bool allow, std::string_view serverList, SshCompressionCode &code, bool &delayed,
                       const char *chosenName, LogBase &log)
{
    if (allow) {
        if (serverListHas(serverList, "zlib")) {
            code = kSshCompressionZlib;
            delayed = false;
            log.logData(chosenName, "zlib");
            return true;
        }
        if (serverListHas(serverList, "zlib@openssh.com")) {
            code = kSshCompressionZlibDelayed;
            delayed = true;
            log.logData(chosenName, "zlib@openssh.com");
            return true;
        }
    }
    if (serverListHas(serverList, "none")) {
        code = kSshCompressionNone;
        log.logData(chosenName, "none");
        return true;
    }
    return false;
}

}  // namespace

std::string sshKexPrefList(const SshKexPrefs &prefs, std::string_view v)
{
    std::string list = std::string(kCurve25519) + "," + kEcdh + ",";
    if (contains(v, "Cleo") || contains(v, "Erlang"))
        list += "diffie-hellman-group14-sha1,diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha256,"
                "diffie-hellman-group-exchange-sha1,diffie-hellman-group14-sha256,";
    else if (contains(v, "wodFTPD 3") || contains(v, "SSHD-CORE-0"))
        list += "diffie-hellman-group14-sha1,diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha256,"
                "diffie-hellman-group-exchange-sha1";
    else if (contains(v, "7.7.1.0_openssh") && !contains(v, "7.7.1.0_openssh TDI"))
        list += "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,diffie-hellman-group1-sha1";
    else if (contains(v, "SSH-2.0-EIKONA"))
        list += "diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1,"
                "diffie-hellman-group14-sha1";
    else
        list += "diffie-hellman-group14-sha256,diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
                "diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,diffie-hellman-group-exchange-sha256,"
                "diffie-hellman-group-exchange-sha1";
    if (contains(prefs.options, kSshOptNoGexSha1))
        dropName(list, "diffie-hellman-group-exchange-sha1");
    if (contains(prefs.options, kSshOptNoGroup1Sha1))
        dropName(list, "diffie-hellman-group1-sha1");
    return list;
}

std::string sshHostKeyPrefList(const SshKexPrefs &prefs)
{
    const char *first = prefs.preferRsaHostKey ? "ssh-rsa,ssh-dss," : "ssh-dss,ssh-rsa,";
    return std::string(first) + "ecdsa-sha2-nistp256,rsa-sha2-256,rsa-sha2-512,ssh-ed25519,ecdsa-sha2-nistp384,"
                                "ecdsa-sha2-nistp521";
}

std::string sshCipherPrefList(const SshKexPrefs &prefs, std::string_view v)
{
    if (!prefs.forcedCipherList.empty())
        return prefs.forcedCipherList;
    if (beginsWith(v, "SSH-2.0-ISS_SSH"))
        return std::string("aes256-ctr,aes256-cbc,") + kChaCha + ",aes128-ctr,aes192-ctr,aes128-cbc,aes192-cbc";
    if (contains(v, "wodFTPD 2.1.4"))
        return "aes128-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256";
    if (prefs.preferCtr && contains(v, "SSH-2.0-CoreFTP-0.3"))
        return kCtrFirst;
    if (prefs.preferCtr)
        return std::string(kChaCha) + "," + kCtrFirst;
    return std::string(kChaCha) + ",aes128-cbc,aes256-cbc,aes192-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,"
                                  "3des-cbc,arcfour128,arcfour256,aes128-ctr,aes256-ctr,aes192-ctr";
}

std::string sshMacPrefList(const SshKexPrefs &prefs, std::string_view v)
{
    std::string list;
    if (!contains(prefs.options, kSshOptNoEtm)) {
        if (contains(prefs.options, kSshOptPreferSha256))
            list = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,";
        else if (contains(prefs.options, kSshOptPreferSha512))
            list = "hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,hmac-sha2-256-etm@openssh.com,";
        else
            list = "hmac-sha1-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,";
    }
    if (contains(v, "SSH-2.0-CoreFTP-0.3") || beginsWith(v, "SSH-2.0-ISS_SSH"))
        list += "hmac-sha2-256,hmac-sha2-512,hmac-sha1,hmac-ripemd160,hmac-sha1-96,hmac-md5";
    else
        list += "hmac-sha1,hmac-sha2-256,hmac-sha2-512,hmac-ripemd160,hmac-sha1-96,hmac-md5";
    // Packets without a MAC can be altered on the way; only a caller that asks gets them.
    if (prefs.allowNoneMac)
        list += ",none";
    return list;
}

std::string sshCompressionPrefList(SshKexPrefs &prefs, std::string_view v)
{
    if (contains(v, "S-Filer Portal Server version 4"))
        prefs.allowCompression = false;
    if (contains(v, "SSH-2.0-Unknown"))
        prefs.allowCompression = true;
    return prefs.allowCompression ? "zlib,zlib@openssh.com,none" : "none";
}

std::string sshChooseName(const std::vector<std::string> &clientPrefs, std::string_view serverList)
{
    const std::vector<std::string> server = splitList(serverList);
    for (const std::string &mine : clientPrefs)
        for (const std::string &theirs : server)
            if (asciiEqualsNoCase(mine, theirs))
                return mine;
    return std::string();
}

int sshRsaVariantFromSigAlgs(std::string_view serverSigAlgs, int fallback)
{
    if (serverListHas(serverSigAlgs, "rsa-sha2-256"))
        return kSshUserAuthRsaSha256;
    if (serverListHas(serverSigAlgs, "rsa-sha2-512"))
        return kSshUserAuthRsaSha512;
    if (serverListHas(serverSigAlgs, "ssh-rsa"))
        return kSshUserAuthRsaSha1;
    return fallback;
}

SshDhSizes sshComputeDhSizes(SshCipherCode cipher, SshKexHash hash)
{
    SshDhSizes s;
    switch (cipher) {
    case kSshCipherAes256Cbc:
    case kSshCipherTwofish256Cbc:
    case kSshCipherArcfour256:
    case kSshCipherAes256Ctr: s.numBits = 256; break;
    case kSshCipher3DesCbc: s.numBits = 192; break;
    case kSshCipherChaChaPoly: s.numBits = 512; break;
    default: s.numBits = 128; break;
    }
    const uint32_t cap = hash == kSshKexHashSha1 ? 160 : hash == kSshKexHashSha256 ? 256 : hash == kSshKexHashSha384 ? 384 : 0;
    if (cap && s.numBits > cap)
        s.numBits = cap;
    s.pbits = 512u << ((s.numBits - 1) / 64);
    return s;
}

SshKexInitStatus parseKexInit(std::span<const unsigned char> payload, SshKexInitMsg &out)
{
    out = SshKexInitMsg();
    ByteCursor c(payload);
    uint8_t type = 0;
    if (!c.u8(type) || type != kSshMsgKexInit)
        return SshKexInitStatus::NotKexInit;
    if (!c.skip(kSshKexInitCookieBytes))
        return SshKexInitStatus::Malformed;
    for (std::string &list : out.lists) {
        uint32_t n = 0;
        std::span<const unsigned char> bytes;
        if (!c.u32be(n) || n > kSshKexInitMaxList || !c.bytes(n, bytes))
            return SshKexInitStatus::Malformed;
        list.assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        ++out.listsRead;
    }
    uint8_t follows = 0;
    if (!c.u8(follows))
        return SshKexInitStatus::Malformed;
    out.firstKexFollows = follows != 0;
    return SshKexInitStatus::Ok;
}

bool SshKexInit::build(std::string_view serverVersion, DataBuffer &payload, LogBase &log, bool firstExchange)
{
    payload.clear();
    payload.m_secure = 1;
    const std::string kex = sshKexPrefList(m_prefs, serverVersion);
    // The indicators go only into the sent text, last (where servers look for them): the choice
    // table keeps real methods only. A list that ends with a comma (a server quirk) is sent as
    // it is.
    const bool markers = firstExchange && !kex.empty() && kex.back() != ',';
    std::string kexSent = kex;
    if (markers && m_prefs.announceExtInfo)
        kexSent.append(",").append(kSshExtInfoClient);
    m_offeredStrictKex = markers && m_prefs.strictKex;
    if (m_offeredStrictKex)
        kexSent.append(",").append(kSshStrictKexClient);
    const std::string hostKey = sshHostKeyPrefList(m_prefs);
    const std::string cipher = sshCipherPrefList(m_prefs, serverVersion);
    const std::string mac = sshMacPrefList(m_prefs, serverVersion);
    const std::string comp = sshCompressionPrefList(m_prefs, serverVersion);
    // After the server-version rewrite: the flag this exchange offers with.
    log.logDataUint32("preferRsaHostKeyAlgorithm", m_prefs.preferRsaHostKey ? 1 : 0);
    log.logDataUint32("allowCompression", m_prefs.allowCompression ? 1 : 0);
    logVerboseList(log, "kexPrefList", kex);
    logVerboseList(log, "hostKeyPrefList", hostKey);
    logVerboseList(log, "cipherPrefList", cipher);
    logVerboseList(log, "macPrefList", mac);
    m_tables.kex = splitList(kex);
    m_tables.hostKey = splitList(hostKey);
    m_tables.cipher = splitList(cipher);
    m_tables.mac = splitList(mac);

    unsigned char cookie[kSshKexInitCookieBytes];
    if (!fillRandomBytes(sizeof cookie, cookie)) {
        log.logError("Failed to generate random bytes.");
        return false;
    }
    ByteBuilder b(payload);
    b.u8(kSshMsgKexInit);
    b.bytes(cookie, sizeof cookie);
    auto list = [&b](const std::string &s) {
        b.u32be(static_cast<uint32_t>(s.size()));
        b.bytes(s.data(), s.size());
    };
    for (const std::string *s : std::initializer_list<const std::string *>{&kexSent, &hostKey, &cipher, &cipher, &mac,
                                                                            &mac, &comp, &comp})
        list(*s);
    list(std::string());
    list(std::string());
    b.u8(0);  // first_kex_packet_follows
    b.u32be(0);
    if (!b.ok()) {
        log.logError("Out of memory.");
        return false;
    }
    m_clientKexInit.assign(payload.getData(), payload.getData() + payload.getSize());
    return true;
}

bool SshKexInit::serverKex(std::span<const unsigned char> payload, std::string_view serverVersion,
                           SshNegotiated &out, int &failCode, orvane::StringBuffer *sessionLog, LogBase &log)
{
    m_serverKexInit.assign(payload.begin(), payload.end());
    failCode = kSshKexFailNone;
    SshKexInitMsg msg;
    const SshKexInitStatus st = parseKexInit(payload, msg);
    if (st == SshKexInitStatus::NotKexInit) {
        log.logError("Unexpected message received.  Expected KEXINIT.");
        orvane::StringBuffer name;
        if (!payload.empty())
            sshMsgName(payload[0], name);
        log.logDataSb("msgType", name);
        log.logHex("payload", payload.data(), static_cast<uint32_t>(payload.size()));
        return false;
    }
    if (sessionLog) {
        for (uint32_t i = 0; i < 8; ++i) {
            sessionLog->append(kSessionLabels[i]);
            if (i < msg.listsRead)
                sessionLog->appendN(msg.lists[i].data(), static_cast<uint32_t>(msg.lists[i].size()));
            sessionLog->append("\r\n");
        }
    }
    for (uint32_t i = 0; i < msg.listsRead; ++i) {
        LogContextExitor ctx(log, kListContexts[i]);
        log.logData("algorithm", msg.lists[i].c_str());
    }
    if (st != SshKexInitStatus::Ok) {
        log.logError("Error in KEXINIT message from server");
        return false;
    }

    out = SshNegotiated();
    bool ok = true;
    auto fail = [&](const char *text, int code) {
        log.logError(text);
        failCode = code;
        ok = false;
    };
    if (!chooseCipher(m_tables, msg.lists[kListCipherSC], out.cipherIn, "ChosenIncomingEncryption", log))
        fail("Unable to agree upon server-to-client encryption algorithm.", kSshKexFailCipher);
    if (!chooseCipher(m_tables, msg.lists[kListCipherCS], out.cipherOut, "ChosenOutgoingEncryptoin", log))
        fail("Unable to agree upon client-to-server encryption algorithm.", kSshKexFailCipher);
    if (!chooseMac(m_tables, msg.lists[kListMacSC], out.macIn, "ChosenIncomingMac", log))
        fail("Unable to agree upon server-to-client MAC algorithm.", kSshKexFailMac);
    if (!chooseMac(m_tables, msg.lists[kListMacCS], out.macOut, "ChosenOutgoingMac", log))
        fail("Unable to agree upon client-to-server MAC algorithm.", kSshKexFailMac);
    if (!chooseCompression(m_prefs.allowCompression, msg.lists[kListCompSC], out.compIn, out.delayedCompression,
                           "ChosenIncomingCompression", log))
        fail("Unable to agree upon server-to-client compression algorithm.", kSshKexFailCompression);
    if (!chooseCompression(m_prefs.allowCompression, msg.lists[kListCompCS], out.compOut, out.delayedCompression,
                           "ChosenOutgoingCompression", log))
        fail("Unable to agree upon client-to-server compression algorithm.", kSshKexFailCompression);

    out.strictKex = m_offeredStrictKex && serverListHas(msg.lists[kListKex], kSshStrictKexServer);
    if (out.strictKex)
        log.logInfo("Strict key exchange is in use.");
    const std::string kexName = sshChooseName(m_tables.kex, msg.lists[kListKex]);
    const SshKexInfo *kex = kexName.empty() ? nullptr : sshKexByName(kexName);
    if (kex) {
        out.kex = kex->code;
        out.kexHash = kex->hash;
        log.logData("ChosenKexAlgorithm", kexName.c_str());
    } else {
        if (!kexName.empty()) {
            log.logError("Unsupported KEX algorithm.");
            log.logData("kexAlg", kexName.c_str());
        }
        fail("Unable to agree upon key exchange algorithm.", kSshKexFailKex);
    }

    // The RSA signature user authentication uses: the best one the server's host-key list shows.
    // A list without any RSA method says nothing of RSA; SHA-1 signatures are then the worst
    // guess (current servers refuse them), so SHA-256 is used.
    const std::string_view hostKeys = msg.lists[kListHostKey];
    out.userAuthRsaFixed = serverVersion == "SSH-2.0-OpenSSH-7.5p1" || serverVersion == "SSH-2.0-srtSSHServer_19.00" ||
                           contains(m_prefs.options, kSshOptForceUserAuthRsaSha1);
    if (!out.userAuthRsaFixed) {
        bool namesRsa = false;
        for (const std::string &name : splitList(hostKeys)) {
            if (name == "rsa-sha2-256") {
                out.userAuthRsaVariant = kSshUserAuthRsaSha256;
                namesRsa = true;
                break;
            }
            if (name == "rsa-sha2-512")
                out.userAuthRsaVariant = kSshUserAuthRsaSha512;
            namesRsa = namesRsa || name == "rsa-sha2-512" || name == "ssh-rsa";
        }
        if (!namesRsa)
            out.userAuthRsaVariant = kSshUserAuthRsaSha256;
    }
    const std::string hostKeyName = sshChooseName(m_tables.hostKey, hostKeys);
    const SshHostKeyInfo *hk = hostKeyName.empty() ? nullptr : sshHostKeyByName(hostKeyName);
    if (hk) {
        out.hostKey = hk->code;
        log.logData("ChosenHostKeyAlgorithm", hostKeyName.c_str());
    } else {
        if (!hostKeyName.empty()) {
            log.logError("Unsupported host key algorithm.");
            log.logData("hostKeyAlg", hostKeyName.c_str());
        }
        fail("Unable to agree upon host key algorithm.", kSshKexFailHostKey);
    }
    return ok;
}
