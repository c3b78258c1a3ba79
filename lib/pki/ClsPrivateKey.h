// ClsPrivateKey: the object that carries one private key in a key container; the PEM container
// makes one for each private key it hands out. The key container wipes the key's numbers when
// the object goes.
#pragma once
#include "foundation/ClsBase.h"
#include "pki/_ovPublicKey.h"

class DataBuffer;
namespace orvane {
class StringBuffer;
}

class ClsPrivateKey : public ClsBase {
public:
    // Waits for an operation another thread is still running on the key before tearing it down.
    ~ClsPrivateKey() override;
    ClsPrivateKey(const ClsPrivateKey &) = delete;
    ClsPrivateKey &operator=(const ClsPrivateKey &) = delete;

    // A new, empty object with one reference for the caller; null when memory runs out.
    static ClsPrivateKey *create();

    // Loads any DER key form; the caller's buffer is marked secure (wiped when released).
    bool loadAnyDer(DataBuffer &der, LogBase &log);
    // The private key as XML into a cleared, secure text.
    bool getPrivateKeyXml(orvane::StringBuffer &out, LogBase &log);
    // Copies the key (and its bag attributes) into another container.
    bool copyKeyInto(_ovPublicKey &out, LogBase &log);

private:
    ClsPrivateKey() = default;

    _ovPublicKey m_key;  // guarded by the object's lock
};
