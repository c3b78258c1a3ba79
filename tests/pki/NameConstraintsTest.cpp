// GeneralName reading at certificate load, compared with python's `cryptography` on
// certificates openssl signs with hand-made subjectAltName and nameConstraints values; and the
// matching rules of each checked name form on the edges where a loose match lets a name through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/_ovLogger.h"
#include "pki/GeneralName.h"
#include "pki/NameConstraints.h"
#include "pki/OrvaneX509.h"
#include "pki/X509Oids.h"
#include "support/PythonPeer.h"
#include "support/TestPki.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TestPki;
using Bytes = std::vector<unsigned char>;

// refused: the certificate does not load (a GeneralName of the wrong form); extBad: it loads and
// the name reader reports the value (DER that does not decode, or a subtree bound), so no path
// through it validates; ok: both read.
enum class Verdict { Ok, ExtBad, Refused };

struct Fixture {
    const char *name;
    const char *ext;  // the extension line, value as raw DER
    Verdict ours;
    const char *peerDiffers;  // why python's loader answers otherwise, when it does
};

const char *kReadsNetworks = "python reads an iPAddress of 8 or 32 bytes as a network wherever it stands";

// One per class of name the loader must refuse, and the well-formed neighbours of each.
const Fixture kFixtures[] = {
    {"san-ip4", "subjectAltName=DER:3006870401020304", Verdict::Ok, nullptr},
    {"san-ip16", "subjectAltName=DER:30128710fd000000000000000000000000000001", Verdict::Ok, nullptr},
    {"san-ip5", "subjectAltName=DER:3007870501020304 05", Verdict::Refused, nullptr},
    {"san-ip8", "subjectAltName=DER:300a87080a000000ff000000", Verdict::Refused, kReadsNetworks},
    {"san-dns-constructed", "subjectAltName=DER:3009a20716056578616d70", Verdict::Refused, nullptr},
    {"san-tag9", "subjectAltName=DER:30058903616263", Verdict::Refused, nullptr},
    {"san-othername-primitive", "subjectAltName=DER:30058003616263", Verdict::Refused, nullptr},
    {"san-dirname-primitive", "subjectAltName=DER:3011840f300d310b3009060355040a0c024142", Verdict::Refused, nullptr},
    {"san-dirname", "subjectAltName=DER:3011a40f300d310b3009060355040a0c024142", Verdict::Ok, nullptr},
    {"san-inner-truncated", "subjectAltName=DER:3003820561", Verdict::ExtBad, nullptr},
    {"san-empty", "subjectAltName=DER:3000", Verdict::ExtBad, "python takes an empty GeneralNames (SIZE (1..MAX))"},
    {"nc-ip8", "nameConstraints=critical,DER:300ea00c300a87080a000000ff000000", Verdict::Ok, nullptr},
    {"nc-ip32", "nameConstraints=critical,DER:3026a02430228720fd000000000000000000000000000000"
                "ffff0000000000000000000000000000", Verdict::Ok, nullptr},
    {"nc-ip4", "nameConstraints=critical,DER:300aa008300687040a000000", Verdict::Refused, nullptr},
    {"nc-ip16", "nameConstraints=critical,DER:3016a01430128710fd000000000000000000000000000000", Verdict::Refused,
     nullptr},
    {"nc-dns-constructed", "nameConstraints=critical,DER:3013a011300fa20d160b6578616d706c652e636f6d",
     Verdict::Refused, nullptr},
    {"nc-minimum", "nameConstraints=critical,DER:3014a0123010820b6578616d706c652e636f6d800101", Verdict::ExtBad,
     "python reads a subtree minimum the profile forbids"},
    {"nc-empty", "nameConstraints=critical,DER:3000", Verdict::ExtBad, nullptr},
    {"nc-dns", "nameConstraints=critical,DER:3011a00f300d820b6578616d706c652e636f6d", Verdict::Ok, nullptr},
};

Verdict ourVerdict(const std::vector<unsigned char> &der, std::string &why)
{
    OrvaneX509 *x = OrvaneX509::createNew();
    _ovLogger log;
    Verdict v = Verdict::Ok;
    const bool loaded = x->loadX509DerAlt(der.data(), static_cast<uint32_t>(der.size()), nullptr, log);
    if (!loaded) {
        v = Verdict::Refused;
        why = testsupport::logText(log);
    }
    for (size_t i = 0; loaded && i < x->extensions().size(); ++i) {
        const X509Extension &e = x->extensions()[i];
        std::vector<GeneralName> names;
        NameConstraints nc;
        GeneralNameStatus base = GeneralNameStatus::Ok;
        if ((x509oid::equals(e.oid, x509oid::kSubjectAltName) &&
             readGeneralNames(e.value, names) != GeneralNameStatus::Ok) ||
            (x509oid::equals(e.oid, x509oid::kNameConstraints) &&
             readNameConstraints(e.value, nc, base) != NameConstraintsStatus::Ok))
            v = Verdict::ExtBad;
    }
    x->decRefCount();
    return v;
}

class GeneralNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveProgram("openssl") || !pypeer::available())
            GTEST_SKIP() << "openssl or python3 missing";
    }
};

TEST_F(GeneralNames, LoadAndReadersAgainstPython)
{
    const auto dir = TestPki::sharedSet("pki-general-names-2", [](TestPki &p) {
        if (!p.selfSigned("ca", {"/CN=Names CA", TestPki::caExt()}))
            return false;
        for (const Fixture &f : kFixtures) {
            std::string ext = f.ext;
            ext.erase(std::remove(ext.begin(), ext.end(), ' '), ext.end());
            if (!p.issueOutsideIndex(f.name, "ca", {std::string("/CN=") + f.name, "basicConstraints=CA:FALSE\n" + ext}))
                return false;
        }
        return true;
    });
    ASSERT_FALSE(dir.empty());
    const TestPki pki(dir);
    std::string input;
    for (const Fixture &f : kFixtures)
        input += pki.pem(f.name).string() + "\n";
    bool ok = false;
    const auto lines = pypeer::runLines(R"PY(
import sys
from cryptography import x509
for path in sys.stdin.read().split("\n"):
    if not path:
        continue
    try:
        c = x509.load_pem_x509_certificate(open(path, "rb").read())
        for e in c.extensions:
            pass
        print("ok")
    except Exception as e:
        print("refused " + type(e).__name__)
)PY",
                                        input, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), sizeof kFixtures / sizeof kFixtures[0]);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Fixture &f = kFixtures[i];
        SCOPED_TRACE(f.name);
        const auto der = pki.der(f.name);
        ASSERT_FALSE(der.empty());
        std::string why;
        const Verdict v = ourVerdict(der, why);
        EXPECT_EQ(static_cast<int>(v), static_cast<int>(f.ours)) << why;
        if (v == Verdict::Refused) {
            EXPECT_NE(why.find("Invalid certificate name extension."), std::string::npos) << why;
        }
        // python reads extensions only when asked: its refusal and our report are one verdict.
        const bool theyRead = lines[i] == "ok";
        if (f.peerDiffers) {
            EXPECT_NE(theyRead, v == Verdict::Ok) << "python now agrees; drop: " << f.peerDiffers;
        } else {
            EXPECT_EQ(theyRead, v == Verdict::Ok) << "python: " << lines[i];
        }
    }
}

// A name over a string literal, which outlives every use.
GeneralName gn(GeneralNameForm form, const char *s)
{
    return {form, {reinterpret_cast<const unsigned char *>(s), std::strlen(s)}};
}

GeneralName gnBytes(GeneralNameForm form, const Bytes &b) { return {form, {b.data(), b.size()}}; }

TEST(NameConstraintMatch, EachCheckedForm)
{
    using F = GeneralNameForm;
    const char *dnsBase = "example.com", *dotBase = ".example.com", *emptyBase = "";
    const char *mailBase = "example.com", *mailDot = ".example.com", *mailbox = "Joe@example.com";
    const Bytes v4net = testsupport::fromHex("0a000000ff000000"), v6net = testsupport::fromHex(
                                                                      "fd000000000000000000000000000000"
                                                                      "ff000000000000000000000000000000");
    const Bytes v4in = testsupport::fromHex("0a010203"), v4out = testsupport::fromHex("0b010203"),
                v6in = testsupport::fromHex("fd000000000000000000000000000001");
    // Name ::= SEQUENCE { SET { O "Path Test" } } in PrintableString, and as UTF8String in other
    // case and spacing, and an OCTET STRING, and a two-RDN subject below it.
    const Bytes dirBase = testsupport::fromHex("301431123010060355040a1309506174682054657374");
    const Bytes dirUtf8 = testsupport::fromHex("301531133011060355040a0c0a70617468202074657374");
    const Bytes dirOctets = testsupport::fromHex("301431123010060355040a0409506174682054657374");
    const Bytes dirBelow = testsupport::fromHex(
        "302231123010060355040a1309506174682054657374310c300a06035504030c036f6e65");
    const Bytes dirOther = testsupport::fromHex("3010310e300c060355040a13054f74686572");
    struct Case {
        GeneralName base;
        bool excludedList;  // the base is an excluded subtree, else a permitted one
        GeneralName name;
        NameMatch expected;
    };
    const Case cases[] = {
        {gn(F::Dns, dnsBase), false, gn(F::Dns, "example.com"), NameMatch::Ok},
        {gn(F::Dns, dnsBase), false, gn(F::Dns, "WWW.Example.COM"), NameMatch::Ok},
        {gn(F::Dns, dnsBase), false, gn(F::Dns, "badexample.com"), NameMatch::NotPermitted},
        {gn(F::Dns, dnsBase), false, gn(F::Dns, "example.com.evil.org"), NameMatch::NotPermitted},
        {gn(F::Dns, dotBase), false, gn(F::Dns, "example.com"), NameMatch::NotPermitted},
        {gn(F::Dns, dotBase), false, gn(F::Dns, "a.example.com"), NameMatch::Ok},
        {gn(F::Dns, emptyBase), true, gn(F::Dns, "anything.test"), NameMatch::Excluded},
        {gn(F::Dns, dnsBase), true, gn(F::Dns, "x.Example.com"), NameMatch::Excluded},
        // Another form's subtree leaves the name free.
        {gn(F::Dns, dnsBase), false, gn(F::Rfc822, "a@evil.org"), NameMatch::Ok},
        {gn(F::Rfc822, mailBase), false, gn(F::Rfc822, "a@EXAMPLE.com"), NameMatch::Ok},
        {gn(F::Rfc822, mailBase), false, gn(F::Rfc822, "a@sub.example.com"), NameMatch::NotPermitted},
        {gn(F::Rfc822, mailDot), false, gn(F::Rfc822, "a@sub.example.com"), NameMatch::Ok},
        {gn(F::Rfc822, mailDot), false, gn(F::Rfc822, "a@example.com"), NameMatch::NotPermitted},
        {gn(F::Rfc822, mailbox), false, gn(F::Rfc822, "Joe@EXAMPLE.com"), NameMatch::Ok},
        {gn(F::Rfc822, mailbox), false, gn(F::Rfc822, "joe@example.com"), NameMatch::NotPermitted},
        {gn(F::Rfc822, mailBase), true, gn(F::Rfc822, "no-at-sign"), NameMatch::BadName},
        {gnBytes(F::IpAddress, v4net), false, gnBytes(F::IpAddress, v4in), NameMatch::Ok},
        {gnBytes(F::IpAddress, v4net), false, gnBytes(F::IpAddress, v4out), NameMatch::NotPermitted},
        // An IPv6 subtree alone permits no IPv4 address.
        {gnBytes(F::IpAddress, v6net), false, gnBytes(F::IpAddress, v4in), NameMatch::NotPermitted},
        {gnBytes(F::IpAddress, v6net), true, gnBytes(F::IpAddress, v6in), NameMatch::Excluded},
        {gnBytes(F::Directory, dirBase), false, gnBytes(F::Directory, dirBelow), NameMatch::Ok},
        {gnBytes(F::Directory, dirBase), true, gnBytes(F::Directory, dirUtf8), NameMatch::Excluded},
        {gnBytes(F::Directory, dirBase), false, gnBytes(F::Directory, dirOctets), NameMatch::NotPermitted},
        {gnBytes(F::Directory, dirBase), false, gnBytes(F::Directory, dirOther), NameMatch::NotPermitted},
        {gnBytes(F::Directory, dirBelow), false, gnBytes(F::Directory, dirBase), NameMatch::NotPermitted},
        // A form the library does not check: refused only under a critical extension.
        {gn(F::Uri, dotBase), false, gn(F::Uri, "https://a.example.com/"), NameMatch::Uncheckable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char *>(c.name.value.data()), c.name.value.size()));
        NameConstraints nc;
        nc.critical = true;
        (c.excludedList ? nc.excluded : nc.permitted).push_back(c.base);
        EXPECT_EQ(matchNameConstraints(nc, c.name), c.expected);
    }
    NameConstraints lax;
    lax.permitted.push_back(gn(F::Uri, dotBase));
    EXPECT_EQ(matchNameConstraints(lax, gn(F::Uri, "https://evil.org/")), NameMatch::Ok);
}

}  // namespace
