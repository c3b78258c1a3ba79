// Runtime routines: the code-page retry of runtime streams, the process's computer name, the
// length-prefixed field reader and the provider handles over the system random source.
#include "services/RuntimeRoutines.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "services/SystemWrappers.h"
#include "services/platform/RuntimePlatform.h"
#include "text/CodePage.h"
#include "text/EncodingConvert.h"

namespace {

constexpr uint32_t kHighByteScanLimit = 400;
constexpr uint32_t kComputerNameChars = 256;

// Filled on first use; concurrent first uses write the same text.
char16_t g_computerName[kComputerNameChars];
bool g_computerNameSet = false;

std::FILE *openInCodePage(const char *pathUtf8, int codePage, const char *mode, bool &notFound)
{
    DataBuffer converted;
    LogNull quiet;
    EncodingConvert conv;
    const uint32_t n = (uint32_t)std::strlen(pathUtf8);
    if (!conv.EncConvert(kCodePageUtf8, codePage, reinterpret_cast<const unsigned char *>(pathUtf8), n, converted,
                         quiet) ||
        converted.getSize() == 0) {
        notFound = true;
        return nullptr;
    }
    orvane::StringBuffer path;
    path.appendN(converted.getData(), converted.getSize());
    return platformFopen(path.getString(), mode, notFound);
}

void fillComputerName()
{
    char host[kComputerNameChars * 3 + 1];
    DataBuffer wide;
    if (platformHostName(host, sizeof host)) {
        EncodingConvert conv;
        LogNull quiet;
        conv.EncConvert(kCodePageUtf8, kCodePageUtf16Le, reinterpret_cast<const unsigned char *>(host),
                        (uint32_t)std::strlen(host), wide, quiet);
    }
    uint32_t units = wide.getSize() / 2;
    if (units == 0) {
        static const char16_t kFallback[] = u"Win32";
        std::memcpy(g_computerName, kFallback, sizeof kFallback);
    } else {
        if (units > kComputerNameChars - 1)
            units = kComputerNameChars - 1;
        for (uint32_t i = 0; i < units; ++i)
            g_computerName[i] = (char16_t)(wide.getData()[2 * i] | wide.getData()[2 * i + 1] << 8);
        g_computerName[units] = 0;
    }
    g_computerNameSet = true;
}

// The provider object behind a handle: the tag catches released or foreign handles.
struct RandomProvider {
    static constexpr uint32_t kTag = 0x5EED0C5B;
    uint32_t tag = kTag;
};

RandomProvider *providerOf(CryptProvHandle h)
{
    RandomProvider *p = reinterpret_cast<RandomProvider *>(h);
    return p != nullptr && p->tag == RandomProvider::kTag ? p : nullptr;
}

}  // namespace

const char *const kBaseCryptProviderName = "Microsoft Base Cryptographic Provider v1.0";

std::FILE *fopenCodePageRetry(const char *pathUtf8, const char *mode)
{
    if (pathUtf8 == nullptr || mode == nullptr)
        return nullptr;
    bool notFound = false;
    std::FILE *f = platformFopen(pathUtf8, mode, notFound);
    if (f != nullptr || !notFound)
        return f;

    if (const char *cr = std::strchr(pathUtf8, '\r')) {
        orvane::StringBuffer cut;
        cut.appendN(pathUtf8, (uint32_t)(cr - pathUtf8));
        f = platformFopen(cut.getString(), mode, notFound);
        if (f != nullptr || !notFound)
            return f;
    }

    bool highBytes = false;
    for (uint32_t i = 0; i < kHighByteScanLimit && pathUtf8[i] && !highBytes; ++i)
        highBytes = (unsigned char)pathUtf8[i] >= 0x80;
    if (!highBytes)
        return nullptr;
    f = openInCodePage(pathUtf8, (int)getAnsiCodePage(), mode, notFound);
    if (f != nullptr || !notFound)
        return f;
    return openInCodePage(pathUtf8, (int)getOemCodePage(), mode, notFound);
}

void getComputerNameUtf8(orvane::StringBuffer &out)
{
    out.clear();
    if (!g_computerNameSet)
        fillComputerName();
    uint32_t units = 0;
    while (units < kComputerNameChars && g_computerName[units])
        ++units;
    unsigned char le[kComputerNameChars * 2];
    for (uint32_t i = 0; i < units; ++i) {
        le[2 * i] = (unsigned char)(g_computerName[i] & 0xFF);
        le[2 * i + 1] = (unsigned char)(g_computerName[i] >> 8);
    }
    DataBuffer utf8;
    EncodingConvert conv;
    LogNull quiet;
    conv.EncConvert(kCodePageUtf16Le, kCodePageUtf8, le, units * 2, utf8, quiet);
    out.appendN(utf8.getData(), utf8.getSize());
}

void getUint32PrefixedField(const unsigned char *&cursor, uint32_t &remaining, const unsigned char *&field,
                            uint32_t &fieldLength)
{
    field = nullptr;
    fieldLength = 0;
    if (cursor == nullptr || remaining < 4)
        return;
    const uint32_t n = (uint32_t)cursor[0] << 24 | (uint32_t)cursor[1] << 16 | (uint32_t)cursor[2] << 8 | cursor[3];
    cursor += 4;
    remaining -= 4;
    fieldLength = n;
    if (remaining < n)
        return;
    field = cursor;
    cursor += n;
    remaining -= n;
}

CryptProvHandle acquireBaseCryptProvider()
{
    static const uint32_t kFlagSets[] = {
        kCryptVerifyContext,
        kCryptVerifyContext | kCryptNewKeySet,
        kCryptVerifyContext | kCryptMachineKeySet,
        kCryptVerifyContext | kCryptMachineKeySet | kCryptNewKeySet,
    };
    for (uint32_t flags : kFlagSets) {
        CryptProvHandle h = 0;
        if (acquireCryptContext(h, nullptr, kBaseCryptProviderName, kProvRsaFull, flags))
            return h;
    }
    return 0;
}

bool acquireCryptContext(CryptProvHandle &out, const char *containerUtf8, const char *, uint32_t, uint32_t flags)
{
    out = 0;
    if ((containerUtf8 != nullptr && *containerUtf8) || (flags & kCryptVerifyContext) != kCryptVerifyContext)
        return false;
    if (!platformRandomSourceAvailable())
        return false;
    RandomProvider *p = new (std::nothrow) RandomProvider();
    if (p == nullptr)
        return false;
    out = reinterpret_cast<CryptProvHandle>(p);
    return true;
}

bool cryptGenRandom(CryptProvHandle provider, uint32_t n, unsigned char *buf)
{
    if (providerOf(provider) == nullptr || (buf == nullptr && n != 0))
        return false;
    return n == 0 || platformRandomFill(buf, n);
}

bool cryptReleaseContext(CryptProvHandle provider)
{
    RandomProvider *p = providerOf(provider);
    if (p == nullptr)
        return false;
    p->tag = 0;
    delete p;
    return true;
}
