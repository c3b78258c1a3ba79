// Data sources: the streaming input of the library (a file or a memory block read in chunks)
// with byte counting, an optional CRC-32 and hash stage, progress with abort, and the copy
// loops that move a source, or an exact number of its bytes, into an output sink.
#pragma once
#include <cstdint>

#include "foundation/OrvaneCritSec.h"
#include "foundation/StringBuffer.h"
#include "text/ZipCRC.h"

class DataBuffer;
class LogBase;
class OrvaneHandle;
class ProgressMonitor;
class XString;
class _ovIoParams;
class _ovOutput;

// Fed every byte read through the counting operations.
class _ovSourceHashStage {
public:
    virtual ~_ovSourceHashStage() = default;
    virtual void feedBytes(const unsigned char *data, uint32_t n, LogBase &log) = 0;
};

constexpr uint32_t kSourceGeneric = 0;
constexpr uint32_t kSourceMemory = 1;
constexpr uint32_t kSourceFile = 2;

class _ovDataSource {
public:
    _ovDataSource();
    virtual ~_ovDataSource();
    _ovDataSource(const _ovDataSource &) = delete;
    _ovDataSource &operator=(const _ovDataSource &) = delete;

    // Raw reads and positioning; the base is an empty source. The raw reads neither count
    // nor checksum nor report progress.
    virtual void closeSource();
    virtual bool readSourceChunk(unsigned char *buf, uint32_t max, uint32_t &numRead, bool &endOfStream,
                                 _ovIoParams &params, uint32_t timeoutMs, LogBase &log);
    virtual bool readSourceDb(DataBuffer &out, bool &endOfStream, _ovIoParams &params, uint32_t max, uint32_t timeoutMs,
                              LogBase &log);
    virtual bool endOfStream();
    virtual bool seekAbsolute(int64_t position, LogBase &log);
    virtual bool seekRelative(int64_t offset, LogBase &log);
    virtual int64_t getPosition();
    virtual void rewind();
    virtual bool findUint32Marker(uint32_t marker, LogBase &log);
    virtual bool skipBytes(int64_t count, _ovIoParams &params, LogBase &log);

    bool copyToOutput(_ovOutput &out, uint64_t &copied, _ovIoParams &params, uint32_t timeoutMs, LogBase &log);
    bool copyNToOutputWithBuffer(_ovOutput &out, int64_t count, unsigned char *buf, uint32_t bufLen,
                                 _ovIoParams &params, uint32_t timeoutMs, LogBase &log);
    bool copyNToOutputPM(_ovOutput &out, int64_t count, _ovIoParams &params, uint32_t timeoutMs, LogBase &log);
    bool copyNToOutput(_ovOutput &out, int64_t count, ProgressMonitor *pm, LogBase &log);

    bool readSource(unsigned char *buf, uint32_t max, uint32_t &numRead, bool &endOfStream, _ovIoParams &params,
                    uint32_t timeoutMs, LogBase &log);
    bool readSourceWithPm(unsigned char *buf, uint32_t max, uint32_t &numRead, ProgressMonitor *pm, LogBase &log);
    uint32_t readSourcePM(unsigned char *buf, uint32_t max, _ovIoParams &params, uint32_t timeoutMs, LogBase &log);

    uint32_t getCrc32() const;
    // Takes ownership of the stage (null removes it).
    void setHashStage(_ovSourceHashStage *stage);

    ZipCRC m_crc;
    _ovSourceHashStage *m_hashStage;
    uint64_t m_bytesRead;
    uint32_t m_sourceKind;
    bool m_computeCrc;
    bool m_consumeMode;

protected:
    // Counts n bytes just read, with the CRC and the hash stage.
    void accountRead(const unsigned char *buf, uint32_t n, LogBase &log);
    // True when the monitor asks to stop after n bytes.
    bool progressAsksAbort(uint32_t n, ProgressMonitor *pm, LogBase &log);
};

class _ovFileDataSource : public _ovDataSource, public OrvaneCritSec {
public:
    _ovFileDataSource();
    ~_ovFileDataSource() override;

    bool openDataSourceFile(XString &path, LogBase &log);
    bool openDataSourceFileUtf8(const char *pathUtf8, LogBase &log);
    void closeFile();
    int64_t getFileSize64(LogBase &log);

    void closeSource() override;
    bool readSourceChunk(unsigned char *buf, uint32_t max, uint32_t &numRead, bool &endOfStream, _ovIoParams &params,
                         uint32_t timeoutMs, LogBase &log) override;
    bool readSourceDb(DataBuffer &out, bool &endOfStream, _ovIoParams &params, uint32_t max, uint32_t timeoutMs,
                      LogBase &log) override;
    bool endOfStream() override;
    bool seekAbsolute(int64_t position, LogBase &log) override;
    bool seekRelative(int64_t offset, LogBase &log) override;
    int64_t getPosition() override;
    void rewind() override;
    bool findUint32Marker(uint32_t marker, LogBase &log) override;
    bool skipBytes(int64_t count, _ovIoParams &params, LogBase &log) override;

    unsigned char *m_readBuffer;  // 65,536 bytes, allocated on the first readSourceDb
    bool m_eof;
    OrvaneHandle *m_file;
    orvane::StringBuffer m_path;
    bool m_notFound;
    bool m_accessDenied;
};

class _ovMemoryDataSource : public _ovDataSource {
public:
    _ovMemoryDataSource();
    ~_ovMemoryDataSource() override;

    // Points the source at a block it does not own, position 0.
    void initializeMemSource(const unsigned char *data, uint32_t size);

    void closeSource() override;
    bool readSourceChunk(unsigned char *buf, uint32_t max, uint32_t &numRead, bool &endOfStream, _ovIoParams &params,
                         uint32_t timeoutMs, LogBase &log) override;
    bool readSourceDb(DataBuffer &out, bool &endOfStream, _ovIoParams &params, uint32_t max, uint32_t timeoutMs,
                      LogBase &log) override;
    bool endOfStream() override;
    bool seekAbsolute(int64_t position, LogBase &log) override;
    bool seekRelative(int64_t offset, LogBase &log) override;
    int64_t getPosition() override;
    void rewind() override;
    bool findUint32Marker(uint32_t marker, LogBase &log) override;
    bool skipBytes(int64_t count, _ovIoParams &params, LogBase &log) override;

    bool m_ownsData;
    const unsigned char *m_data;
    int64_t m_size;
    int64_t m_position;
};
