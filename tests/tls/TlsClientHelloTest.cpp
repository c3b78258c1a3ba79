// The client's ClientHello: the suite lists under AllowedCiphers and the option words, the
// extension block in its fixed order, padding to 512 bytes, and python reading every field.
#include <gtest/gtest.h>

#include <ctime>

#include "foundation/ByteCursor.h"
#include "net/_clsTcp.h"
#include "net/SocketParams.h"
#include "support/PythonPeer.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsTestUtil.h"

using namespace tlstest;

namespace {

// "tlsProtocol" codes.
constexpr uint32_t kTls11OrLower = 111, kTls12OrLower = 112, kTls12OrHigher = 333;

struct Hello {
    TlsProtocol e;
    _clsTls settings;
    SocketParams params{nullptr};
    _ovLogger log;

    // By default "TLS 1.2 or lower": these hellos offer TLS 1.2 and older.
    explicit Hello(const char *options = "", const char *allowed = "", uint32_t protocol = kTls12OrLower)
    {
        log.m_options.setString(options);
        settings.m_allowedCiphers.setFromUtf8(allowed);
        e.setProtocolLimits(protocol, log);
    }
    // The suite ids of a first (or second) hello.
    std::vector<uint32_t> suites(bool afterHrr = false)
    {
        EXPECT_TRUE(e.initClientHello(afterHrr, settings, params, log));
        std::vector<uint32_t> ids;
        ByteCursor c(e.clientHello()->m_cipherSuites.getData(), e.clientHello()->m_cipherSuites.getSize());
        uint16_t id = 0;
        while (c.u16be(id))
            ids.push_back(id);
        return ids;
    }
    Bytes build(const char *sni = "example.com", bool renegotiate = false, const Bytes &verify = {})
    {
        EXPECT_TRUE(e.initClientHello(false, settings, params, log));
        DataBuffer saved, out;
        saved.append(verify.data(), static_cast<uint32_t>(verify.size()));
        EXPECT_TRUE(e.buildClientHelloMessage(false, renegotiate, saved, orvane::StringBuffer(sni), e.ecdheAllowed(),
                                              false, out, log))
            << testsupport::logText(log);
        return bytesOf(out);
    }
};

struct Ext {
    uint16_t type;
    Bytes data;
};

// Reads the extension block of a built ClientHello message (its own walk, not the parser's).
std::vector<Ext> extensionsOf(const Bytes &msg)
{
    ByteCursor c(msg.data(), msg.size());
    uint8_t type = 0;
    ByteCursor body, sid, suites, comp, block;
    std::span<const unsigned char> fixed;
    EXPECT_TRUE(c.u8(type) && c.prefixed24(body) && c.empty());
    EXPECT_TRUE(body.bytes(34, fixed) && body.prefixed8(sid) && body.prefixed16(suites) && body.prefixed8(comp) &&
                body.prefixed16(block) && body.empty());
    std::vector<Ext> out;
    while (!block.empty()) {
        uint16_t t = 0;
        ByteCursor d;
        if (!block.u16be(t) || !block.prefixed16(d))
            break;
        out.push_back({t, Bytes(d.data(), d.data() + d.remaining())});
    }
    return out;
}

std::vector<uint16_t> typesOf(const std::vector<Ext> &exts)
{
    std::vector<uint16_t> t;
    for (const Ext &e : exts)
        t.push_back(e.type);
    return t;
}

const Ext *find(const std::vector<Ext> &exts, uint16_t type)
{
    for (const Ext &e : exts)
        if (e.type == type)
            return &e;
    return nullptr;
}

// Table order without the DES, 3DES and RC4 rows, and 0xc02b once.
const std::vector<uint32_t> kDefaultList = {
    0x1301, 0x1303, 0x1302, 0xc02b, 0xcca8, 0xcca9, 0xccaa, 0xc013, 0x0033, 0x002f, 0xc014, 0x0039, 0x0035,
    0xc027, 0x0067, 0x003c, 0x006b, 0x003d, 0xc028, 0xc02f, 0x009e, 0x009c, 0xc030, 0x009f, 0x009d,
    0xc009, 0xc023, 0xc00a, 0xc024, 0xc02c,
};

std::vector<uint32_t> without(std::vector<uint32_t> list, std::initializer_list<uint32_t> drop)
{
    std::erase_if(list, [&](uint32_t id) { return std::find(drop.begin(), drop.end(), id) != drop.end(); });
    return list;
}

}  // namespace

TEST(TlsClientHello, DefaultAndBestPracticesLists)
{
    EXPECT_EQ(Hello().suites(), kDefaultList);
    for (const char *word : {"all", "ALL", "  "}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(Hello("", word).suites(), kDefaultList);
    }

    Hello best("", " Best-Practices ");
    best.settings.m_minAcceptableRsaSize = 512;
    EXPECT_EQ(best.suites(), kDefaultList);
    EXPECT_EQ(best.settings.m_minAcceptableRsaSize, 1024u);
    EXPECT_EQ(best.settings.m_secureRenegotiation, 1);
    // The setting is trimmed in place.
    EXPECT_STREQ(best.settings.m_allowedCiphers.getUtf8(), "Best-Practices");
}

TEST(TlsClientHello, SwitchesAndVersionLimitTheDefaultList)
{
    const std::vector<uint32_t> gcm = {0x1301, 0x1302, 0xc02b, 0xc02f, 0x009e, 0x009c,
                                       0xc030, 0x009f, 0x009d, 0xc02c};
    std::vector<uint32_t> noGcm = kDefaultList;
    std::erase_if(noGcm, [&](uint32_t id) { return std::find(gcm.begin(), gcm.end(), id) != gcm.end(); });
    struct Case {
        const char *name;
        const char *options;
        uint32_t protocol;
        std::vector<uint32_t> want;
    } cases[] = {
        {"TLS_NO_GCM", "TLS_NO_GCM", kTls12OrLower, noGcm},
        {"TLS 1.1 or lower drops GCM, keeps ChaCha20", "", kTls11OrLower, noGcm},
        {"TLS_NO_DHE", "x,TLS_NO_DHE", kTls12OrLower,
         without(kDefaultList, {0xccaa, 0x0033, 0x0039, 0x0067, 0x006b, 0x009e, 0x009f})},
        {"TLS_NO_ECDHE", "TLS_NO_ECDHE", kTls12OrLower,
         without(kDefaultList, {0xc02b, 0xcca8, 0xcca9, 0xc013, 0xc014, 0xc027, 0xc028, 0xc02f, 0xc030, 0xc009,
                                0xc023, 0xc00a, 0xc024, 0xc02c})},
        {"the words are case-sensitive", "tls_no_gcm,tls_no_dhe", kTls12OrLower, kDefaultList},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Hello h(c.options, "", c.protocol);
        EXPECT_EQ(h.suites(), c.want);
    }

    // A switch stays cleared for the engine's later hellos, whatever the options then say.
    Hello h("TLS_NO_ECDHE");
    h.suites();
    h.log.m_options.setString("");
    EXPECT_EQ(h.suites(), cases[3].want);
    const std::vector<Ext> exts = extensionsOf(h.build());
    EXPECT_EQ(find(exts, tls::kExtSupportedGroups), nullptr);
    EXPECT_EQ(find(exts, tls::kExtEcPointFormats), nullptr);
}

TEST(TlsClientHello, AfterHelloRetryRequestOnlyAeadSuites)
{
    EXPECT_EQ(Hello().suites(true), (std::vector<uint32_t>{0x1301, 0x1303, 0x1302, 0xc02b, 0xcca8, 0xcca9, 0xccaa,
                                                           0xc02f, 0x009e, 0x009c, 0xc030, 0x009f, 0x009d,
                                                           0xc02c}));
    // RC4 and 3DES words are ignored after a HelloRetryRequest; AES words still apply.
    EXPECT_EQ(Hello("", "rc4,3des").suites(true), std::vector<uint32_t>{});
    EXPECT_EQ(Hello("", "rc4,3des").suites(false), (std::vector<uint32_t>{0xc011, 0x0005, 0x0004, 0xc012, 0x0016,
                                                                          0x000a}));
}

TEST(TlsClientHello, ExplicitLists)
{
    const std::vector<uint32_t> aes128 = {0x1301, 0xc02b, 0xc013, 0x0033, 0x002f, 0xc027, 0x0067, 0x003c,
                                          0xc02f, 0x009e, 0x009c, 0xc009, 0xc023};
    const std::vector<uint32_t> aes256 = {0x1302, 0xc014, 0x0039, 0x0035, 0x006b, 0x003d, 0xc028, 0xc030,
                                          0x009f, 0x009d, 0xc00a, 0xc024, 0xc02c};
    std::vector<uint32_t> aes = aes256;
    aes.insert(aes.end(), aes128.begin(), aes128.end());
    struct Case {
        const char *name;
        const char *allowed;
        const char *options;
        std::vector<uint32_t> want;
        uint32_t minRsa;
        unsigned char secureReneg;
    } cases[] = {
        {"aes128 and rsa2048, lower case", "aes128, rsa2048", "", aes128, 2048, 0},
        {"AES: 256 first, then 128", "AES", "", aes, 1024, 0},
        {"repeats are offered once", "AES128-CBC,aes128,TLS_RSA_WITH_AES_128_CBC_SHA", "", aes128, 1024, 0},
        {"suite names in order", "tls_rsa_with_aes_256_cbc_sha, TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "",
         {0x0035, 0xcca8}, 1024, 0},
        {"GCM keyword", "gcm", "", {0x1301, 0x1302, 0xc02b, 0xc02f, 0x009e, 0x009c, 0xc030, 0x009f, 0x009d, 0xc02c},
         1024, 0},
        {"GCM keyword under TLS_NO_GCM", "GCM", "TLS_NO_GCM", {}, 1024, 0},
        {"AES under TLS_NO_DHE and TLS_NO_ECDHE", "aes128", "TLS_NO_DHE TLS_NO_ECDHE",
         {0x1301, 0x002f, 0x003c, 0x009c}, 1024, 0},
        {"RSA1024 then RSA2048", "RSA1024,RSA2048", "", {}, 1024, 0},
        {"RSA2048 then RSA1024", "RSA2048,RSA1024", "", {}, 1024, 0},
        {"RSA1024 then RSA512", "RSA1024,RSA512", "", {}, 512, 0},
        {"SECURE-RENEGOTIATION", "secure-renegotiation,3des-cbc", "", {0xc012, 0x0016, 0x000a}, 1024, 1},
        {"only unknown words", "blowfish, , tls_bogus", "", {}, 1024, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Hello h(c.options, c.allowed);
        EXPECT_EQ(h.suites(), c.want);
        EXPECT_EQ(h.settings.m_minAcceptableRsaSize, c.minRsa);
        EXPECT_EQ(h.settings.m_secureRenegotiation, c.secureReneg);
    }
    Hello h("", "blowfish");
    h.suites();
    EXPECT_TRUE(has(h.log, "unrecognizedAllowedCipher"));
    // The list is upper-cased in place.
    EXPECT_STREQ(h.settings.m_allowedCiphers.getUtf8(), "BLOWFISH");
}

TEST(TlsClientHello, ExtensionsInOrderAndPadding)
{
    Hello h;
    const Bytes msg = h.build();
    ASSERT_EQ(msg.size(), 512u);
    EXPECT_EQ(Bytes(msg.begin(), msg.begin() + 4), hx("010001fc"));
    const std::vector<Ext> exts = extensionsOf(msg);
    EXPECT_EQ(typesOf(exts), (std::vector<uint16_t>{13, 10, 0, 23, 0xff01, 11, 5, 28, 21}));
    // No MD5 scheme (0x0101) among them.
    EXPECT_EQ(find(exts, 13)->data, cat({u16(22), hx("0401050106010804080508060201040305030603 0203")}));
    EXPECT_EQ(find(exts, 10)->data, hx("0008001d001700180019"));
    EXPECT_EQ(find(exts, 0)->data, cat({u16(14), u8(0), v16(Bytes{'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'c', 'o',
                                                                   'm'})}));
    EXPECT_EQ(find(exts, 0xff01)->data, hx("00"));
    EXPECT_EQ(find(exts, 11)->data, hx("0100"));
    EXPECT_EQ(find(exts, 5)->data, hx("0100000000"));
    EXPECT_EQ(find(exts, 28)->data, hx("4001"));
    EXPECT_EQ(find(exts, 21)->data, Bytes(find(exts, 21)->data.size(), 0));

    // A name one byte longer than the room leaves the body unpadded at 505 bytes.
    const size_t room = find(exts, 21)->data.size();
    const std::string longName(11 + room + 1, 'a');
    Hello l;
    const Bytes big = l.build(longName.c_str());
    EXPECT_EQ(big.size(), 4u + 505u);
    EXPECT_EQ(find(extensionsOf(big), tls::kExtPadding), nullptr);
    // A name that makes the sum exactly 504 gets an empty padding extension.
    const std::string exact(11 + room, 'b');
    Hello x;
    const Bytes fit = x.build(exact.c_str());
    EXPECT_EQ(fit.size(), 512u);
    ASSERT_NE(find(extensionsOf(fit), tls::kExtPadding), nullptr);
    EXPECT_EQ(find(extensionsOf(fit), tls::kExtPadding)->data.size(), 0u);
}

TEST(TlsClientHello, OptionWordsChangeExactlyTheirPart)
{
    Hello base;
    const std::vector<Ext> plain = extensionsOf(base.build());
    struct Case {
        const char *name;
        const char *options;
        const char *sni;
        std::vector<uint16_t> added, removed;
    } cases[] = {
        {"NO_TLS_SNI", "no_tls_sni", "example.com", {}, {0}},
        {"no server name", "", "", {}, {0}},
        {"TlsSessionTicket", "TLSSESSIONTICKET", "example.com", {35}, {}},
        {"TLS13_StatusRequestExt changes nothing without TLS 1.3", "TLS13_StatusRequestExt", "example.com", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Hello h(c.options);
        const std::vector<Ext> got = extensionsOf(h.build(c.sni));
        std::vector<uint16_t> want;
        for (const Ext &e : plain)
            if (e.type != tls::kExtPadding && std::find(c.removed.begin(), c.removed.end(), e.type) == c.removed.end())
                want.push_back(e.type);
        for (uint16_t t : c.added)
            want.insert(std::find(want.begin(), want.end(), uint16_t{0xff01}), t);
        std::vector<uint16_t> types = typesOf(got);
        std::erase(types, uint16_t{tls::kExtPadding});
        EXPECT_EQ(types, want);
        for (const Ext &e : got)
            if (e.type != tls::kExtPadding && e.type != tls::kExtServerName && find(plain, e.type)) {
                EXPECT_EQ(e.data, find(plain, e.type)->data) << e.type;
            }
    }

    // MiddleBoxCompatibilityMode: a 32-byte session id from the random source, only from TLS 1.2.
    Hello mb("MiddleBoxCompatibilityMode");
    const Bytes m1 = mb.build();
    EXPECT_EQ(m1[4 + 34], 32);
    Hello mb2("MiddleBoxCompatibilityMode");
    const Bytes m1b = mb2.build();
    EXPECT_NE(Bytes(m1.begin() + 39, m1.begin() + 71), Bytes(m1b.begin() + 39, m1b.begin() + 71));
    Hello old("MiddleBoxCompatibilityMode", "", kTls11OrLower);
    const Bytes m2 = old.build();
    EXPECT_EQ(m2[4 + 34], 0);
    EXPECT_EQ(find(extensionsOf(m2), tls::kExtSignatureAlgorithms), nullptr);
    EXPECT_EQ(Bytes(m2.begin() + 4, m2.begin() + 6), hx("0302"));

    // A renegotiation carries the saved client verify data.
    Hello r;
    const Bytes reneg = r.build("example.com", true, fill(12, 0xab));
    EXPECT_EQ(find(extensionsOf(reneg), tls::kExtRenegotiationInfo)->data, v8(fill(12, 0xab)));

    // ALPN from the engine's settings copy.
    Hello a;
    ASSERT_TRUE(a.e.ensureTlsSettings());
    a.e.tlsSettings()->m_tlsSetting3.setFromUtf8("http/1.1");
    const std::vector<Ext> withAlpn = extensionsOf(a.build());
    ASSERT_NE(find(withAlpn, tls::kExtAlpn), nullptr);
    EXPECT_EQ(find(withAlpn, tls::kExtAlpn)->data, v16(v8(Bytes{'h', 't', 't', 'p', '/', '1', '.', '1'})));
    EXPECT_EQ(typesOf(withAlpn)[6], tls::kExtAlpn);  // after ec_point_formats, before status_request
}

TEST(TlsClientHello, RandomAndParseBack)
{
    Hello h;
    const Bytes msg = h.build();
    const Bytes random(msg.begin() + 6, msg.begin() + 38);
    EXPECT_EQ(random, bytesOf(h.e.clientHello()->m_random));
    // The first four bytes are the time in seconds.
    const uint32_t t = uint32_t(random[0]) << 24 | uint32_t(random[1]) << 16 | uint32_t(random[2]) << 8 | random[3];
    EXPECT_NEAR(static_cast<double>(t), static_cast<double>(std::time(nullptr)), 5.0);
    Hello h2;
    const Bytes other = h2.build();
    EXPECT_NE(Bytes(other.begin() + 10, other.begin() + 38), Bytes(random.begin() + 4, random.end()));

    // Our own server-side parser reads what the client wrote.
    TlsClientHello *back = TlsClientHello::createNew();
    _ovLogger log;
    ASSERT_EQ(back->parse(ByteCursor(msg.data() + 4, msg.size() - 4), log), TlsHsStatus::Ok);
    EXPECT_EQ(bytesOf(back->m_cipherSuites), bytesOf(h.e.clientHello()->m_cipherSuites));
    EXPECT_TRUE(back->m_hasRenegotiationInfo && back->m_statusRequest && back->m_hasSignatureAlgorithms);
    EXPECT_TRUE(back->m_supportsSecp256r1 && back->m_supportsSecp384r1 && back->m_supportsSecp521r1);
    back->decRefCount();
}

TEST(TlsClientHello, PythonReadsEveryField)
{
    if (!pypeer::available())
        GTEST_SKIP() << "python3 is not available";
    // Reads the message by the layout of the ClientHello, checks each extension's inner
    // lengths, and prints one line per field.
    const std::string script = R"PY(
import sys, struct
for line in sys.stdin:
    m = bytes.fromhex(line.strip())
    out = []
    assert m[0] == 1
    blen = int.from_bytes(m[1:4], 'big'); b = m[4:]
    assert blen == len(b)
    out.append('len=%d' % blen)
    out.append('version=%d.%d' % (b[0], b[1]))
    p = 34
    sid = b[p]; p += 1 + sid
    out.append('sid=%d' % sid)
    sl = int.from_bytes(b[p:p+2], 'big'); p += 2
    suites = [b[p+i:p+i+2].hex() for i in range(0, sl, 2)]; p += sl
    out.append('suites=%d,%s,%s' % (len(suites), suites[0], suites[-1]))
    cl = b[p]; out.append('comp=%s' % b[p+1:p+1+cl].hex()); p += 1 + cl
    el = int.from_bytes(b[p:p+2], 'big'); p += 2
    assert p + el == len(b)
    while p < len(b):
        t, l = struct.unpack('>HH', b[p:p+4]); d = b[p+4:p+4+l]; p += 4 + l
        if t == 13:
            n = int.from_bytes(d[:2], 'big'); assert n == len(d) - 2
            out.append('sigalgs=' + ' '.join(d[i:i+2].hex() for i in range(2, len(d), 2)))
        elif t == 10:
            n = int.from_bytes(d[:2], 'big'); assert n == len(d) - 2
            out.append('groups=' + ' '.join(str(int.from_bytes(d[i:i+2], 'big')) for i in range(2, len(d), 2)))
        elif t == 0:
            n = int.from_bytes(d[:2], 'big'); assert n == len(d) - 2 and d[2] == 0
            hl = int.from_bytes(d[3:5], 'big'); assert hl == len(d) - 5
            out.append('sni=' + d[5:].decode('ascii'))
        elif t == 23:
            assert l == 0; out.append('ems')
        elif t == 0xff01:
            assert d[0] == len(d) - 1; out.append('reneg=' + d[1:].hex())
        elif t == 11:
            assert d[0] == len(d) - 1; out.append('pointformats=' + d[1:].hex())
        elif t == 5:
            st, ri, ex = struct.unpack('>BHH', d); out.append('status=%d,%d,%d' % (st, ri, ex))
        elif t == 28:
            out.append('recordlimit=%d' % int.from_bytes(d, 'big'))
        elif t == 21:
            assert d == bytes(l); out.append('padding')
        else:
            out.append('ext%d' % t)
    print(';'.join(out))
)PY";
    Hello h;
    const Bytes msg = h.build("downloads.example.org");
    bool ok = false;
    const std::vector<std::string> lines = pypeer::runLines(script, testsupport::toHex(msg.data(), msg.size()) + "\n",
                                                            &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "len=508;version=3.3;sid=0;suites=30,1301,c02c;comp=00;"
                        "sigalgs=0401 0501 0601 0804 0805 0806 0201 0403 0503 0603 0203;"
                        "groups=29 23 24 25;sni=downloads.example.org;ems;reneg=;pointformats=00;"
                        "status=1,0,0;recordlimit=16385;padding");
}

TEST(TlsClientHello, Tls13HellosCarryTheirShares)
{
    auto build13 = [](Hello &h, bool afterHrr, Bytes &msg) {
        h.e.setProtocolLimits(kTls12OrHigher, h.log);
        DataBuffer out;
        const bool ok = h.e.initClientHello(afterHrr, h.settings, h.params, h.log) &&
                        h.e.buildClientHelloMessage(afterHrr, false, DataBuffer(), orvane::StringBuffer("example.com"),
                                                    h.e.ecdheAllowed(), true, out, h.log);
        msg = bytesOf(out);
        return ok;
    };
    auto shareOf = [](const Ext &ks) {
        ByteCursor c(ks.data.data(), ks.data.size()), list, key;
        uint16_t group = 0;
        EXPECT_TRUE(c.prefixed16(list) && c.empty() && list.u16be(group) && list.prefixed16(key) && list.empty());
        return std::make_pair(group, key.remaining());
    };

    Hello first("Tls13KeyShareSecp256r1");
    Bytes msg;
    ASSERT_TRUE(build13(first, false, msg)) << testsupport::logText(first.log);
    EXPECT_EQ(msg.size(), 512u);
    std::vector<Ext> exts = extensionsOf(msg);
    EXPECT_EQ(typesOf(exts), (std::vector<uint16_t>{43, 13, 51, 10, 0, 23, 0xff01, 11, 45, 28, 21}));
    EXPECT_EQ(find(exts, 43)->data, hx("080304030303020301"));
    EXPECT_EQ(shareOf(*find(exts, 51)), std::make_pair(uint16_t{23}, size_t{65}));
    EXPECT_EQ(find(exts, 45)->data, hx("0101"));
    // Without the option the one share is x25519; the hello stays 512 bytes.
    Hello plain;
    ASSERT_TRUE(build13(plain, false, msg)) << testsupport::logText(plain.log);
    EXPECT_EQ(msg.size(), 512u);
    EXPECT_EQ(shareOf(*find(extensionsOf(msg), 51)), std::make_pair(uint16_t{29}, size_t{32}));
    // status_request comes back with TLS 1.3 only by option.
    Hello withStatus("Tls13KeyShareSecp256r1,TLS13_StatusRequestExt");
    ASSERT_TRUE(build13(withStatus, false, msg));
    EXPECT_EQ(typesOf(extensionsOf(msg)), (std::vector<uint16_t>{43, 13, 51, 10, 0, 23, 0xff01, 11, 5, 45, 28, 21}));

    // After a HelloRetryRequest naming secp384r1: its share alone, TLS 1.3 alone, the short
    // signature list, and none of the first hello's one-time extensions.
    Hello second;
    ASSERT_FALSE(build13(second, true, msg));
    EXPECT_TRUE(has(second.log, "No previous ServerHello when trying to build 2nd TLS 1.3 ClientHello"));
    TlsServerHello *hrr = TlsServerHello::createNew();
    hrr->m_keyShareGroup = tls::kGroupSecp384r1;
    second.e.holdServerHello(hrr);
    ASSERT_TRUE(build13(second, true, msg)) << testsupport::logText(second.log);
    exts = extensionsOf(msg);
    EXPECT_EQ(typesOf(exts), (std::vector<uint16_t>{43, 13, 51, 10, 0, 45, 28, 21}));
    EXPECT_EQ(find(exts, 43)->data, hx("020304"));
    EXPECT_EQ(find(exts, 13)->data, cat({u16(18), hx("040105010601080408050806040305030603")}));
    EXPECT_EQ(shareOf(*find(exts, 51)), std::make_pair(uint16_t{24}, size_t{97}));
    // A retry naming any group but the NIST ones gets x25519.
    hrr->m_keyShareGroup = tls::kGroupX25519;
    ASSERT_TRUE(build13(second, true, msg)) << testsupport::logText(second.log);
    EXPECT_EQ(shareOf(*find(extensionsOf(msg), 51)), std::make_pair(uint16_t{29}, size_t{32}));
}
