// A store-held certificate's private key as DER: a key-storage key is exported as an encrypted
// PKCS#8 blob under a transient password and decrypted here; a legacy key is exported as a
// PRIVATEKEYBLOB and converted to PKCS#1. The result, or the finding that the key may not
// leave, is remembered on the MsCertificate so that the system is asked once.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class MsCertificate;
class SysKeyHandle;

bool msCertGetPrivateKeyAsDER(MsCertificate &cert, bool avoidUi, DataBuffer &der, bool &notExportable, LogBase &log);
bool cryptoKeyExport(SysKeyHandle *key, DataBuffer &der, bool &notExportable, LogBase &log);
// The PKCS#1 RSAPrivateKey of a PRIVATEKEYBLOB (header fields are not examined); false for a
// blob shorter than its bit length says.
bool privateKeyBlobToPkcs1(const DataBuffer &blob, DataBuffer &der);
