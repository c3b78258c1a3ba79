// The TLS 1.3 key schedule and record protection against the published example handshakes
// (the final draft of RFC 8448): every extract, expand-label, traffic key and Finished step of
// every chapter is recomputed; the simple 1-RTT and HelloRetryRequest handshakes are replayed
// from their messages and shared secret alone; every record is sealed and opened with the
// record layer and compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "crypto/hash/HashRegistry.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "support/TestSupport.h"
#include "tls/TlsConstants.h"
#include "tls/TlsKeySchedule13.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

using Bytes = std::vector<unsigned char>;
using namespace tls;

namespace {

std::string hex(const Bytes &b) { return testsupport::toHex(b.data(), b.size()); }
std::string hex(const unsigned char *p, size_t n) { return testsupport::toHex(p, n); }

struct Step {
    std::string role, title;
    std::vector<std::pair<std::string, Bytes>> fields;

    const Bytes *field(const std::string &name) const
    {
        for (const auto &f : fields)
            if (f.first == name)
                return &f.second;
        return nullptr;
    }
    bool has(const std::string &name) const { return field(name) != nullptr; }
    const Bytes &at(const std::string &name) const
    {
        static const Bytes none;
        const Bytes *f = field(name);
        EXPECT_TRUE(f) << title << ": no field " << name;
        return f ? *f : none;
    }
    bool startsWith(const char *s) const { return title.rfind(s, 0) == 0; }
    // The text between the first pair of double quotes of the title.
    std::string quoted() const
    {
        const size_t a = title.find('"'), b = title.find('"', a + 1);
        return a == std::string::npos || b == std::string::npos ? "" : title.substr(a + 1, b - a - 1);
    }
};

struct Chapter {
    std::string title;
    std::vector<Step> steps;
};

std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r\f"), b = s.find_last_not_of(" \t\r\f");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

void appendHex(const std::string &text, Bytes &out)
{
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        if (byte.size() == 2 && isxdigit((unsigned char)byte[0]) && isxdigit((unsigned char)byte[1]))
            out.push_back((unsigned char)std::stoi(byte, nullptr, 16));
}

// Chapters ("3.  Simple 1-RTT Handshake"), steps ("   {client}  derive ...:", the title may
// run over two lines) and fields ("      name (N octets):  hex", continued on deeper-indented
// lines until N bytes). The page breaks between are dropped.
std::vector<Chapter> parseTraces(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<Chapter> chapters;
    std::string line;
    Step *step = nullptr;
    bool titleOpen = false;
    Bytes *field = nullptr;
    size_t want = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find('\f') != std::string::npos || line.rfind("Thomson ", 0) == 0 ||
            line.rfind("Internet-Draft ", 0) == 0 || trim(line).empty())
            continue;
        if (isdigit((unsigned char)line[0]) && line.find(".  ") != std::string::npos) {
            chapters.push_back({trim(line), {}});
            step = nullptr, field = nullptr, titleOpen = false;
            continue;
        }
        if (chapters.empty())
            continue;
        if (line.rfind("   {", 0) == 0) {
            const size_t close = line.find('}');
            chapters.back().steps.push_back({line.substr(4, close - 4), trim(line.substr(close + 1)), {}});
            step = &chapters.back().steps.back();
            field = nullptr;
            titleOpen = step->title.back() != ':';
            continue;
        }
        if (!step)
            continue;
        if (titleOpen && line.find(":  ") == std::string::npos) {
            step->title += " " + trim(line);
            titleOpen = step->title.back() != ':';
            continue;
        }
        titleOpen = false;
        if (field && want > field->size() && line.rfind("         ", 0) == 0) {
            appendHex(line, *field);
            continue;
        }
        const size_t colon = line.find(":  ");
        if (line.rfind("      ", 0) != 0 || colon == std::string::npos) {
            field = nullptr;
            continue;
        }
        std::string name = trim(line.substr(0, colon));
        want = 0;
        const size_t paren = name.find(" (");
        if (paren != std::string::npos) {
            want = std::stoul(name.substr(paren + 2));
            name = name.substr(0, paren);
        }
        step->fields.push_back({name, {}});
        field = &step->fields.back().second;
        if (want)
            appendHex(line.substr(colon + 3), *field);
        else
            field = nullptr;  // "0 (all zero octets)", "(empty)": no bytes
    }
    return chapters;
}

const std::vector<Chapter> &traces()
{
    static const std::vector<Chapter> chapters =
        parseTraces(testsupport::testdataDir() / "tls13-traces" / "tls13-example-traces.txt");
    return chapters;
}

bool haveTraces()
{
    return std::filesystem::exists(testsupport::testdataDir() / "tls13-traces" / "tls13-example-traces.txt");
}

#define REQUIRE_TRACES()                                                                                              \
    if (!haveTraces())                                                                                                \
    GTEST_SKIP() << "TLS 1.3 traces not found under " << testsupport::testdataDir() << "/tls13-traces"

const Chapter *chapter(const char *prefix)
{
    for (const Chapter &c : traces())
        if (c.title.find(prefix) != std::string::npos)
            return &c;
    return nullptr;
}

int hashOf(size_t len) { return len == 48 ? kHashSha384 : kHashSha256; }

// Keys a set for TLS_AES_128_GCM_SHA256 (the suite of every chapter) from a traffic key step.
std::unique_ptr<TlsSecurityParams> keyedSet(const Step &s, bool incoming)
{
    std::unique_ptr<TlsSecurityParams> p(TlsSecurityParams::createNew());
    const Bytes &key = s.at("key expanded"), &iv = s.at("iv expanded");
    LogNull log;
    EXPECT_TRUE(p->setKeys(*findTlsSuiteById(0x1301), incoming, key.data(), (uint32_t)key.size(), nullptr, 0,
                           iv.data(), (uint32_t)iv.size(), log));
    return p;
}

uint8_t recordType(const Step &s)
{
    if (s.title.find("application_data") != std::string::npos)
        return kContentApplicationData;
    if (s.title.find("alert") != std::string::npos)
        return kContentAlert;
    if (s.title.find("change_cipher_spec") != std::string::npos)
        return kContentChangeCipherSpec;
    return kContentHandshake;
}

}  // namespace

TEST(Tls13Trace, ParsesEveryChapter)
{
    REQUIRE_TRACES();
    for (const char *name : {"Simple 1-RTT", "Resumed 0-RTT", "HelloRetryRequest", "Client Authentication",
                             "Compatibility Mode"}) {
        const Chapter *c = chapter(name);
        ASSERT_TRUE(c) << name;
        EXPECT_GT(c->steps.size(), 20u) << name;
    }
    const Chapter *simple = chapter("Simple 1-RTT");
    const Step *first = nullptr;
    for (const Step &s : simple->steps)
        if (s.startsWith("construct a ClientHello")) {
            first = &s;
            break;
        }
    ASSERT_TRUE(first);
    EXPECT_EQ(196u, first->at("ClientHello").size());
}

// Every extract, expand-label, traffic-key and finished-key step of every chapter.
TEST(Tls13Trace, EveryHkdfStep)
{
    REQUIRE_TRACES();
    std::map<std::string, int> seen;
    for (const Chapter &c : traces()) {
        for (const Step &s : c.steps) {
            SCOPED_TRACE(c.title + " / {" + s.role + "} " + s.title);
            if (s.startsWith("extract secret") && s.has("secret")) {
                const Bytes &secret = s.at("secret");
                const Bytes *salt = s.field("salt"), &ikm = s.at("IKM");
                Bytes got(secret.size());
                ASSERT_TRUE(tls13HkdfExtract(hashOf(secret.size()), salt ? salt->data() : nullptr,
                                             salt ? (uint32_t)salt->size() : 0, ikm.data(), (uint32_t)ikm.size(),
                                             got.data()));
                EXPECT_EQ(hex(secret), hex(got));
                seen["extract"]++;
            } else if ((s.startsWith("derive secret") || s.startsWith("calculate finished") ||
                        s.startsWith("generate resumption secret")) &&
                       s.has("expanded")) {
                const Bytes &prk = s.at("PRK"), &expanded = s.at("expanded");
                const Bytes *hash = s.field("hash");
                std::string label = s.quoted();
                ASSERT_EQ(0u, label.rfind("tls13 ", 0));
                label = label.substr(6);
                Bytes got(expanded.size());
                ASSERT_TRUE(tls13ExpandLabel(hashOf(prk.size()), prk.data(), (uint32_t)prk.size(), label.c_str(),
                                             hash ? hash->data() : nullptr, hash ? (uint32_t)hash->size() : 0,
                                             got.data(), (uint32_t)got.size()));
                EXPECT_EQ(hex(expanded), hex(got));
                seen["expand"]++;
            } else if (s.title.find("traffic keys") != std::string::npos && s.has("key expanded")) {
                const Bytes &prk = s.at("PRK"), &key = s.at("key expanded"), &iv = s.at("iv expanded");
                Bytes gotKey(key.size()), gotIv(kTls13IvLength);
                ASSERT_TRUE(tls13TrafficKeys(hashOf(prk.size()), prk.data(), (uint32_t)prk.size(),
                                             (uint32_t)key.size(), gotKey.data(), gotIv.data()));
                EXPECT_EQ(hex(key), hex(gotKey));
                EXPECT_EQ(hex(iv), hex(gotIv));
                seen["keys"]++;
            }
        }
    }
    EXPECT_GE(seen["extract"], 15);  // early, handshake and master of each chapter
    EXPECT_GT(seen["expand"], 50);
    EXPECT_GT(seen["keys"], 15);
}

// The simple and HelloRetryRequest handshakes from their messages and shared secret alone,
// through the schedule the engine runs: every secret, traffic key, IV and Finished value.
TEST(Tls13Trace, ReplayHandshakes)
{
    REQUIRE_TRACES();
    for (const char *name : {"Simple 1-RTT", "HelloRetryRequest"}) {
        SCOPED_TRACE(name);
        const Chapter *c = chapter(name);
        ASSERT_TRUE(c);
        // Values the trace states, by their step.
        std::map<std::string, Bytes> want;
        Bytes shared;
        DataBuffer transcript;
        uint32_t serverHellos = 0, hrrClientHelloLen = 0;
        Tls13Secrets sec;
        std::map<std::string, Bytes> got;
        int hash = kHashSha256;
        bool handshakeDone = false, applicationDone = false;
        // The (EC)DHE shared secret: the input of the handshake secret.
        for (const Step &s : c->steps)
            if (s.startsWith("extract secret \"handshake\"") && s.has("IKM"))
                shared = s.at("IKM");
        for (const Step &s : c->steps) {
            if (s.role != "server" && s.role != "client")
                continue;
            const std::string key = s.role + " " + s.title;
            for (const auto &f : s.fields)
                want[key + " / " + f.first] = f.second;
            if (!s.startsWith("construct a "))
                continue;
            const std::string msg = s.title.substr(12, s.title.find(' ', 12) - 12);
            const Bytes &body = s.at(msg);
            if (msg == "ServerHello" && ++serverHellos == 1 && std::string(name) == "HelloRetryRequest") {
                // The first ServerHello here is the HelloRetryRequest.
                hrrClientHelloLen = transcript.getSize();
                transcript.append(body.data(), (uint32_t)body.size());
                ASSERT_TRUE(tls13HrrTranscript(hash, transcript, hrrClientHelloLen));
                EXPECT_EQ(kHsMessageHash, transcript.getData()[0]);
                EXPECT_EQ(4u + 32u + body.size(), transcript.getSize());
                continue;
            }
            if (msg == "Finished" && s.role == "server") {
                // The server's Finished over the transcript before it.
                Bytes fk(32), vd(32);
                ASSERT_TRUE(tls13FinishedKey(hash, sec.serverHandshakeTraffic, 32, fk.data()));
                ASSERT_TRUE(tls13FinishedVerifyData(hash, fk.data(), transcript.getData(), transcript.getSize(),
                                                    vd.data()));
                EXPECT_EQ(hex(Bytes(body.begin() + 4, body.end())), hex(vd));
            }
            if (msg == "Finished" && s.role == "client") {
                Bytes fk(32), vd(32);
                ASSERT_TRUE(tls13FinishedKey(hash, sec.clientHandshakeTraffic, 32, fk.data()));
                ASSERT_TRUE(tls13FinishedVerifyData(hash, fk.data(), transcript.getData(), transcript.getSize(),
                                                    vd.data()));
                EXPECT_EQ(hex(Bytes(body.begin() + 4, body.end())), hex(vd));
            }
            transcript.append(body.data(), (uint32_t)body.size());
            if (msg == "ServerHello") {
                ASSERT_FALSE(shared.empty());
                ASSERT_TRUE(sec.deriveHandshake(hash, shared.data(), (uint32_t)shared.size(), transcript.getData(),
                                                transcript.getSize()));
                handshakeDone = true;
            }
            if (msg == "Finished" && s.role == "server") {
                ASSERT_TRUE(sec.deriveApplication(transcript.getData(), transcript.getSize()));
                applicationDone = true;
            }
        }
        ASSERT_TRUE(handshakeDone && applicationDone);
        auto expect = [&](const std::string &stepField, const unsigned char *p) {
            ASSERT_TRUE(want.count(stepField)) << stepField;
            const Bytes &w = want[stepField];
            EXPECT_EQ(hex(w), hex(p, w.size())) << stepField;
        };
        expect("server extract secret \"early\": / secret", sec.early);
        expect("server extract secret \"handshake\": / secret", sec.handshake);
        expect("server derive secret \"tls13 c hs traffic\": / expanded", sec.clientHandshakeTraffic);
        expect("server derive secret \"tls13 s hs traffic\": / expanded", sec.serverHandshakeTraffic);
        expect("server extract secret \"master\": / secret", sec.master);
        expect("server derive secret \"tls13 c ap traffic\": / expanded", sec.clientApplicationTraffic);
        expect("server derive secret \"tls13 s ap traffic\": / expanded", sec.serverApplicationTraffic);
        // Keys and IVs from the secrets.
        const struct {
            const char *step;
            const unsigned char *secret;
        } keys[] = {{"server derive write traffic keys for handshake data:", sec.serverHandshakeTraffic},
                    {"server derive write traffic keys for application data:", sec.serverApplicationTraffic},
                    {"client derive write traffic keys for application data:", sec.clientApplicationTraffic},
                    {"server derive read traffic keys for handshake data:", sec.clientHandshakeTraffic}};
        for (const auto &k : keys) {
            unsigned char key[16], iv[12];
            ASSERT_TRUE(tls13TrafficKeys(hash, k.secret, 32, 16, key, iv));
            expect(std::string(k.step) + " / key expanded", key);
            expect(std::string(k.step) + " / iv expanded", iv);
        }
    }
}

// Every record of every chapter, sealed to the trace's bytes and opened back. A record's keys
// are those of its sender: from the sender's "write" steps and the receiver's "read" steps
// (whichever states the bytes), each set counting its own sequence numbers from 0.
TEST(Tls13Trace, EveryRecordSealsAndOpens)
{
    REQUIRE_TRACES();
    struct KeySet {
        const Step *step;
        Bytes seq = Bytes(8, 0);
    };
    int sealed = 0, clear = 0;
    for (const Chapter &c : traces()) {
        std::map<std::string, std::vector<KeySet>> keys;  // by the role that writes with them
        for (const Step &s : c.steps) {
            SCOPED_TRACE(c.title + " / {" + s.role + "} " + s.title);
            const bool write = s.title.find("derive write traffic keys") != std::string::npos;
            const bool read = s.title.find("derive read traffic keys") != std::string::npos;
            if ((write || read) && s.has("key expanded")) {
                const std::string writer = write ? s.role : (s.role == "client" ? "server" : "client");
                keys[writer].insert(keys[writer].begin(), KeySet{&s});
                continue;
            }
            if (!s.startsWith("send ") || !s.has("complete record"))
                continue;
            const Bytes &payload = s.at("payload"), &record = s.at("complete record");
            const uint8_t type = recordType(s);
            LogNull log;
            if (record[0] != kContentApplicationData || type == kContentChangeCipherSpec) {
                // In the clear: the header says the version, the body is the payload.
                std::unique_ptr<TlsSecurityParams> plain(TlsSecurityParams::createNew());
                ASSERT_EQ(TlsRecordStatus::Ok,
                          plain->sealRecord(type, record[1], record[2], payload.data(), (uint32_t)payload.size(), log));
                EXPECT_EQ(hex(record), hex(plain->m_outputRecord.getData(), plain->m_outputRecord.getSize()));
                clear++;
                continue;
            }
            // The newest key set whose next record is this one.
            bool matched = false;
            for (KeySet &k : keys[s.role]) {
                auto w = keyedSet(*k.step, false);
                std::memcpy(w->m_sequence, k.seq.data(), 8);
                ASSERT_EQ(TlsRecordStatus::Ok, w->sealRecord(type, 3, 4, payload.data(), (uint32_t)payload.size(), log));
                if (hex(record) != hex(w->m_outputRecord.getData(), w->m_outputRecord.getSize()))
                    continue;
                auto r = keyedSet(*k.step, true);
                std::memcpy(r->m_sequence, k.seq.data(), 8);
                TlsRawRecord rec;
                std::memcpy(rec.header, record.data(), 5);
                rec.contentType = record[0];
                rec.major = record[1];
                rec.minor = record[2];
                rec.body.append(record.data() + 5, (uint32_t)record.size() - 5);
                ASSERT_EQ(TlsRecordStatus::Ok, r->openRecord(rec, kMinorTls13, log));
                EXPECT_EQ(type, rec.contentType);
                EXPECT_EQ(4u, rec.minor);
                EXPECT_EQ(hex(payload), hex(rec.body.getData(), rec.body.getSize()));
                // A tampered copy is refused.
                TlsRawRecord bad;
                std::memcpy(bad.header, record.data(), 5);
                bad.contentType = record[0], bad.major = record[1], bad.minor = record[2];
                bad.body.append(record.data() + 5, (uint32_t)record.size() - 5);
                bad.body.getData()[bad.body.getSize() / 2] ^= 1;
                auto r2 = keyedSet(*k.step, true);
                std::memcpy(r2->m_sequence, k.seq.data(), 8);
                EXPECT_EQ(TlsRecordStatus::GcmAuthFailed, r2->openRecord(bad, kMinorTls13, log));
                k.seq.assign(w->m_sequence, w->m_sequence + 8);
                matched = true;
                break;
            }
            EXPECT_TRUE(matched) << "no key set of the " << s.role << " seals this record";
            sealed += matched;
        }
    }
    EXPECT_GT(sealed, 20);
    EXPECT_GT(clear, 8);
}
