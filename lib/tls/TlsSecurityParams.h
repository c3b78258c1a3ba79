// The record protection of one direction: the suite, keys and IVs, the sequence number and the
// cipher state that carries over from record to record. A fresh set is the null state (no
// cipher, "NULL" suite): records pass in the clear. It seals outgoing fragments and opens
// incoming records without any I/O, so every protection is reachable from a test.
#pragma once
#include <cstdint>

#include "crypto/cipher/Aead.h"
#include "crypto/cipher/_ovSymSettings.h"
#include "crypto/hash/HmacContext.h"
#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsRecord.h"

class _ovCrypt;
class LogBase;

constexpr uint32_t kTlsSecurityParamsCheck = 0xab450092;

class TlsSecurityParams : public OrvaneObject {
public:
    enum : uint32_t {
        kHeaderLength = 5,
        kMaxFragment = 16384,
        kOutputRecordReserve = 16504,  // header, explicit IV, a whole fragment, MAC and padding
        kAeadTagLength = 16,
        kAeadNonceLength = 12,
        kGcmFixedIvLength = 4,
        kGcmExplicitNonceLength = 8,
        kMaxMacLength = 48,
    };

    // Null when memory runs out.
    static TlsSecurityParams *createNew();
    ~TlsSecurityParams() override;
    TlsSecurityParams(const TlsSecurityParams &) = delete;
    TlsSecurityParams &operator=(const TlsSecurityParams &) = delete;

    bool checkValueOk() const { return m_checkValue == kTlsSecurityParamsCheck; }
    void resetSequence();
    // Big-endian byte counter with carry.
    void incrementSequence();

    // Keys the set for a suite (both key schedules): the cipher key, the MAC key (suites with a
    // MAC), and the IV: the first chaining block of a CBC suite, the fixed IV (m_fixedIv) of an
    // AEAD suite. incoming: this set decrypts. Marks the cipher active.
    bool setKeys(const TlsCipherSuite &suite, bool incoming, const unsigned char *key, uint32_t keyLen,
                 const unsigned char *macKey, uint32_t macLen, const unsigned char *iv, uint32_t ivLen, LogBase &log);

    // Appends the protected fragment of data (the form of the suite and version) to out and
    // returns Ok; on failure out is as it was. Version 3.4 is TLS 1.3: the real type goes
    // inside. Does not move the sequence number.
    TlsRecordStatus encryptFragment(uint8_t type, uint32_t major, uint32_t minor, const unsigned char *data,
                                    uint32_t n, DataBuffer &out, LogBase &log);
    // The whole record in m_outputRecord: the header (a TLS 1.3 record says version 3.3, and
    // type 23 once protected) and the fragment. Moves the sequence number on, also on
    // failure: the record is spent once built.
    TlsRecordStatus sealRecord(uint8_t type, uint32_t major, uint32_t minor, const unsigned char *data, uint32_t n,
                               LogBase &log);
    // Checks and unprotects a record read under this set, in place: afterwards the body is
    // the plain text (for TLS 1.1+ CBC still behind its explicit IV block, see
    // explicitIvLength), and under TLS 1.3 the type is the inner type and the version 3.4.
    // negotiatedMinor picks the forms (4: TLS 1.3). Moves the sequence number on when Ok.
    TlsRecordStatus openRecord(TlsRawRecord &rec, uint32_t negotiatedMinor, LogBase &log);
    // The longest record body a peer may send under this set at that version (minor 4: TLS
    // 1.3): the plaintext limit while no cipher is active, else the protected one.
    uint32_t maxRecordBody(uint32_t negotiatedMinor) const;
    // Length of the explicit IV block that leads the plain text of a record opened under this
    // set at that version: the record IV length of a TLS 1.1/1.2 CBC suite, else 0.
    uint32_t explicitIvLength(uint32_t minor) const;

    // The record MAC over sequence number, type, version (not for SSL 3.0), length and data;
    // writes macLength() bytes and returns that length (0 when the suite has no MAC).
    uint32_t computeRecordMac(uint8_t type, uint32_t major, uint32_t minor, const unsigned char *data, uint32_t n,
                              unsigned char *out);
    uint32_t macLength() const;

    DataBuffer m_outputRecord;  // the record under construction
    DataBuffer m_nonce;
    DataBuffer m_fragment;
    DataBuffer m_macInput;
    DataBuffer m_header;  // the 5-byte header of the record being read
    uint32_t m_checkValue = kTlsSecurityParamsCheck;
    bool m_cipherActive = false;
    bool m_notStreamCipher = true;
    TlsCipherSuite m_suite;
    DataBuffer m_fixedIv;
    unsigned char m_sequence[8] = {};
    _ovCryptContext m_cipherContext;
    _ovSymSettings m_cipherSettings;
    _ovCrypt *m_cipher = nullptr;  // owned; the CBC and stream suites
    DataBuffer m_macKey;  // secure

private:
    TlsSecurityParams();

    bool isSsl3(uint32_t major, uint32_t minor) const { return major == 3 && minor == 0; }
    bool macSuite() const;
    // The 12-byte nonce of a record for the set's AEAD mode at that version.
    TlsRecordStatus aeadNonce(bool tls13, bool writing, unsigned char nonce[kAeadNonceLength]) const;
    TlsRecordStatus encryptAead(uint8_t type, uint32_t major, uint32_t minor, const unsigned char *data, uint32_t n,
                                DataBuffer &out);
    TlsRecordStatus encryptMacThenCipher(uint8_t type, uint32_t major, uint32_t minor, const unsigned char *data,
                                         uint32_t n, DataBuffer &out);
    TlsRecordStatus openAead(TlsRawRecord &rec, bool tls13);
    TlsRecordStatus openCbc(TlsRawRecord &rec);
    TlsRecordStatus openStream(TlsRawRecord &rec);
    TlsRecordStatus innerContentType(TlsRawRecord &rec, bool gcm);

    Aead m_aead;  // the GCM and ChaCha20-Poly1305 suites
    HmacContext m_hmac;  // keyed with the MAC key (TLS 1.0-1.2)
    DataBuffer m_work;  // secure: plain text on its way in or out
};
