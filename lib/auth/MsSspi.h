// MsSspi: one security context with the provider: the loaded provider library, its package
// list, one credential handle and one context handle, and the provider calls of the token
// exchange (first token, then one token per server answer).
#pragma once
#include <cstdint>

#include "auth/platform/SspiPlatform.h"

class DataBuffer;
class LogBase;
class XString;

// Status codes of the provider calls that are told apart.
enum class SspiStatus : uint32_t {
    Ok = 0,
    ContinueNeeded = 0x00090312,
    CompleteNeeded = 0x00090313,
    CompleteAndContinue = 0x00090314,
    InsufficientMemory = 0x80090300,
    InvalidHandle = 0x80090301,
    TargetUnknown = 0x80090303,
    InternalError = 0x80090304,
    SecpkgNotFound = 0x80090305,
    NotOwner = 0x80090306,
    InvalidToken = 0x80090308,
    LogonDenied = 0x8009030C,
    UnknownCredentials = 0x8009030D,
    NoCredentials = 0x8009030E,
    NoAuthenticatingAuthority = 0x80090311,
};
// "SEC_E_..." / "SEC_I_..." for the listed codes, null for others.
const char *sspiStatusName(uint32_t status);

class MsSspi {
public:
    // Loads the provider; without one the object lists no packages.
    MsSspi();
    ~MsSspi();
    MsSspi(const MsSspi &) = delete;
    MsSspi &operator=(const MsSspi &) = delete;

    bool sspiBegin(const char *packageName, XString &domain, XString &user, XString &password, DataBuffer &out,
                   LogBase &log);
    bool sspiNext(const DataBuffer &serverToken, DataBuffer &out, bool &finished, bool &authenticated, LogBase &log);
    bool acquireSspiCredentials(int packageIndex, XString &domain, XString &user, XString &password, LogBase &log);
    bool prepareOutboundPackage(int packageIndex, DataBuffer &out, const DataBuffer &in, bool &finished,
                                bool &authenticated, LogBase &log);

    uint32_t packageCount() const { return m_packageCount; }
    int selectedPackage() const { return m_selectedPackage; }

private:
    bool packageIndexOk(int index) const { return index >= 0 && static_cast<uint32_t>(index) < m_packageCount; }

    SspiPackageInfo *m_packages = nullptr;
    uint32_t m_packageCount = 0;
    int m_selectedPackage = -1;
    SspiIdentity m_identity;
    SspiHandle m_credential;
    bool m_credentialHeld = false;
    SspiHandle m_context;
    bool m_contextHeld = false;
    uint32_t m_contextFlags = 4;
    SspiLibrary m_library = 0;
    SspiFunctionTable *m_table = nullptr;
};
