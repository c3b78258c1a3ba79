// OCSP replies made by the openssl responder (good, revoked, unknown; by key hash and by name;
// with and without nextUpdate) and the non-successful statuses, read into JSON and compared
// with what `openssl ocsp -respin ... -text` prints; a SingleResponse without certStatus.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "Asn1TestUtil.h"
#include "doc/asn1/OcspReply.h"
#include "doc/json/ClsJsonObject.h"
#include "doc/xml/ClsXml.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovLogger.h"
#include "foundation/XString.h"
#include "pki/OcspVerify.h"
#include "pki/OrvaneX509.h"
#include "support/TestSupport.h"

using namespace asn1test;

namespace {

struct Json {
    ClsJsonObject *j = ClsJsonObject::createNew();
    LogNull log;
    ~Json() { j->decRefCount(); }
    std::string str(const char *path)
    {
        orvane::StringBuffer sb;
        j->stringOfPath(path, sb, log);
        return sb.getString();
    }
    int num(const char *path) { return j->intOf(path, log); }
    bool has(const char *path) { return j->hasMember(path, log); }
};

// "20261212181943Z" as openssl prints it: "Dec 12 18:19:43 2026 GMT".
std::string peerTime(const std::string &g)
{
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (g.size() < 14)
        return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %2d %s:%s:%s %s GMT", months[std::stoi(g.substr(4, 2)) - 1],
                  std::stoi(g.substr(6, 2)), g.substr(8, 2).c_str(), g.substr(10, 2).c_str(), g.substr(12, 2).c_str(),
                  g.substr(0, 4).c_str());
    return buf;
}

// "Key: value" lines of the peer's text form (the first of each key).
std::map<std::string, std::string> peerFields(const std::string &text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of(' '));
        out.emplace(key, line.substr(colon + 2));
    }
    return out;
}

}  // namespace

TEST(OcspReply, RepliesOfThePeerResponder)
{
    if (!testsupport::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not found";
    testsupport::TempDir dir;
    std::string d = dir.path().string();
    std::string script =
        "set -e; cd " + d +
        "\n"
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -subj /CN=ca "
        "-days 10 2>/dev/null\n"
        "for s in 1 2 3 4 5; do openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout l$s.key -subj "
        "/CN=leaf$s 2>/dev/null"
        " | openssl x509 -req -CA ca.pem -CAkey ca.key -set_serial $s -days 5 -out l$s.pem 2>/dev/null;"
        " openssl ocsp -issuer ca.pem -cert l$s.pem -reqout q$s.der -no_nonce >/dev/null; done\n"
        "printf "
        "'V\\t301231000000Z\\t\\t01\\tunknown\\t/"
        "CN=leaf1\\nR\\t301231000000Z\\t240131120000Z,keyCompromise\\t02\\tunknown\\t/CN=leaf2\\n"
        "R\\t301231000000Z\\t240131120000Z,unspecified\\t04\\tunknown\\t/CN=leaf4\\n"
        "R\\t301231000000Z\\t240131120000Z\\t05\\tunknown\\t/CN=leaf5\\n' > index.txt\n"
        "openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem -reqin q1.der -respout r1.der -ndays 1 "
        "-resp_key_id >/dev/null\n"
        "openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem -reqin q2.der -respout r2.der -ndays 1 "
        ">/dev/null\n"
        "openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem -reqin q3.der -respout r3.der "
        ">/dev/null\n"
        "for s in 4 5; do openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem -reqin q$s.der "
        "-respout r$s.der -ndays 1 >/dev/null; done\n";
    ASSERT_EQ(testsupport::runCommand(script).exitCode, 0);

    struct Case {
        const char *file;
        int status;
        const char *peerStatus;
        const char *idChoice;
        bool next;
        const char *reason;  // revocationReason: the CRLReason's name; empty without one
    };
    // Reason 0 (unspecified) is a reason, told apart from none at all.
    const Case cases[] = {
        {"r1.der", 0, "good", "KeyHash", true, ""},
        {"r2.der", 1, "revoked", "Name", true, "keyCompromise"},
        {"r3.der", 2, "unknown", "Name", false, ""},
        {"r4.der", 1, "revoked", "Name", true, "unspecified"},
        {"r5.der", 1, "revoked", "Name", true, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        auto bytes = testsupport::readFileBytes(dir.path() / c.file);
        DataBuffer reply;
        reply.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
        Json json;
        _ovLogger log;
        DataBuffer sig;
        ASSERT_EQ(parseOcspReply(reply, *json.j, nullptr, log, &sig), 0) << testsupport::logText(log);
        auto peer = peerFields(
            testsupport::runCommand("openssl ocsp -noverify -text -respin " + (dir.path() / c.file).string()).out);

        EXPECT_EQ(json.num("responseStatus"), 0);
        EXPECT_EQ(json.str("responseTypeOid"), "1.3.6.1.5.5.7.48.1.1");
        EXPECT_EQ(json.str("responseTypeName"), "ocspBasic");
        EXPECT_EQ(json.str("response.responderIdChoice"), c.idChoice);
        EXPECT_EQ(peerTime(json.str("response.dateTime")), peer["Produced At"]);
        EXPECT_EQ(json.j->sizeOfArray("response.cert", json.log), 1);
        EXPECT_EQ(json.num("response.cert[0].status"), c.status);
        EXPECT_EQ(peer["Cert Status"], c.peerStatus);
        EXPECT_EQ(json.str("response.cert[0].serialNumber"), peer["Serial Number"]);
        EXPECT_EQ(json.str("response.cert[0].hashOid"), "1.3.14.3.2.26");
        EXPECT_EQ(json.str("response.cert[0].hashAlg"), "SHA-1");  // the registry's display name
        DataBuffer nameHash;
        nameHash.appendEncoded(json.str("response.cert[0].issuerNameHash").c_str(), "base64");
        EXPECT_EQ(hex(nameHash), peer["Issuer Name Hash"]);
        DataBuffer keyHash;
        keyHash.appendEncoded(json.str("response.cert[0].issuerKeyHash").c_str(), "base64");
        EXPECT_EQ(hex(keyHash), peer["Issuer Key Hash"]);
        EXPECT_EQ(peerTime(json.str("response.cert[0].thisUpdate")), peer["This Update"]);
        if (c.next)
            EXPECT_EQ(peerTime(json.str("response.cert[0].nextUpdate")), peer["Next Update"]);
        else
            EXPECT_EQ(json.str("response.cert[0].nextUpdate"), "");
        if (c.status == 1) {
            EXPECT_EQ(peerTime(json.str("response.cert[0].revocationTime")), peer["Revocation Time"]);
            EXPECT_EQ(json.str("response.cert[0].revocationReason"), c.reason);
            const std::string peerReason = peer["Revocation Reason"];
            EXPECT_EQ(peerReason.substr(0, peerReason.find(' ')), c.reason);
        } else {
            EXPECT_FALSE(json.has("response.cert[0].revocationTime"));
        }
        if (c.idChoice == std::string("KeyHash")) {
            DataBuffer kh;
            kh.appendEncoded(json.str("response.responderKeyHash").c_str(), "base64");
            EXPECT_EQ(kh.getSize(), 20u);
            EXPECT_EQ(json.str("response.responderKeyHashHex"), hex(kh));
        }
        // The signature: an ECDSA SEQUENCE, as the peer prints it.
        EXPECT_EQ(sig.byteAt(0), 0x30);
        EXPECT_GT(sig.getSize(), 60u);

        // The responder's certificate is in the reply; asked for, its DER is handed out and
        // loads as a certificate, and the rest of the reply is read as before.
        DataBuffer certsDer;
        Json again;
        _ovLogger certLog;
        EXPECT_EQ(parseOcspReply(reply, *again.j, &certsDer, certLog, nullptr), 0);
        ExtPtrArrayRc certs;
        loadOcspReplyCertificates(certsDer, certs, certLog);
        std::string text = testsupport::logText(certLog);
        EXPECT_NE(text.find("numCerts"), std::string::npos) << text;
        ASSERT_EQ(certs.getSize(), 1);
        XString cn;
        EXPECT_TRUE(static_cast<OrvaneX509 *>(certs.elementAt(0))->getSubjectCN(cn, certLog));
        EXPECT_STREQ(cn.getUtf8(), "ca");
        EXPECT_EQ(again.num("response.cert[0].status"), c.status);
    }
}

TEST(OcspReply, StatusesAndUnreadableReplies)
{
    for (int status : {1, 2, 3, 5, 6}) {
        SCOPED_TRACE(status);
        Bytes der = {0x30, 0x03, 0x0A, 0x01, static_cast<unsigned char>(status)};
        DataBuffer reply;
        reply.append(der.data(), static_cast<uint32_t>(der.size()));
        Json json;
        LogNull log;
        EXPECT_EQ(parseOcspReply(reply, *json.j, nullptr, log, nullptr), status);
        orvane::StringBuffer text;
        json.j->emitSb(text, log);
        std::string t = text.getString();
        t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return ch == ' ' || ch == '\r' || ch == '\n'; }),
                t.end());
        EXPECT_EQ(t, "{\"responseStatus\":" + std::to_string(status) + "}");
    }
    if (testsupport::haveProgram("openssl")) {
        // The same reply built by the peer's generator.
        testsupport::TempDir dir;
        std::string conf = "asn1=SEQUENCE:r\n[r]\ns=ENUMERATED:6\n";
        testsupport::writeFileBytes(dir.path() / "c.cnf", conf.data(), conf.size());
        ASSERT_EQ(testsupport::runCommand("openssl asn1parse -genconf " + (dir.path() / "c.cnf").string() + " -out " +
                                          (dir.path() / "r.der").string() + " >/dev/null")
                      .exitCode,
                  0);
        auto b = testsupport::readFileBytes(dir.path() / "r.der");
        DataBuffer reply;
        reply.append(b.data(), static_cast<uint32_t>(b.size()));
        Json json;
        LogNull log;
        EXPECT_EQ(parseOcspReply(reply, *json.j, nullptr, log, nullptr), 6);
        EXPECT_EQ(testsupport::runCommand("openssl ocsp -respin " + (dir.path() / "r.der").string() +
                                          " -resp_text 2>/dev/null | head -1")
                      .out,
                  "Responder Error: unauthorized (6)\n");
    }
    const std::pair<const char *, const char *> bad[] = {
        {"", "Invalid OCSP reply (empty)"},
        {"FFFFFF", "Invalid OCSP reply (invalid ASN.1)"},
        {"30040A020001", "Invalid OCSPResponseStatus"},
        {"3003020100", "Failed to parse outer ASN.1"},
        {"30030A0100", "Failed to parse outer ASN.1"},
    };
    for (auto &[in, message] : bad) {
        SCOPED_TRACE(in);
        Bytes der = fromHex(in);
        DataBuffer reply;
        reply.append(der.data(), static_cast<uint32_t>(der.size()));
        Json json;
        _ovLogger log;
        EXPECT_EQ(parseOcspReply(reply, *json.j, nullptr, log, nullptr), -1);
        EXPECT_NE(testsupport::logText(log).find(message), std::string::npos) << testsupport::logText(log);
    }
}

TEST(OcspReply, SingleResponseWithoutCertStatusIsNotGood)
{
    // A ResponseData whose SingleResponse lacks certStatus but has nextUpdate ([0]): the first
    // context-specific child is then nextUpdate, whose tag 0 once read as "good".
    const std::string t = "<universal tag=\"24\" constructed=\"0\">MjAyNjAxMDEwMDAwMDBa</universal>";
    const std::string certId = "<sequence><sequence><oid>1.3.14.3.2.26</oid><null "
                               "/></sequence><octets>AQ==</octets><octets>Ag==</octets><int>05</int></sequence>";
    struct Case {
        std::string single;
        int status;
    };
    const Case cases[] = {
        {certId + t + "<contextSpecific tag=\"0\" constructed=\"1\">" + t + "</contextSpecific>", 2},
        {certId + "<contextSpecific tag=\"0\" constructed=\"0\" />" + t, 0},
        {certId + "<contextSpecific tag=\"7\" constructed=\"0\" />" + t, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.single);
        std::string doc =
            "<sequence><sequence><contextSpecific tag=\"1\" constructed=\"1\"><sequence /></contextSpecific>" + t +
            "<sequence><sequence>" + c.single + "</sequence></sequence></sequence></sequence>";
        ClsXml *xml = ClsXml::createNew();
        orvane::StringBuffer sb;
        sb.append(doc.c_str());
        LogNull log;
        ASSERT_TRUE(xml->loadXml(sb, true, log));
        Json json;
        parseOcspSingleResponses(*xml, *json.j, log);
        xml->decRefCount();
        EXPECT_EQ(json.num("response.cert[0].status"), c.status);
        EXPECT_EQ(json.str("response.cert[0].serialNumber"), "05");
        EXPECT_EQ(json.str("response.responderIdChoice"), "Name");
        EXPECT_EQ(json.str("response.dateTime"), "20260101000000Z");
    }
}
