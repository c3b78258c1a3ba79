// ClsSecureString: the public secure text (a password handed to a login). The text is kept
// encrypted under the object's own random key and decrypted only into the caller's buffer.
#pragma once
#include "foundation/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ovSecureData.h"

class LogBase;
class XString;

class ClsSecureString : public ClsBase {
public:
    // One reference held by the caller; null when memory is exhausted.
    static ClsSecureString *create();
    ~ClsSecureString() override;
    ClsSecureString(const ClsSecureString &) = delete;
    ClsSecureString &operator=(const ClsSecureString &) = delete;

    // Replaces the kept text; null or empty keeps nothing.
    bool setText(const char *utf8, LogBase &log);
    // out is marked secure and cleared, then receives the plain text.
    bool getText(XString &out, LogBase &log);
    // The encrypted bytes as kept, for callers that must prove the clear text is not held.
    void getKeptBytes(DataBuffer &out);

private:
    ClsSecureString();

    DataBuffer m_key;  // secure; filled with random bytes on the first store
    ovSecureString m_secure;
};
