// Private-key export from the store. The transient export password exists only inside this
// process: it goes to the key-storage layer in a wiped buffer, is never logged, and the
// encrypted blob made under it is wiped once decrypted.
#include "pki/windows/MsKeyExport.h"

#include "doc/asn1/Asn1.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pk/AsnBuild.h"
#include "pki/Pkcs8Encrypted.h"
#include "pki/windows/CngAccess.h"
#include "pki/windows/MsCertificate.h"

namespace {

enum BlobLayout : uint32_t {
    kBlobHeaderBytes = 8,  // bType, bVersion, reserved, aiKeyAlg
    kRsaPubKeyBytes = 12,  // magic, bitlen, pubexp
    kBitlenOffset = 12,
    kPubexpOffset = 16,
    kMaxBlobBits = 16384,
};

enum CapiExportError : uint32_t {
    kErrInvalidParameter = 87,
};

// The fixed password of the key-storage export (11 characters). It protects the blob only on
// its way from the key-storage layer to this code.
void exportPassword(XString &out)
{
    static constexpr char kPassword[] = {'P', 'w', '7', 'K', 'd', 'f', 'u', 'h', '4', '1', 'c', 0};
    out.secureClear();
    out.setSecureX(true);
    out.setFromUtf8(kPassword);
}

// INTEGER content of an unsigned big-endian number: leading zeros dropped, one 00 kept in
// front of a set top bit, 00 for zero.
bool appendUnsignedInteger(ByteBuilder &w, const unsigned char *be, uint32_t n)
{
    while (n > 0 && be[0] == 0) {
        ++be;
        --n;
    }
    const auto m = w.derOpen(kDerInteger);
    if (n == 0 || (be[0] & 0x80))
        w.u8(0);
    w.bytes(be, n);
    return w.derClose(m);
}

// Appends the little-endian field of the blob, reversed to big-endian, as an INTEGER.
bool appendBlobField(ByteBuilder &w, ByteCursor &c, uint32_t n)
{
    DataBuffer be;
    be.m_secure = 1;
    std::span<const unsigned char> field;
    if (c.remaining() < n)
        return false;
    field = c.rest().first(n);
    if (!c.skip(n))
        return false;
    for (uint32_t i = n; i > 0; --i)
        be.appendByte(field[i - 1]);
    return appendUnsignedInteger(w, be.getData(), be.getSize());
}

bool exportWithCng(const CertKeyProvInfo &info, const XString &password, DataBuffer &blob, bool &notExportable,
                   int &failPoint, uint32_t &status, LogBase &log)
{
    return cng_exportPrivateKey(info.containerName.getString(), info.providerName.getString(), info.machineKeyset,
                                info.silent, password, blob, notExportable, failPoint, status, log);
}

}  // namespace

bool privateKeyBlobToPkcs1(const DataBuffer &blob, DataBuffer &der)
{
    der.m_secure = 1;
    der.secureClear();
    ByteCursor c(blob.getData(), blob.getSize());
    uint32_t bitlen = 0, pubexp = 0;
    if (!c.skip(kBlobHeaderBytes + 4) || !c.u32le(bitlen) || !c.u32le(pubexp))
        return false;
    if (bitlen == 0 || bitlen > kMaxBlobBits)
        return false;
    const uint32_t full = (bitlen + 7) / 8;
    const uint32_t half = (bitlen + 15) / 16;
    ByteCursor fields = c;
    if (fields.remaining() < uint64_t(full) * 2 + uint64_t(half) * 5)
        return false;
    // The blob orders the fields n, p, q, dP, dQ, qInv, d; PKCS#1 wants n, e, d, p, q, dP, dQ, qInv.
    ByteCursor modulus = fields, rest = fields;
    if (!rest.skip(full))
        return false;
    ByteCursor privateExponent = rest;
    if (!privateExponent.skip(uint64_t(half) * 5))
        return false;
    ByteBuilder w(der);
    const auto seq = w.derOpen(kDerSequence);
    const unsigned char zero = 0;
    bool ok = appendUnsignedInteger(w, &zero, 1) && appendBlobField(w, modulus, full);
    const unsigned char e[4] = {static_cast<unsigned char>(pubexp >> 24), static_cast<unsigned char>(pubexp >> 16),
                                static_cast<unsigned char>(pubexp >> 8), static_cast<unsigned char>(pubexp)};
    ok = ok && appendUnsignedInteger(w, e, 4) && appendBlobField(w, privateExponent, full);
    for (int i = 0; i < 5 && ok; ++i)
        ok = appendBlobField(w, rest, half);
    ok = ok && w.derClose(seq) && w.ok();
    if (!ok)
        der.secureClear();
    return ok;
}

bool cryptoKeyExport(SysKeyHandle *key, DataBuffer &der, bool &notExportable, LogBase &log)
{
    LogContextExitor lc(log, "cryptoKeyExport");
    der.m_secure = 1;
    der.secureClear();
    if (!key) {
        log.logError("No key");
        return false;
    }
    uint32_t size = 0;
    if (!sysCryptExportKey(key, nullptr, kPrivateKeyBlob, 0, nullptr, size)) {
        notExportable = true;
        const uint32_t err = sysGetLastError();
        switch (err) {
        case kErrInvalidParameter:
            log.logLastWindowsError();
            log.logError("(warning) Cannot export private key blob (10)");
            break;
        case kENotImpl:
            log.logLastWindowsError();
            log.logError("Unable access/export private key (on smart card?)");
            break;
        case kNteBadKey:
            log.logLastWindowsError();
            log.logError("(warning) Cannot export private key blob (bad key error)");
            break;
        case kNteBadType:
            log.logError("(warning) Cannot access private key because it may be on a smart card or usb token.");
            break;
        case kNteBadKeyState:
            log.logError("(warning) Cannot access private key because when installed, it was not marked as exportable.");
            log.logError("(optional) Re-install the certificate and private key from a PFX.");
            log.logError("(optional) Make sure to mark the key as exportable.");
            break;
        default:
            log.logLastWindowsError();
            log.logError("Failed to access private key blob (7)");
            break;
        }
        return false;
    }
    DataBuffer blob;
    blob.m_secure = 1;
    unsigned char *p = blob.getAppendPtr(size);
    if (!p || !sysCryptExportKey(key, nullptr, kPrivateKeyBlob, 0, p, size)) {
        log.logLastWindowsError();
        log.logError("Failed to access private key blob (8)");
        return false;
    }
    blob.addToSize(size);
    const bool ok = privateKeyBlobToPkcs1(blob, der);
    blob.secureClear();
    return ok;
}

bool msCertGetPrivateKeyAsDER(MsCertificate &cert, bool avoidUi, DataBuffer &der, bool &notExportable, LogBase &log)
{
    LogContextExitor lc(log, "msCertGetPrivateKeyAsDER");
    der.m_secure = 1;
    der.secureClear();
    notExportable = false;
    if (!cert.m_cachedKey.isEmpty())
        return cert.m_cachedKey.getSecData(cert.m_secureDataKey, der, log);
    if (cert.m_exportAttempted && cert.m_notExportable) {
        notExportable = true;
        return false;
    }
    if (!cert.context()) {
        log.logError("No certificate context");
        return false;
    }
    CertKeyProvInfo *info = cert.getKeyProvInfoRecord(log);
    if (!info) {
        if (!avoidUi)
            log.logInfo("(Informational) There is no key provider info (and therefore no private key is available).");
        return false;
    }
    const MsAcquire acquired = cert.acquirePrivateKey(true, log);
    if (acquired != MsAcquire::Ok) {
        if (acquired == MsAcquire::NeedsDialog) {
            if (log.m_verbose) {
                log.logInfo("Unable to check for private key existence because Windows would display a UI dialog.");
                log.logInfo("This can happen if the cert is on a different smartcard than what is currently in the reader.");
            }
            notExportable = true;
        } else if (log.m_verbose) {
            log.logInfo("Unable to acquire private key.");
        }
        return false;
    }
    if (log.m_verbose)
        log.logInfo("Acquired private key info. (this is not the same as exporting the private key)");
    if (avoidUi) {
        if (log.m_verbose)
            log.logInfo("Skipping private key access to avoid chance of interactive security dialog from appearing...");
        return false;
    }

    bool ok = false;
    bool useCapi = cert.keySpec() != kCertNcryptKeySpec;
    if (!useCapi) {
        XString password;
        exportPassword(password);
        DataBuffer blob;
        blob.m_secure = 1;
        int failPoint = 0;
        uint32_t status = 0;
        bool exported = exportWithCng(*info, password, blob, notExportable, failPoint, status, log);
        if (!exported) {
            log.logDataInt("failPoint", failPoint);
            log.logDataHex32("secStatus", status);
            if (failPoint == kCngExportOpenKey && (status == kNteBadKeyset || status == kNteNoKey)) {
                log.logInfo("Retrying with CNG at lower priority...");
                cert.releasePrivateKeyHandle();
                if (cert.acquirePrivateKey(false, log) != MsAcquire::Ok) {
                    if (log.m_verbose)
                        log.logInfo("Unable to acquire private key.");
                    notExportable = true;
                    password.secureClear();
                    return false;
                }
                if (cert.keySpec() != kCertNcryptKeySpec) {
                    useCapi = true;
                } else {
                    log.logInfo("Acquired another CNG provider/key...");
                    exported = exportWithCng(*info, password, blob, notExportable, failPoint, status, log);
                    if (!exported) {
                        log.logError("Failed again..");
                        log.logDataInt("failPoint", failPoint);
                        log.logDataUint32("secStatus", status);
                        log.logError("(warning) Cannot export private key to PKCS8 via CNG.");
                        notExportable = true;
                    }
                }
            } else {
                log.logError("(warning) Cannot export private key to PKCS8 via CNG.");
                notExportable = true;
            }
        }
        if (exported) {
            uint32_t consumed = 0;
            AsnRef tree(Asn1::DecodeToAsn(blob.getData(), blob.getSize(), consumed, log));
            if (!tree.p) {
                log.logError("(error) Unable to parse PCKS8 exported via CNG.");
                blob.secureClear();
                password.secureClear();
                return false;
            }
            int decryptFail = 0;
            ok = pkcs8_decryptKey(tree.p, password.getUtf8(), der, nullptr, decryptFail, log);
            if (!ok)
                log.logDataInt("failPoint", decryptFail);
            else if (log.m_verbose)
                log.logDataUint32("privateKeySizeInBytes", der.getSize());
        }
        blob.secureClear();
        password.secureClear();
    }
    if (useCapi) {
        if (log.m_verbose)
            log.logInfo("Using legacy CryptoAPI.  Calling CryptGetUserKey...");
        SysKeyHandle *userKey = nullptr;
        if (!sysCryptGetUserKey(cert.keyHandle(), cert.keySpec(), userKey)) {
            log.logLastWindowsError();
            return false;
        }
        ok = cryptoKeyExport(userKey, der, notExportable, log);
        if (ok) {
            if (log.m_verbose)
                log.logDataUint32("privateKeySizeInBytes", der.getSize());
        } else {
            log.logError("(warning) Cannot export private key.");
        }
        sysCryptDestroyKey(userKey);
    }

    cert.m_exportAttempted = true;
    cert.m_notExportable = notExportable;
    if (ok && der.getSize() != 0)
        cert.m_cachedKey.setSecData(cert.m_secureDataKey, der);
    if (!ok)
        log.logError("MsGetCertPrivateKeyAsDer failed.");
    return ok;
}
