// The record protection of one direction: the suite, keys and IVs, the sequence number and the
// cipher state that carries over from record to record. A fresh set is the null state (no
// cipher, "NULL" suite): records pass in the clear.
#pragma once
#include <cstdint>

#include "crypto/cipher/_ovSymSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"
#include "tls/TlsCipherSuite.h"

class _ovCrypt;

constexpr uint32_t kTlsSecurityParamsCheck = 0xab450092;

class TlsSecurityParams : public OrvaneObject {
public:
    // Null when memory runs out.
    static TlsSecurityParams *createNew();
    ~TlsSecurityParams() override;
    TlsSecurityParams(const TlsSecurityParams &) = delete;
    TlsSecurityParams &operator=(const TlsSecurityParams &) = delete;

    bool checkValueOk() const { return m_checkValue == kTlsSecurityParamsCheck; }
    void resetSequence();
    // Big-endian byte counter with carry.
    void incrementSequence();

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
    _ovCrypt *m_cipher = nullptr;  // owned
    DataBuffer m_macKey;  // secure

private:
    TlsSecurityParams();
};
