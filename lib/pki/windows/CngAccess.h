// The key-storage and hash providers of the system, bound at run time: hashing (which falls back
// to the library's own digests where the hash provider is missing, as it is here), the export
// of a certificate's key as an encrypted PKCS#8 blob, the list of storage providers, and
// signing a hash with a certificate's private key (msCngSignWithCert), which chooses between a
// key-storage key and the legacy signer and retries as smart cards need.
#pragma once
#include <cstdint>
#include <span>

#include "foundation/StringBuffer.h"
#include "pki/windows/WinBinding.h"

class Certificate;
class DataBuffer;
class ExtPtrArraySb;
class LogBase;
class _ovBufferSet;

// A library bound with all of its functions at once: the first missing function fails the
// whole library for good.
class BoundFunctionSet {
public:
    // missingAll: the one error for any missing function; null names the function instead
    // ("<name> function not found.").
    BoundFunctionSet(const char *dllName, const char *loadFailure, std::span<const char *const> functions,
                     const char *missingAll, SysLoader loader);
    // Loads the library and binds its functions; false (the reason logged once) when any is missing.
    bool bind(LogBase &log);

private:
    BoundLibrary m_lib;
    std::span<const char *const> m_functions;
    const char *m_missingAll;
    std::atomic<bool> m_bound{false};
    std::atomic<bool> m_failed{false};
};

// The hash provider library (eleven functions) and the key-storage library (fourteen).
class Bcrypt : public BoundFunctionSet {
public:
    explicit Bcrypt(SysLoader loader = SysLoader());
};
class Ncrypt : public BoundFunctionSet {
public:
    explicit Ncrypt(SysLoader loader = SysLoader());
};

Bcrypt &bcrypt();
Ncrypt &ncrypt();

bool bindBcrypt(LogBase &log);
bool bindNcrypt(LogBase &log);
bool isNcryptAvailable(LogBase &log);
void freeNcryptObject(SysKeyHandle *handle);

// Appends the digest (ids 1, 7, 2, 3) when the hash provider makes it; false otherwise (quietly
// for other ids), and the caller hashes in software.
bool msCngHash(int hashId, const unsigned char *data, uint32_t n, DataBuffer &out, LogBase &log);
bool msCngHashBufferSet(const _ovBufferSet &set, int hashId, unsigned char *out, LogBase &log);

// Fail points of the export.
enum CngExportFailPoint : int {
    kCngExportPolicy = 0,
    kCngExportProvider = 1,
    kCngExportOpenKey = 2,
    kCngExportSize = 3,
    kCngExportBlob = 4,
};

bool cng_exportPrivateKey(const char *keyName, const char *storageProvider, bool machineKeyset, bool silent,
                          const XString &password, DataBuffer &blob, bool &notExportable, int &failPoint,
                          uint32_t &status, LogBase &log);
bool msCngListStorageProviders(ExtPtrArraySb &out, LogBase &log);
// Hash id 0 signs the bytes as given (no hash OID in the padding).
bool msCngSignWithCert(Certificate &cert, bool isRsa, bool pss, int hashId, int keyBits, const unsigned char *hash,
                       uint32_t hashLen, DataBuffer &sig, LogBase &log);
// The key-storage name of a hash id ("SHA1" for ids it does not name).
const char16_t *cngHashName(int hashId);
