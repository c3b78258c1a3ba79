// Output sinks: the base every streaming writer goes through (pieces for an optional
// transform stage, byte counts, Adler-32, rate and percent counters, abort after each write),
// a sink into a DataBuffer that may reroute itself to a file, and a sink into a file.
#pragma once
#include <cstdint>

#include "foundation/OrvaneCritSec.h"
#include "foundation/XString.h"
#include "services/OrvaneHandle.h"

class DataBuffer;
class LogBase;
class ProgressMonitor;
class PerformanceMon;
class _ovIoParams;
namespace orvane {
class StringBuffer;
}

// A transform stage rewrites each piece in place before the raw write.
class _ovOutputStage {
public:
    virtual ~_ovOutputStage() = default;
    virtual bool transformInPlace(unsigned char *buf, uint32_t n, LogBase &log) = 0;
};

constexpr uint32_t kSinkGeneric = 0;
constexpr uint32_t kSinkMemory = 1;
constexpr uint32_t kSinkFile = 2;

class _ovOutput {
public:
    _ovOutput();
    virtual ~_ovOutput();
    _ovOutput(const _ovOutput &) = delete;
    _ovOutput &operator=(const _ovOutput &) = delete;

    // The raw write and positioning of a concrete sink; the base accepts and discards.
    virtual bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log);
    virtual bool seekToEnd(LogBase &log);
    virtual bool seekAbsolute(uint64_t position, LogBase &log);
    virtual int64_t getPosition();
    virtual bool resetOutput(LogBase &log);

    bool writeBytes(const void *data, uint32_t n, _ovIoParams &params, LogBase &log);
    bool writeBytesPM(const void *data, uint32_t n, ProgressMonitor *pm, LogBase &log);

    // Lent space: a sink that keeps its bytes in memory may lend the space right after them,
    // so that a producer writes its output there in place and hands it over with writeLent
    // instead of a copy. The sink may make room for up to `wish` bytes; the result holds at
    // least `least` (their count in `room`), or is null when the sink lends less or has a
    // transform stage. The space stays valid, and nothing else writes to the sink, until the
    // producer's last writeLent; bytes past those handed over may be scribbled on.
    unsigned char *lendSpace(uint32_t least, uint32_t wish, uint32_t &room, LogBase &log);
    // Takes the n bytes at p, the start of the lent space, as writeBytes takes written ones
    // (counters, Adler-32, progress and abort); the lent space then starts after them.
    bool writeLent(const unsigned char *p, uint32_t n, ProgressMonitor *pm, LogBase &log);
    bool writeDb(const DataBuffer &db, _ovIoParams &params, LogBase &log);
    bool writeSb(const orvane::StringBuffer &sb, _ovIoParams &params, LogBase &log);
    bool writeString(const char *s, _ovIoParams &params, LogBase &log);

    void beginPerfChunk(ProgressMonitor *pm, LogBase &log);
    void endPerfChunk(ProgressMonitor *pm, LogBase &log);

    // Takes ownership of the stage (null removes it).
    void setStage(_ovOutputStage *stage);

    _ovOutputStage *m_encoder;
    uint32_t m_sinkKind;
    bool m_failed;
    uint64_t m_bytesWritten;
    bool m_computeAdler;
    uint32_t m_adler;
    bool m_consumeMode;
    uint32_t m_runStartTick;
    uint32_t *m_rateOut;
    int64_t *m_countOut;
    PerformanceMon *m_rateMonitor;
    int64_t m_expectedTotal;
    uint32_t *m_percentOut;

protected:
    // What a concrete sink lends (the base: nothing), having made room for `wish` bytes where it
    // can, and how it takes the lent bytes over.
    virtual unsigned char *lendableSpace(uint32_t wish, uint32_t &room, LogBase &log);
    virtual bool acceptLent(uint32_t n, LogBase &log);

private:
    // Counters, Adler-32 of p, the raw write (`store`) and the abort check of one piece.
    template <class Store>
    bool deliver(const unsigned char *p, uint32_t n, ProgressMonitor *pm, LogBase &log, Store store);
    void updateCounters(uint32_t n, ProgressMonitor *pm, LogBase &log);
    // True when the monitor asks to stop after a piece of n bytes.
    bool progressAsksAbort(uint32_t n, ProgressMonitor *pm, LogBase &log);
};

class OutputFile;

class OutputDataBuffer : public _ovOutput {
public:
    explicit OutputDataBuffer(DataBuffer *target);
    ~OutputDataBuffer() override;

    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log) override;
    bool seekToEnd(LogBase &log) override;
    bool seekAbsolute(uint64_t position, LogBase &log) override;
    int64_t getPosition() override;
    bool resetOutput(LogBase &log) override;

    DataBuffer *getTargetBuffer();
    bool ensureCapacity(uint32_t n);
    // Past rerouteSize bytes (0 = never) the content moves to a new file at this path.
    void setReroute(uint32_t size, const char *pathUtf8);

    DataBuffer *m_target;  // not owned
    uint32_t m_writeIndex;
    bool m_memFailed;
    uint32_t m_rerouteSize;
    XString m_reroutePath;
    bool m_rerouted;
    OutputFile *m_rerouteFile;
    bool m_rerouteFailed;

protected:
    // Lends the target's spare capacity after its end (grown as writes grow it) while the
    // output goes to the end of the target and no reroute to a file is set.
    unsigned char *lendableSpace(uint32_t wish, uint32_t &room, LogBase &log) override;
    bool acceptLent(uint32_t n, LogBase &log) override;

private:
    // The target when it is still valid; forgets it otherwise.
    DataBuffer *liveTarget();
    // Capacity for `needed` bytes by the sink's growth steps; false (logged) when memory runs out.
    bool growTo(uint32_t needed, uint32_t n, LogBase &log);
};

class OutputFile : public _ovOutput, public OrvaneCritSec {
public:
    // mode 1: delete, open unshared; 4: delete, open shared; 2 and others: open shared at end.
    OutputFile(const char *pathUtf8, int mode, bool &ok, int &errorKind, LogBase &log);
    ~OutputFile() override;

    static OutputFile *createFileUtf8(const char *pathUtf8, LogBase &log);
    static OutputFile *openForAppendUtf8(const char *pathUtf8, LogBase &log);

    bool outputBytes(const unsigned char *data, uint32_t n, _ovIoParams &params, LogBase &log) override;
    bool seekToEnd(LogBase &log) override;
    bool seekAbsolute(uint64_t position, LogBase &log) override;
    int64_t getPosition() override;
    bool resetOutput(LogBase &log) override;

    void closeFile();
    int64_t getFileSize64(LogBase &log);
    bool truncateFile(int64_t length, LogBase &log);

    OrvaneHandle m_handle;
    XString m_path;
    uint64_t m_fileBytesWritten;
};
