// The RSA object and its signing router. Device routes are tried in a fixed order (card,
// token, system store); a failing card or token route falls through to the next one, the
// system store ends the attempt. Signatures leave every route big-endian.
#include "pki/ClsRsa.h"

#include <new>

#include "crypto/cipher/_ovSymSettings.h"
#include "crypto/hash/HashRegistry.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/OrvaneCritSec.h"
#include "pk/RsaOps.h"
#include "pki/Certificate.h"
#include "pki/ClsCert.h"
#include "pki/ClsPrivateKey.h"
#include "pki/KeyText.h"
#include "pki/_ovPublicKey.h"
#include "pki/windows/CngAccess.h"
#include "pki/windows/DeviceSign.h"

ClsRsa *ClsRsa::create() { return new (std::nothrow) ClsRsa(); }

ClsRsa::~ClsRsa()
{
    if (m_signingCert)
        m_signingCert->decRefCount();
}

void ClsRsa::setSigningCert(ClsCert *cert)
{
    CritSecExitor cs(this);
    if (cert)
        cert->incRefCount();
    if (m_signingCert)
        m_signingCert->decRefCount();
    m_signingCert = cert;
}

bool ClsRsa::ImportPrivateKeyObj(ClsPrivateKey &key)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(this, "ImportPrivateKeyObj");
    orvane::StringBuffer xml;
    xml.setSecure(true);
    bool ok = key.getPrivateKeyXml(xml, m_log);
    if (ok) {
        XString text;
        text.setSecureX(true);
        text.setFromSbUtf8(xml);
        xml.secureClear();
        ok = importPrivateKey(text, m_log);
        text.secureClear();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsRsa::importPrivateKey(XString &keyText, LogBase &log)
{
    LogContextExitor ctx(log, "importPrivateKey");
    _ovPublicKey key;
    if (!loadAnyString(key, true, keyText, log))
        return false;
    if (!key.isRsa()) {
        log.logError("Was not an RSA key.");
        return false;
    }
    m_key.copyFrom(*key.getRsaKey());
    return true;
}

bool ClsRsa::signBytes(const char *hashName, const DataBuffer &data, DataBuffer &sig, LogBase &log)
{
    return rsa_sign(hashName, true, data, sig, log);
}

namespace {

// Card route: true when the card signed.
bool signWithCard(Certificate &cert, bool pss, int hashId, const DataBuffer &hash, DataBuffer &sig, LogBase &log)
{
    LogContextExitor ctx(log, "rsa_scMinidriver_sign");
    orvane::StringBuffer hashName;
    hashAlgorithmName(hashId, hashName);
    return certCardSign(cert, hashName.getString(), pss ? "PSS" : "PKCS", hash, sig, log);
}

// Token route: true when the token signed.
bool signWithToken(Certificate &cert, bool pss, int hashId, const DataBuffer &hash, DataBuffer &sig, LogBase &log)
{
    LogContextExitor ctx(log, "rsa_pkcs11_sign");
    return certTokenSign(cert, "Already PIN authenticated with the smart card.", pss, hashId, true, hash, sig, log);
}

}  // namespace

bool ClsRsa::rsa_sign(const char *hashName, bool hashFirst, const DataBuffer &input, DataBuffer &sig, LogBase &log)
{
    LogContextExitor ctx(log, "rsa_sign");
    if (!m_signingCert) {
        const int bits = m_key.getModulusBits();
        if (bits == 0) {
            log.logError("No signature key.");
            return false;
        }
        if (log.m_verbose)
            log.logDataInt("modulus_bitlen", bits);
    }
    const int hashId = hashAlgorithmIdFromName(hashName);
    DataBuffer hash;
    if (hashFirst) {
        if (hashBytesToBuffer(input.getData(), input.getSize(), hashId, hash) != HashStatus::Ok)
            return false;
    } else if (!hash.append(input.getData(), input.getSize())) {
        return false;
    }

    bool ok = false;
    if (m_signingCert) {
        Certificate *cert = m_signingCert->getCertificate();
        if (cert) {
            const bool noCard = log.m_options.containsSubstringNoCase("NoScMinidriver");
            const bool noToken = log.m_options.containsSubstringNoCase("NoPkcs11");
            if (cert->scMinidriverSession() && !noCard)
                ok = signWithCard(*cert, m_pss != 0, hashId, hash, sig, log);
            if (!ok && cert->pkcs11Session() && cert->pkcs11KeyHandle() && !noToken)
                ok = signWithToken(*cert, m_pss != 0, hashId, hash, sig, log);
            if (!ok) {
                _ovPublicKey pub;
                if (!getCertPublicKey(*cert, pub, log))
                    return false;
                if (!msCngSignWithCert(*cert, true, m_pss != 0, hashId, pub.getKeySizeBits(), hash.getData(),
                                       hash.getSize(), sig, log)) {
                    log.logError("Failed to sign using CNG/Crypto API.");
                    return false;
                }
                ok = true;
            }
        }
    } else {
        ok = padAndSignHash(hash.getData(), hash.getSize(), m_pss ? kRsaPadPss : kRsaPadPkcs15, hashId, m_pssSaltLen,
                            m_key, kRsaPrivate, true, sig, log);
    }

    if (log.m_verbose)
        log.logData("byteOrder", m_littleEndian ? "LittleEndian" : "BigEndian");
    if (ok && m_littleEndian)
        sig.reverseBytes();
    return ok;
}

PemCipherParams pemEncryptionAlgorithmParams(const char *name)
{
    orvane::StringBuffer n(name ? name : "");
    n.trimWhitespace();
    n.toLowerCase();
    if (n.equals("aes128"))
        return {cipher::kAlgAes, 128, 16};
    if (n.equals("aes192"))
        return {cipher::kAlgAes, 192, 16};
    if (n.equals("aes256"))
        return {cipher::kAlgAes, 256, 16};
    return {cipher::kAlgDes, 192, 8};
}
