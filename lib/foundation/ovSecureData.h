// Containers that keep a secret encrypted in memory (AES-256-CBC under a caller-held 32-byte
// key) and hand the plain bytes out only into buffers the caller passes. An empty key is
// filled with 32 bytes from the process-wide random source on first store.
#pragma once
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/OrvaneObject.h"

class LogBase;
class XString;

class ovSecureData : public OrvaneObject {
public:
    ovSecureData() { m_encrypted.m_secure = 1; }
    ~ovSecureData() override;

    // Replaces the content by the encrypted bytes (n = 0 or null bytes: empty).
    bool setSecBytes(DataBuffer &key, const unsigned char *bytes, uint32_t n, LogBase &log);
    bool setSecData(DataBuffer &key, DataBuffer &plain);
    // out (cleared, marked secure) receives the plain bytes; an empty container succeeds
    // with out empty; an empty key fails.
    bool getSecData(DataBuffer &key, DataBuffer &out, LogBase &log);
    bool isEmpty() const { return m_encrypted.getSize() == 0; }
    void secureClear();
    // The encrypted form as kept (never the plain bytes).
    const DataBuffer &keptBytes() const { return m_encrypted; }

private:
    DataBuffer m_encrypted;
};

class ovSecureString : public OrvaneObject {
public:
    ovSecureString() = default;
    ~ovSecureString() override = default;

    bool setSecString(DataBuffer &key, const char *utf8, LogBase &log);
    bool getSecString(DataBuffer &key, XString &out, LogBase &log);
    void secureClear() { m_data.secureClear(); }
    const DataBuffer &keptBytes() const { return m_data.keptBytes(); }

private:
    ovSecureData m_data;
};
