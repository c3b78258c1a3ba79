// The security support provider behind a narrow interface under the operating system's own
// call names. This host has no such provider: the default loads no library, so the callers
// see no packages. Tests install a scripted provider through setSspiPlatform.
#pragma once
#include <cstdint>

using SspiLibrary = uintptr_t;  // 0: no library

struct SspiHandle {
    uintptr_t lower = 0;
    uintptr_t upper = 0;
};

struct SspiTimeStamp {
    uint64_t value = 0;
};

// One package description of the enumeration (only the name and the maximum token size are read).
struct SspiPackageInfo {
    uint32_t capabilities = 0;
    uint16_t version = 0;
    uint16_t rpcId = 0;
    uint32_t maxToken = 0;
    const char *name = nullptr;
    const char *comment = nullptr;
};

// The ANSI identity record.
enum class SspiIdentityFlag : uint32_t { Ansi = 1 };
struct SspiIdentity {
    const char *user = nullptr;
    uint32_t userLength = 0;
    const char *domain = nullptr;
    uint32_t domainLength = 0;
    const char *password = nullptr;
    uint32_t passwordLength = 0;
    uint32_t flags = 0;
};

enum class SspiBufferType : uint32_t { Token = 2 };
struct SspiBuffer {
    uint32_t size = 0;
    uint32_t type = 0;
    void *data = nullptr;
};
struct SspiBufferDesc {
    uint32_t version = 0;
    uint32_t count = 0;
    SspiBuffer *buffers = nullptr;
};

enum class SspiCredentialUse : uint32_t { Outbound = 2 };
enum class SspiDataRep : uint32_t { Native = 0x10 };

// The provider's function table.
class SspiFunctionTable {
public:
    virtual ~SspiFunctionTable() = default;
    virtual uint32_t EnumerateSecurityPackagesA(uint32_t *count, SspiPackageInfo **packages) = 0;
    virtual uint32_t AcquireCredentialsHandleA(const char *principal, const char *package, uint32_t use, void *logonId,
                                               const SspiIdentity *identity, SspiHandle *credential,
                                               SspiTimeStamp *expiry) = 0;
    virtual uint32_t FreeCredentialsHandle(SspiHandle *credential) = 0;
    virtual uint32_t InitializeSecurityContextA(SspiHandle *credential, SspiHandle *context, const char *target,
                                                uint32_t contextFlags, uint32_t reserved1, uint32_t dataRep,
                                                SspiBufferDesc *input, uint32_t reserved2, SspiHandle *newContext,
                                                SspiBufferDesc *output, uint32_t *attributes,
                                                SspiTimeStamp *expiry) = 0;
    virtual uint32_t CompleteAuthToken(SspiHandle *context, SspiBufferDesc *token) = 0;
    virtual uint32_t DeleteSecurityContext(SspiHandle *context) = 0;
    virtual uint32_t FreeContextBuffer(void *buffer) = 0;
};

// Loading the provider library and finding its table.
class SspiPlatform {
public:
    virtual ~SspiPlatform() = default;
    // 0 when the library cannot be loaded (always, on this host).
    virtual SspiLibrary LoadLibraryA(const char *name);
    virtual bool FreeLibrary(SspiLibrary library);
    // The table of the library's "InitSecurityInterfaceA" entry; null when it has none.
    virtual SspiFunctionTable *InitSecurityInterfaceA(SspiLibrary library);
};

// The platform in use (the host's unless a test replaced it). Returns the previous one; null
// restores the host's.
SspiPlatform &sspiPlatform();
SspiPlatform *setSspiPlatform(SspiPlatform *platform);
