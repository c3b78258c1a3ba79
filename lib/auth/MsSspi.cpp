// MsSspi: the provider call sequence of one security context (see MsSspi.h). The identity
// record points into strings that live only for the credential call; the password copy is
// wiped right after it.
#include "auth/MsSspi.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace {
const char *const kProviderLibraries[] = {"secur32.dll", "security.dll"};
constexpr uint32_t kBufferDescVersion = 0;

bool isDefaultLogin(XString &user, XString &password)
{
    return (user.isEmpty() || user.equalsUtf8("default")) && (password.isEmpty() || password.equalsUtf8("default"));
}
}  // namespace

const char *sspiStatusName(uint32_t status)
{
    switch (static_cast<SspiStatus>(status)) {
    case SspiStatus::Ok: return "SEC_E_OK";
    case SspiStatus::ContinueNeeded: return "SEC_I_CONTINUE_NEEDED";
    case SspiStatus::CompleteNeeded: return "SEC_I_COMPLETE_NEEDED";
    case SspiStatus::CompleteAndContinue: return "SEC_I_COMPLETE_AND_CONTINUE";
    case SspiStatus::InsufficientMemory: return "SEC_E_INSUFFICIENT_MEMORY";
    case SspiStatus::InvalidHandle: return "SEC_E_INVALID_HANDLE";
    case SspiStatus::TargetUnknown: return "SEC_E_TARGET_UNKNOWN";
    case SspiStatus::InternalError: return "SEC_E_INTERNAL_ERROR";
    case SspiStatus::SecpkgNotFound: return "SEC_E_SECPKG_NOT_FOUND";
    case SspiStatus::NotOwner: return "SEC_E_NOT_OWNER";
    case SspiStatus::InvalidToken: return "SEC_E_INVALID_TOKEN";
    case SspiStatus::LogonDenied: return "SEC_E_LOGON_DENIED";
    case SspiStatus::UnknownCredentials: return "SEC_E_UNKNOWN_CREDENTIALS";
    case SspiStatus::NoCredentials: return "SEC_E_NO_CREDENTIALS";
    case SspiStatus::NoAuthenticatingAuthority: return "SEC_E_NO_AUTHENTICATING_AUTHORITY";
    }
    return nullptr;
}

MsSspi::MsSspi()
{
    SspiPlatform &platform = sspiPlatform();
    for (const char *name : kProviderLibraries) {
        m_library = platform.LoadLibraryA(name);
        if (m_library)
            break;
    }
    if (!m_library)
        return;
    m_table = platform.InitSecurityInterfaceA(m_library);
    if (!m_table)
        return;
    uint32_t count = 0;
    SspiPackageInfo *list = nullptr;
    if (m_table->EnumerateSecurityPackagesA(&count, &list) == static_cast<uint32_t>(SspiStatus::Ok) && list) {
        m_packages = list;
        m_packageCount = count;
    }
}

MsSspi::~MsSspi()
{
    if (m_table) {
        if (m_packages)
            m_table->FreeContextBuffer(m_packages);
        if (m_contextHeld)
            m_table->DeleteSecurityContext(&m_context);
        if (m_credentialHeld)
            m_table->FreeCredentialsHandle(&m_credential);
    }
    if (m_library)
        sspiPlatform().FreeLibrary(m_library);
}

bool MsSspi::sspiBegin(const char *packageName, XString &domain, XString &user, XString &password, DataBuffer &out,
                       LogBase &log)
{
    LogContextExitor ctx(log, "sspiBegin");
    out.clear();
    m_selectedPackage = -1;
    for (uint32_t i = 0; i < m_packageCount && packageName; ++i) {
        const char *name = m_packages[i].name;
        if (name && orvane::StringBuffer(name).equalsNoCase(packageName)) {
            m_selectedPackage = static_cast<int>(i);
            break;
        }
    }
    if (m_selectedPackage < 0) {
        log.logError("Failed to get SSPI package index by name");
        log.logData("packageName", packageName ? packageName : "");
        return false;
    }
    if (!acquireSspiCredentials(m_selectedPackage, domain, user, password, log)) {
        log.logError("OrvaneSSPI.sspiBegin: cannot acquire alternate credentials");
        return false;
    }
    bool finished = true, authenticated = false;
    DataBuffer none;
    return prepareOutboundPackage(m_selectedPackage, out, none, finished, authenticated, log);
}

bool MsSspi::sspiNext(const DataBuffer &serverToken, DataBuffer &out, bool &finished, bool &authenticated, LogBase &log)
{
    LogContextExitor ctx(log, "sspiNext");
    if (m_selectedPackage < 0) {
        log.logError("No SSPI package is selected.");
        return false;
    }
    out.clear();
    finished = true;
    authenticated = false;
    return prepareOutboundPackage(m_selectedPackage, out, serverToken, finished, authenticated, log);
}

bool MsSspi::acquireSspiCredentials(int packageIndex, XString &domain, XString &user, XString &password, LogBase &log)
{
    LogContextExitor ctx(log, "acquireSspiCredentials");
    if (log.m_verbose) {
        log.logDataX("sspi_username", user);
        log.logDataX("sspi_domain", domain);
        if (password.isEmpty())
            log.logInfo("password is empty");
        else if (password.equalsUtf8("default"))
            log.logInfo("password is default");
    }
    if (!packageIndexOk(packageIndex) || !m_table) {
        log.logError("Failed to acquire alternate credentials: package index out of range");
        log.logDataInt("PackageIndex", packageIndex);
        log.logDataUint32("NumPackages", m_packageCount);
        return false;
    }
    const bool useDefault = isDefaultLogin(user, password);
    if (m_credentialHeld) {
        m_table->FreeCredentialsHandle(&m_credential);
        m_credentialHeld = false;
        m_credential = SspiHandle{};
    }

    orvane::StringBuffer userA, domainA, passwordA;
    passwordA.setSecure(true);
    m_identity = SspiIdentity{};
    if (useDefault) {
        log.logInfo("Using default NTLM credentials.");
    } else {
        m_identity.flags = static_cast<uint32_t>(SspiIdentityFlag::Ansi);
        if (!domain.isEmpty()) {
            domainA.append(domain.getAnsi());
            m_identity.domain = domainA.getString();
            m_identity.domainLength = domainA.length();
        }
        userA.append(user.getAnsi());
        passwordA.append(password.getAnsi());
        m_identity.user = userA.getString();
        m_identity.userLength = userA.length();
        m_identity.password = passwordA.getString();
        m_identity.passwordLength = passwordA.length();
    }
    SspiTimeStamp expiry;
    const uint32_t st = m_table->AcquireCredentialsHandleA(nullptr, m_packages[packageIndex].name,
                                                           static_cast<uint32_t>(SspiCredentialUse::Outbound), nullptr,
                                                           useDefault ? nullptr : &m_identity, &m_credential, &expiry);
    // The record pointed into the strings above, which go now.
    m_identity = SspiIdentity{};
    passwordA.secureClear();
    if (st == static_cast<uint32_t>(SspiStatus::Ok)) {
        m_credentialHeld = true;
        return true;
    }
    log.logError("Failed to acquire credentials handle");
    if (!log.m_verbose) {
        log.logDataX("sspi_domain", domain);
        log.logDataX("sspi_username", user);
    }
    switch (static_cast<SspiStatus>(st)) {
    case SspiStatus::InsufficientMemory:
    case SspiStatus::InternalError:
    case SspiStatus::SecpkgNotFound:
    case SspiStatus::NotOwner:
    case SspiStatus::UnknownCredentials:
    case SspiStatus::NoCredentials: log.logData("status_code", sspiStatusName(st)); break;
    default: log.logDataUint32("status_code", st); break;
    }
    return false;
}

bool MsSspi::prepareOutboundPackage(int packageIndex, DataBuffer &out, const DataBuffer &in, bool &finished,
                                    bool &authenticated, LogBase &log)
{
    LogContextExitor ctx(log, "prepareOutboundPackage");
    finished = true;
    authenticated = false;
    if (!packageIndexOk(packageIndex) || !m_table) {
        log.logError("OrvaneSSPI.prepareOutboundPackage: package index out of range");
        log.logDataInt("packageIndex", packageIndex);
        return false;
    }
    const uint32_t maxToken = m_packages[packageIndex].maxToken;
    DataBuffer token;
    if (!token.ensureBuffer(maxToken ? maxToken : 1)) {
        log.logError("Failed to prepare outbound buffer.");
        return false;
    }
    SspiBuffer outBuf;
    outBuf.size = maxToken;
    outBuf.type = static_cast<uint32_t>(SspiBufferType::Token);
    outBuf.data = token.getPtrInCapacity(0);
    SspiBufferDesc outDesc{kBufferDescVersion, 1, &outBuf};

    SspiBuffer inBuf;
    SspiBufferDesc inDesc{kBufferDescVersion, 1, &inBuf};
    const bool haveInput = in.getSize() > 0;
    if (haveInput) {
        inBuf.size = in.getSize();
        inBuf.type = static_cast<uint32_t>(SspiBufferType::Token);
        inBuf.data = const_cast<unsigned char *>(in.getData());
    }
    SspiTimeStamp expiry;
    uint32_t st = m_table->InitializeSecurityContextA(&m_credential, m_contextHeld ? &m_context : nullptr, nullptr,
                                                      m_contextFlags, 0, static_cast<uint32_t>(SspiDataRep::Native),
                                                      haveInput ? &inDesc : nullptr, 0, &m_context, &outDesc,
                                                      &m_contextFlags, &expiry);

    // The provider reports the token length in the buffer; it never exceeds what was given.
    auto takeToken = [&]() {
        const uint32_t n = outBuf.size <= maxToken ? outBuf.size : maxToken;
        out.append(token.getPtrInCapacity(0), n);
    };
    switch (static_cast<SspiStatus>(st)) {
    case SspiStatus::CompleteNeeded:
        log.logError("OrvaneSSPI.prepareOutboundPackage: SEC_I_COMPLETE_NEEDED");
        m_table->CompleteAuthToken(&m_context, &outDesc);
        [[fallthrough]];
    case SspiStatus::Ok:
        log.logInfo("SSPI finished.");
        finished = true;
        authenticated = true;
        m_contextHeld = true;
        takeToken();
        return true;
    case SspiStatus::CompleteAndContinue:
        log.logError("OrvaneSSPI.prepareOutboundPackage: SEC_I_COMPLETE_AND_CONTINUE");
        m_table->CompleteAuthToken(&m_context, &outDesc);
        [[fallthrough]];
    case SspiStatus::ContinueNeeded:
        log.logInfo("SSPI will continue...");
        finished = false;
        authenticated = false;
        m_contextHeld = true;
        takeToken();
        return true;
    case SspiStatus::InvalidToken:
        log.logError("MS SSPI authentication failed.");
        finished = true;
        return false;
    case SspiStatus::LogonDenied:
        log.logError("LOGON_DENIED");
        log.logError("SEC_E_LOGON_DENIED");
        finished = true;
        authenticated = false;
        m_contextHeld = true;
        takeToken();
        return true;
    case SspiStatus::InvalidHandle:
    case SspiStatus::TargetUnknown:
    case SspiStatus::InternalError:
    case SspiStatus::NoCredentials:
    case SspiStatus::NoAuthenticatingAuthority: {
        orvane::StringBuffer line("OrvaneSSPI.prepareOutboundPackage: ");
        line.append(sspiStatusName(st));
        log.logError(line.getString());
        break;
    }
    default: break;
    }
    orvane::StringBuffer hex;
    hex.appendHexValue(st, false, 8);
    log.logDataSb("statusCode", hex);
    log.logError("Finished and NOT authenticated");
    finished = true;
    authenticated = false;
    return false;
}
