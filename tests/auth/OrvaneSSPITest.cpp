// The security-provider call sequence: the host's provider (none here) fails with its
// messages; a scripted provider drives selection, credentials, every context status and
// the release of everything held.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "auth/MsSspi.h"
#include "auth/OrvaneSSPI.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/_ovLogger.h"
#include "support/TestSupport.h"

namespace {

bool has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

XString &x(XString &s, const char *utf8)
{
    s.setFromUtf8(utf8);
    return s;
}

// A provider whose context calls answer a scripted list of statuses, recording what it got.
class ScriptedProvider : public SspiPlatform, public SspiFunctionTable {
public:
    ScriptedProvider() { m_prev = setSspiPlatform(this); }
    ~ScriptedProvider() override { setSspiPlatform(m_prev); }

    SspiLibrary LoadLibraryA(const char *name) override
    {
        loaded.push_back(name);
        return std::string(name) == "security.dll" ? 7 : 0;  // the fallback library
    }
    bool FreeLibrary(SspiLibrary lib) override
    {
        freedLibrary = lib;
        return true;
    }
    SspiFunctionTable *InitSecurityInterfaceA(SspiLibrary) override { return this; }

    uint32_t EnumerateSecurityPackagesA(uint32_t *count, SspiPackageInfo **packages) override
    {
        auto *list = new SspiPackageInfo[2];
        list[0].name = "NTLM";
        list[0].maxToken = 64;
        list[1].name = "Negotiate";
        list[1].maxToken = 128;
        *count = 2;
        *packages = list;
        return 0;
    }
    uint32_t AcquireCredentialsHandleA(const char *, const char *package, uint32_t use, void *, const SspiIdentity *id,
                                       SspiHandle *cred, SspiTimeStamp *) override
    {
        acquiredPackage = package;
        acquireUse = use;
        identityGiven = id != nullptr;
        if (id) {
            idUser.assign(id->user ? id->user : "", id->userLength);
            idDomainNull = id->domain == nullptr;
            idPassword.assign(id->password ? id->password : "", id->passwordLength);
            idFlags = id->flags;
        }
        cred->lower = 0x11;
        return acquireStatus;
    }
    uint32_t FreeCredentialsHandle(SspiHandle *) override
    {
        ++credentialsFreed;
        return 0;
    }
    uint32_t InitializeSecurityContextA(SspiHandle *cred, SspiHandle *ctx, const char *target, uint32_t flags, uint32_t,
                                        uint32_t dataRep, SspiBufferDesc *input, uint32_t, SspiHandle *newCtx,
                                        SspiBufferDesc *output, uint32_t *attrs, SspiTimeStamp *) override
    {
        Call c;
        c.credLower = cred->lower;
        c.hadContext = ctx != nullptr;
        c.targetNull = target == nullptr;
        c.flags = flags;
        c.dataRep = dataRep;
        if (input)
            c.input.assign(static_cast<const char *>(input->buffers[0].data), input->buffers[0].size);
        c.outputSize = output->buffers[0].size;
        calls.push_back(c);
        newCtx->lower = 0x22;
        *attrs = 0x800 + static_cast<uint32_t>(calls.size());
        const std::string token = "token" + std::to_string(calls.size());
        std::memcpy(output->buffers[0].data, token.data(), token.size());
        output->buffers[0].size = static_cast<uint32_t>(token.size());
        const uint32_t st = statuses.empty() ? 0 : statuses.front();
        if (!statuses.empty())
            statuses.pop_front();
        return st;
    }
    uint32_t CompleteAuthToken(SspiHandle *, SspiBufferDesc *) override
    {
        ++completed;
        return 0;
    }
    uint32_t DeleteSecurityContext(SspiHandle *) override
    {
        ++contextsDeleted;
        return 0;
    }
    uint32_t FreeContextBuffer(void *buffer) override
    {
        delete[] static_cast<SspiPackageInfo *>(buffer);
        ++buffersFreed;
        return 0;
    }

    struct Call {
        uintptr_t credLower = 0;
        bool hadContext = false;
        bool targetNull = false;
        uint32_t flags = 0, dataRep = 0, outputSize = 0;
        std::string input;
    };
    std::vector<std::string> loaded;
    std::deque<uint32_t> statuses;
    std::vector<Call> calls;
    uint32_t acquireStatus = 0;
    std::string acquiredPackage, idUser, idPassword;
    uint32_t acquireUse = 0, idFlags = 0;
    bool identityGiven = false, idDomainNull = false;
    int credentialsFreed = 0, contextsDeleted = 0, buffersFreed = 0, completed = 0;
    SspiLibrary freedLibrary = 0;

private:
    SspiPlatform *m_prev;
};

constexpr uint32_t kContinue = 0x00090312, kCompleteNeeded = 0x00090313, kCompleteAndContinue = 0x00090314,
                   kInvalidToken = 0x80090308, kLogonDenied = 0x8009030C, kNoCredentials = 0x8009030E,
                   kUnknownCredentials = 0x8009030D;

TEST(OrvaneSSPI, HostHasNoProvider)
{
    OrvaneSSPI sspi;
    XString d, u, p;
    DataBuffer out, in;
    _ovLogger log;
    EXPECT_FALSE(sspi.beginAuthentication("Negotiate", d, u, p, out, log));
    std::string text = testsupport::logText(log);
    EXPECT_TRUE(has(text, "Failed to get SSPI package index by name"));
    EXPECT_TRUE(has(text, "Negotiate"));
    bool finished = false, authenticated = true;
    in.appendStr("tok");
    EXPECT_FALSE(sspi.continueAuthentication(in, out, finished, authenticated, log));
    EXPECT_TRUE(has(testsupport::logText(log), "No SSPI package is selected."));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(authenticated);
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(OrvaneSSPI, TwoStepExchangeWithExplicitCredentials)
{
    ScriptedProvider prov;
    prov.statuses = {kContinue, 0};
    {
        OrvaneSSPI sspi;
        XString d, u, p;
        DataBuffer out;
        _ovLogger log;
        ASSERT_TRUE(sspi.beginAuthentication("negotiate", x(d, ""), x(u, "Default"), x(p, "pw"), out, log))
            << testsupport::logText(log);
        EXPECT_EQ(std::vector<std::string>({"secur32.dll", "security.dll"}), prov.loaded);
        EXPECT_EQ(prov.acquiredPackage, "Negotiate");  // selected ignoring case
        EXPECT_EQ(prov.acquireUse, 2u);
        // "Default" is not "default": an explicit identity, ANSI, without a domain.
        ASSERT_TRUE(prov.identityGiven);
        EXPECT_EQ(prov.idUser, "Default");
        EXPECT_EQ(prov.idPassword, "pw");
        EXPECT_TRUE(prov.idDomainNull);
        EXPECT_EQ(prov.idFlags, 1u);
        EXPECT_EQ(std::string((const char *)out.getData(), out.getSize()), "token1");
        ASSERT_EQ(prov.calls.size(), 1u);
        EXPECT_FALSE(prov.calls[0].hadContext);
        EXPECT_TRUE(prov.calls[0].input.empty());
        EXPECT_TRUE(prov.calls[0].targetNull);
        EXPECT_EQ(prov.calls[0].flags, 4u);
        EXPECT_EQ(prov.calls[0].dataRep, 0x10u);
        EXPECT_EQ(prov.calls[0].outputSize, 128u);
        EXPECT_EQ(prov.calls[0].credLower, 0x11u);
        EXPECT_TRUE(has(testsupport::logText(log), "SSPI will continue..."));

        DataBuffer server;
        server.appendStr("challenge");
        bool finished = false, authenticated = false;
        ASSERT_TRUE(sspi.continueAuthentication(server, out, finished, authenticated, log));
        EXPECT_TRUE(finished);
        EXPECT_TRUE(authenticated);
        EXPECT_EQ(std::string((const char *)out.getData(), out.getSize()), "token2");
        ASSERT_EQ(prov.calls.size(), 2u);
        EXPECT_TRUE(prov.calls[1].hadContext);
        EXPECT_EQ(prov.calls[1].input, "challenge");
        EXPECT_EQ(prov.calls[1].flags, 0x801u);  // the attributes the first step returned
        EXPECT_TRUE(has(testsupport::logText(log), "SSPI finished."));
        // The password never reaches the log.
        EXPECT_FALSE(has(testsupport::logText(log), "pw\n"));
    }
    EXPECT_EQ(prov.freedLibrary, 7u);
    EXPECT_EQ(prov.buffersFreed, 1);
    EXPECT_EQ(prov.contextsDeleted, 1);
    EXPECT_EQ(prov.credentialsFreed, 1);
}

TEST(OrvaneSSPI, DefaultCredentialsAndUnknownPackage)
{
    ScriptedProvider prov;
    {
        OrvaneSSPI sspi;
        XString d, u, p;
        DataBuffer out;
        _ovLogger log;
        ASSERT_TRUE(sspi.beginAuthentication("NTLM", x(d, "CORP"), x(u, "default"), x(p, ""), out, log));
        EXPECT_FALSE(prov.identityGiven);
        EXPECT_TRUE(has(testsupport::logText(log), "Using default NTLM credentials."));
    }
    {
        OrvaneSSPI sspi;
        XString d, u, p;
        DataBuffer out, server;
        _ovLogger log;
        EXPECT_FALSE(sspi.beginAuthentication("Kerberos", d, u, p, out, log));
        EXPECT_TRUE(has(testsupport::logText(log), "Failed to get SSPI package index by name"));
        bool finished, authenticated;
        server.appendStr("t");
        EXPECT_FALSE(sspi.continueAuthentication(server, out, finished, authenticated, log));
        EXPECT_TRUE(has(testsupport::logText(log), "No SSPI package is selected."));
    }
}

TEST(OrvaneSSPI, ContextStatuses)
{
    struct Case {
        const char *name;
        uint32_t status;
        bool result, finished, authenticated, token;
        int completed;
        std::vector<const char *> lines;
    } cases[] = {
        {"complete needed",
         kCompleteNeeded,
         true,
         true,
         true,
         true,
         1,
         {"OrvaneSSPI.prepareOutboundPackage: SEC_I_COMPLETE_NEEDED", "SSPI finished."}},
        {"complete and continue",
         kCompleteAndContinue,
         true,
         false,
         false,
         true,
         1,
         {"OrvaneSSPI.prepareOutboundPackage: SEC_I_COMPLETE_AND_CONTINUE", "SSPI will continue..."}},
        {"invalid token", kInvalidToken, false, true, false, false, 0, {"MS SSPI authentication failed."}},
        {"logon denied", kLogonDenied, true, true, false, true, 0, {"LOGON_DENIED", "SEC_E_LOGON_DENIED"}},
        {"no credentials",
         kNoCredentials,
         false,
         true,
         false,
         false,
         0,
         {"OrvaneSSPI.prepareOutboundPackage: SEC_E_NO_CREDENTIALS", "statusCode: 8009030E",
          "Finished and NOT authenticated"}},
        {"unlisted", 0x80091234, false, true, false, false, 0, {"80091234", "Finished and NOT authenticated"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProvider prov;
        prov.statuses = {kContinue, c.status};
        OrvaneSSPI sspi;
        XString d, u, p;
        DataBuffer out, server;
        _ovLogger log;
        ASSERT_TRUE(sspi.beginAuthentication("NTLM", d, x(u, "alice"), x(p, "pw"), out, log));
        server.appendStr("srv");
        bool finished = false, authenticated = true;
        EXPECT_EQ(sspi.continueAuthentication(server, out, finished, authenticated, log), c.result);
        EXPECT_EQ(finished, c.finished);
        EXPECT_EQ(authenticated, c.authenticated);
        EXPECT_EQ(out.getSize() > 0, c.token);
        EXPECT_EQ(prov.completed, c.completed);
        const std::string text = testsupport::logText(log);
        for (const char *line : c.lines)
            EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    }
}

TEST(OrvaneSSPI, CredentialFailureNamesTheStatus)
{
    ScriptedProvider prov;
    prov.acquireStatus = kUnknownCredentials;
    OrvaneSSPI sspi;
    XString d, u, p;
    DataBuffer out;
    _ovLogger log;
    EXPECT_FALSE(sspi.beginAuthentication("NTLM", x(d, "CORP"), x(u, "alice"), x(p, "pw"), out, log));
    const std::string text = testsupport::logText(log);
    EXPECT_TRUE(has(text, "Failed to acquire credentials handle"));
    EXPECT_TRUE(has(text, "SEC_E_UNKNOWN_CREDENTIALS"));
    EXPECT_TRUE(has(text, "OrvaneSSPI.sspiBegin: cannot acquire alternate credentials"));
    EXPECT_TRUE(has(text, "alice"));
    EXPECT_TRUE(prov.calls.empty());
}

}  // namespace
