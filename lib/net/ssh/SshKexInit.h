// The KEXINIT exchange: the client's preference lists (chosen by the server's version string
// and option words), the KEXINIT payload, the reading of the server's KEXINIT and the eight
// algorithm choices. No I/O: the transport sends and reads the payloads.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/ssh/SshAlgorithms.h"
#include "net/ssh/SshMsg.h"

class DataBuffer;
class LogBase;
namespace orvane {
class StringBuffer;
}

enum : uint32_t {
    kSshKexInitCookieBytes = 16,
    kSshKexInitListCount = 10,
    kSshKexInitMaxList = 65000,  // longest name-list read from the server
};

// Option words (looked up case-sensitively in SshKexPrefs::options).
inline constexpr const char *kSshOptNoGexSha1 = "no-diffie-hellman-group-exchange-sha1";
inline constexpr const char *kSshOptNoGroup1Sha1 = "no-diffie-hellman-group1-sha1";
inline constexpr const char *kSshOptNoEtm = "NoSshEtm";
inline constexpr const char *kSshOptPreferSha256 = "PreferSshSha256";
inline constexpr const char *kSshOptPreferSha512 = "PreferSshSha512";
inline constexpr const char *kSshOptForceUserAuthRsaSha1 = "ForceUserAuthRsaSha1";
// Sent in the first KEXINIT's key-exchange list (never chosen): asks the server for its
// EXT_INFO message, whose server-sig-algs names the signatures it takes for user keys.
inline constexpr const char *kSshExtInfoClient = "ext-info-c";
// Strict key exchange: the client's offer in its first KEXINIT and the server's answer in its
// own. With both, only key-exchange messages may arrive until the first NEWKEYS, and each
// direction numbers its packets from 0 again after every NEWKEYS; a peer that inserts or drops
// packets during the exchange then breaks the next MAC instead of shifting the stream.
inline constexpr const char *kSshStrictKexClient = "kex-strict-c-v00@openssh.com";
inline constexpr const char *kSshStrictKexServer = "kex-strict-s-v00@openssh.com";

// What the caller chose for the negotiation. The unencrypted cipher and the MAC "none" are
// offered only when named: the cipher through forcedCipherList, the MAC through allowNoneMac.
struct SshKexPrefs {
    bool preferRsaHostKey = false;
    bool preferCtr = false;
    bool allowCompression = false;  // rewritten by two server versions, for later exchanges too
    bool allowNoneMac = false;
    bool announceExtInfo = true;  // ask for the server's EXT_INFO in the first exchange
    bool strictKex = true;  // offer strict key exchange in the first exchange
    std::string forcedCipherList;  // sent unchanged when not empty
    std::string options;  // option words
};

// The client's four preference tables, in order, as last sent.
struct SshKexTables {
    std::vector<std::string> kex, hostKey, cipher, mac;
};

// The indices of the ten name-lists of a KEXINIT.
enum SshKexInitList : int {
    kListKex = 0,
    kListHostKey,
    kListCipherCS,
    kListCipherSC,
    kListMacCS,
    kListMacSC,
    kListCompCS,
    kListCompSC,
    kListLangCS,
    kListLangSC,
};

enum class SshKexInitStatus {
    Ok,
    NotKexInit,  // the first byte is not 20
    Malformed,  // a field runs past the payload or a list is longer than the limit
};

struct SshKexInitMsg {
    std::array<std::string, kSshKexInitListCount> lists;
    uint32_t listsRead = 0;  // lists read before a failure (all ten on success)
    bool firstKexFollows = false;
};

// Reads a KEXINIT payload (the cookie is skipped). The reserved uint32 is not required.
SshKexInitStatus parseKexInit(std::span<const unsigned char> payload, SshKexInitMsg &out);

// What a negotiation chose; the codes are those of SshAlgorithms.h.
struct SshNegotiated {
    SshKexCode kex = kSshKexNone;
    SshKexHash kexHash = kSshKexHashSha1;
    SshHostKeyCode hostKey = kSshHostKeyNone;
    SshCipherCode cipherIn = kSshCipherNone, cipherOut = kSshCipherNone;
    SshMacCode macIn = kSshMacNone, macOut = kSshMacNone;
    SshCompressionCode compIn = kSshCompressionNone, compOut = kSshCompressionNone;
    bool delayedCompression = false;
    int userAuthRsaVariant = 1;  // 1 "ssh-rsa", 2 "rsa-sha2-256", 3 "rsa-sha2-512"
    bool userAuthRsaFixed = false;  // an option or the server version fixed the variant
    bool strictKex = false;  // both KEXINITs of the first exchange asked for strict key exchange
};

// The user-auth RSA variants.
enum SshUserAuthRsaVariant : int {
    kSshUserAuthRsaSha1 = 1,
    kSshUserAuthRsaSha256 = 2,
    kSshUserAuthRsaSha512 = 3,
};

// Which choice failed (the last one that did).
enum SshKexFailCode : int {
    kSshKexFailNone = 0,
    kSshKexFailCompression = 1,
    kSshKexFailHostKey = 2,
    kSshKexFailKex = 3,
    kSshKexFailCipher = 4,
    kSshKexFailMac = 5,
};

class SshKexInit {
public:
    explicit SshKexInit(const SshKexPrefs &prefs) : m_prefs(prefs) {}

    // Builds the client KEXINIT for a server (its identification string without CR LF) into
    // payload (cleared first) with a fresh cookie from the secure random source; the payload is
    // also kept as I_C. In the first exchange "ext-info-c" and the strict key-exchange offer end
    // the sent key-exchange list unless the preferences turn them off (they are never chosen).
    // False when the random source fails.
    bool build(std::string_view serverVersion, DataBuffer &payload, LogBase &log, bool firstExchange = false);

    // Reads the server's KEXINIT (kept as I_S) and makes the eight choices. failCode gets the
    // last failed choice. sessionLog, when given, receives the "TRAN* " lines of the lists.
    // out.strictKex is set when the last build offered strict key exchange and the server's
    // list answers it.
    bool serverKex(std::span<const unsigned char> payload, std::string_view serverVersion, SshNegotiated &out,
                   int &failCode, orvane::StringBuffer *sessionLog, LogBase &log);

    const SshKexTables &tables() const { return m_tables; }
    const SshKexPrefs &prefs() const { return m_prefs; }
    const std::vector<unsigned char> &clientKexInit() const { return m_clientKexInit; }
    const std::vector<unsigned char> &serverKexInit() const { return m_serverKexInit; }

private:
    SshKexPrefs m_prefs;
    SshKexTables m_tables;
    bool m_offeredStrictKex = false;  // the last build sent the strict key-exchange offer
    std::vector<unsigned char> m_clientKexInit, m_serverKexInit;
};

// The four client preference texts for a server version (comma-separated, as sent).
std::string sshKexPrefList(const SshKexPrefs &prefs, std::string_view serverVersion);
std::string sshHostKeyPrefList(const SshKexPrefs &prefs);
std::string sshCipherPrefList(const SshKexPrefs &prefs, std::string_view serverVersion);
std::string sshMacPrefList(const SshKexPrefs &prefs, std::string_view serverVersion);
// Applies the two server versions that rewrite the allow-compression flag, then gives the list.
std::string sshCompressionPrefList(SshKexPrefs &prefs, std::string_view serverVersion);

// The first name of the client's table that the server's comma-separated list holds (ignoring
// case); empty when none.
std::string sshChooseName(const std::vector<std::string> &clientPrefs, std::string_view serverList);

// The user-auth RSA variant that a server's server-sig-algs list (RFC 8308) asks for:
// "rsa-sha2-256" first, then "rsa-sha2-512", then "ssh-rsa"; fallback when it names none.
int sshRsaVariantFromSigAlgs(std::string_view serverSigAlgs, int fallback);

// The sizes the Diffie-Hellman exchange uses for an outgoing cipher and KEX hash.
struct SshDhSizes {
    uint32_t numBits = 0;
    uint32_t pbits = 0;
};
SshDhSizes sshComputeDhSizes(SshCipherCode outgoingCipher, SshKexHash kexHash);
