// Card and token signing with the PIN step, under the session's lock. PINs stay in secure
// buffers and are wiped before return.
#include "pki/windows/DeviceSign.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/OrvaneCritSec.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/windows/Pkcs11Session.h"
#include "pki/windows/ScMinidriverSession.h"

namespace {

// The certificate's PIN in a buffer wiped when it goes.
struct CertPin {
    XString pin;
    explicit CertPin(Certificate &cert)
    {
        pin.setSecureX(true);
        cert.getSmartCardPin(pin);
    }
    ~CertPin() { pin.secureClear(); }
    CertPin(const CertPin &) = delete;
    CertPin &operator=(const CertPin &) = delete;
};

}  // namespace

bool certCardSign(Certificate &cert, const char *paddingHash, const char *paddingScheme, const DataBuffer &data,
                  DataBuffer &sig, LogBase &log)
{
    ScMinidriverSession *card = cert.scMinidriverSession();
    if (!card)
        return false;
    CertPin pin(cert);
    bool ok;
    {
        CritSecExitor cs(card);
        if (card->isAuthenticated() && !card->needsCardLoginEveryTime(log))
            log.logInfo("Already PIN authenticated with the smartcard.");
        else if (pin.pin.isEmpty())
            log.logInfo("No smartcard PIN was set.");
        else
            card->multiPinAuthenticate(pin.pin.getUtf8(), log);
        card->setRsaPaddingHash(paddingHash);
        card->setRsaPaddingScheme(paddingScheme);
        ok = card->scSignData(cert.scContainerIndex(), cert.scKeyIsKeyExchange() ? "kex" : "sig", "none", data, sig,
                              log);
    }
    if (!ok)
        log.logError("Failed to sign using ScMinidriver session.");
    return ok;
}

bool certTokenSign(Certificate &cert, const char *alreadyLoggedInText, bool pss, int hashId, bool digestInfo,
                   const DataBuffer &data, DataBuffer &sig, LogBase &log)
{
    Pkcs11Session *token = cert.pkcs11Session();
    if (!token)
        return false;
    CertPin pin(cert);
    bool ok = false;
    {
        CritSecExitor cs(token);
        if (token->isUserLoggedIn()) {
            log.logInfo(alreadyLoggedInText);
            if (pin.pin.isEmpty())
                log.logInfo("Warning: Smart card PIN is not set.");
        } else if (!pin.pin.isEmpty()) {
            log.logInfo("Smart card PIN authentication by PKCS11...");
            token->pkcs11Login(kCkuUser, pin.pin.getUtf8(), false, log);
        }
        auto sign = [&] {
            return token->pkcs11_sign(cert.pkcs11KeyHandle(), cert.pkcs11KeyType(), cert.pkcs11SigLen(), pss, hashId,
                                      digestInfo, hashId, data, sig, log);
        };
        ok = sign();
        if (!ok && token->lastReturnValue() == kCkrUserNotLoggedIn && !pin.pin.isEmpty()) {
            LogContextExitor retry(log, "retryLogin");
            token->setUserLoggedIn(false);
            if (token->pkcs11Login(kCkuUser, pin.pin.getUtf8(), false, log)) {
                log.logInfo("Login retry succeeded.  Trying to sign again.");
                ok = sign();
            } else {
                log.logError("Login retry failed.");
            }
        }
    }
    if (!ok)
        log.logError("Failed to sign using the PKCS11 session.");
    return ok;
}
