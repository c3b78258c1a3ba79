// ClsPem: the PEM container. It scans a PEM text block by block (or takes a text without any
// BEGIN line as the base64 of one DER key) and keeps the private keys it finds, with their
// "Key Attributes", and the certificates of CERTIFICATE and PKCS7 blocks (parsed at once). Blocks
// of other kinds (requests, CRLs, public keys) are skipped.
#pragma once
#include <cstdint>

#include "foundation/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "pki/_ovPublicKey.h"

class Certificate;
class ClsCert;
class ProgressMonitor;
class XString;

// The private-key entry of the container.
class UnshroudedKey2 : public NonRefCountedObj {
public:
    UnshroudedKey2() = default;
    ~UnshroudedKey2() override = default;
    static UnshroudedKey2 *createNewObject();  // null when memory is exhausted

    _ovPublicKey m_key;
};

enum class PemClassId : uint32_t { Pem = 14 };

class ClsPem : public ClsBase {
public:
    ~ClsPem() override;
    ClsPem(const ClsPem &) = delete;
    ClsPem &operator=(const ClsPem &) = delete;

    // One reference for the caller; null when memory runs out.
    static ClsPem *createNewObject();

    // Parses the whole text; one failed block fails the result while the other blocks still
    // load. Unless append mode is on, the container is emptied first. pm may be null.
    bool clsLoadPem(XString &text, XString &password, ProgressMonitor *pm, LogBase &log);
    // One block by its label; labels of kinds not kept here are skipped with success.
    bool addPemItem(const char *label, const char *body, const char *keyAttributes, XString &password, LogBase &log);

    int getNumPrivateKeys();
    int getNumCerts();
    // The certificate at the index (kept by the container), or null.
    Certificate *getCertificate(int index, LogBase &log);
    // The certificate at the index as a new public certificate object, after the first private
    // key whose identity matches its public key was copied into it; null when there is none.
    ClsCert *getCert(int index, LogBase &log);
    // The certificates of a PKCS#7 bundle (DER) appended to the container.
    bool loadP7b(const DataBuffer &der, ProgressMonitor *pm, LogBase &log);
    // Clears the container and copies the key at the index into it.
    bool loadPrivateKey(int index, _ovPublicKey &out, LogBase &log);
    bool getFirstValidPrivateKey(_ovPublicKey &out, LogBase &log);
    int getNumPublicKeys();
    // The first public key (in its short DER form), else the first private key whole.
    bool getFirstValidPublicKey(_ovPublicKey &out, LogBase &log);

    void setAppendMode(bool on) { m_appendMode = on; }

    uint32_t m_classId = static_cast<uint32_t>(PemClassId::Pem);

private:
    ClsPem();
    void clearLists();

    ExtPtrArray m_privateKeys;  // owning, UnshroudedKey2
    ExtPtrArray m_publicKeys;  // owning, _ovPublicKey
    ExtPtrArray m_certs;  // owning, CertificateHolder
    bool m_appendMode = false;
};
