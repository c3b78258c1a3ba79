// Digests of a data source read to its end: one read loop (20,000-byte chunks, 1 MiB leaves
// for the tree hash) with the copy-to buffer, progress and abort, and the registry's dispatch.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "crypto/hash/HashRegistry.h"
#include "crypto/hash/Md2.h"
#include "crypto/hash/Md4.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Ripemd.h"
#include "crypto/hash/Sha2.h"
#include "crypto/hash/Sha3.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "services/DataSource.h"
#include "services/ProgressMonitor.h"

namespace {
constexpr uint32_t kChunk = 20000;
constexpr uint32_t kChunkAlloc = 20008;
constexpr uint32_t kLeaf = 1048576;
constexpr uint32_t kLeafAlloc = 1048608;

std::unique_ptr<unsigned char[]> allocBuffer(uint32_t n)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[n]);
}

// Reads the source to its end, handing every non-empty chunk to feed. False on a failed
// read, or after logging abortLine when the monitor asks to stop.
template <class Feed>
bool readToEnd(_ovDataSource &source, unsigned char *buf, uint32_t request, ProgressMonitor *pm, LogBase &log,
               DataBuffer *copyTo, const char *abortLine, Feed feed)
{
    while (!source.endOfStream()) {
        uint32_t n = 0;
        if (!source.readSourceWithPm(buf, request, n, pm, log))
            return false;
        if (n == 0)
            continue;
        if (copyTo)
            copyTo->append(buf, n);
        feed(buf, n);
        if (pm && pm->consumeProgress(n, log)) {
            log.logError(abortLine);
            return false;
        }
    }
    return true;
}

bool sha2OfDataSource(int bits, _ovDataSource &source, unsigned char *out, ProgressMonitor *pm, LogBase &log,
                      DataBuffer *copyTo, const char *abortLine)
{
    if (!out)
        return false;
    std::unique_ptr<_ovSha2> sha(_ovSha2::createNew(bits));
    auto buf = allocBuffer(kChunkAlloc);
    if (!sha || !buf)
        return false;
    bool ok = readToEnd(source, buf.get(), kChunk, pm, log, copyTo, abortLine,
                        [&](const unsigned char *p, uint32_t n) { sha->update(p, n); });
    if (!ok)
        return false;
    sha->final(out);
    return true;
}

template <class Ripemd>
bool ripemdOfDataSource(Ripemd &md, _ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out,
                        DataBuffer *copyTo, const char *abortLine)
{
    md.initialize();
    auto buf = allocBuffer(kChunkAlloc);
    if (!buf)
        return false;
    bool ok = readToEnd(source, buf.get(), kChunk, pm, log, copyTo, abortLine,
                        [&](const unsigned char *p, uint32_t n) { md.update(p, n); });
    buf.reset();
    md.final(out);
    return ok;
}
}  // namespace

bool sha1OfDataSource(_ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out20,
                      DataBuffer *copyTo)
{
    _ovSha1 sha;
    sha.initialize();
    auto buf = allocBuffer(kChunkAlloc);
    if (!buf)
        return false;
    bool ok = readToEnd(source, buf.get(), kChunk, pm, log, copyTo, "Digest SHA1 aborted by application",
                        [&](const unsigned char *p, uint32_t n) { sha.update(p, n); });
    sha.final(out20);
    return ok;
}

bool sha256OfDataSource(_ovDataSource &source, unsigned char *out32, ProgressMonitor *pm, LogBase &log,
                        DataBuffer *copyTo)
{
    return sha2OfDataSource(256, source, out32, pm, log, copyTo, "SHA-256 aborted by application");
}

bool sha384OfDataSource(_ovDataSource &source, unsigned char *out48, ProgressMonitor *pm, LogBase &log,
                        DataBuffer *copyTo)
{
    return sha2OfDataSource(384, source, out48, pm, log, copyTo, "SHA-384 aborted by application");
}

bool sha512OfDataSource(_ovDataSource &source, unsigned char *out64, ProgressMonitor *pm, LogBase &log,
                        DataBuffer *copyTo)
{
    return sha2OfDataSource(512, source, out64, pm, log, copyTo, "SHA-512 aborted by application");
}

bool sha256TreeHashOfDataSource(_ovDataSource &source, unsigned char *out32, ProgressMonitor *pm, LogBase &log,
                                DataBuffer *copyTo)
{
    if (!out32)
        return false;
    auto buf = allocBuffer(kLeafAlloc);
    if (!buf)
        return false;
    std::vector<unsigned char> leaves;
    bool ok = readToEnd(source, buf.get(), kLeaf, pm, log, copyTo, "SHA256 tree hash aborted by application",
                        [&](const unsigned char *p, uint32_t n) {
                            unsigned char d[32];
                            sha256OfBytes(p, n, d);
                            leaves.insert(leaves.end(), d, d + 32);
                        });
    // After a failure the root of the leaves read so far is still written when there are any.
    bool combined = !leaves.empty() && sha256TreeCombine(leaves.data(), leaves.size(), out32);
    return ok && combined;
}

bool _ovMd5::digestDataSource(_ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out16,
                              DataBuffer *copyTo)
{
    initialize();
    auto buf = allocBuffer(kChunkAlloc);
    if (!buf)
        return false;
    bool ok = readToEnd(source, buf.get(), kChunk, pm, log, copyTo, "Digest MD5 aborted by application",
                        [&](const unsigned char *p, uint32_t n) { update(p, n); });
    buf.reset();
    final(out16);
    return ok;
}

bool Ripemd128::digestDataSource(_ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out,
                                 DataBuffer *copyTo)
{
    return ripemdOfDataSource(*this, source, pm, log, out, copyTo, "RIPEMD128 aborted by application");
}

bool Ripemd160::digestDataSource(_ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out,
                                 DataBuffer *copyTo)
{
    return ripemdOfDataSource(*this, source, pm, log, out, copyTo, "RIPEMD160 aborted by application");
}

bool Ripemd256::digestDataSource(_ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out,
                                 DataBuffer *copyTo)
{
    return ripemdOfDataSource(*this, source, pm, log, out, copyTo, "RIPEMD256 aborted by application");
}

bool Ripemd320::digestDataSource(_ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out,
                                 DataBuffer *copyTo)
{
    return ripemdOfDataSource(*this, source, pm, log, out, copyTo, "RIPEMD320 aborted by application");
}

bool md2OfDataSource(_ovMd2 &md2, _ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out16,
                     DataBuffer *copyTo)
{
    if (!out16)
        return false;
    md2.reset();
    auto buf = allocBuffer(kChunk);
    if (!buf)
        return false;
    bool ok = readToEnd(source, buf.get(), kChunk, pm, log, copyTo, "Digest MD2 aborted by application",
                        [&](const unsigned char *p, uint32_t n) { md2.update(p, n); });
    md2.final(out16);
    return ok;
}

bool md4OfDataSource(_ovMd4 &md4, _ovDataSource &source, ProgressMonitor *pm, LogBase &log, unsigned char *out16,
                     DataBuffer *copyTo)
{
    if (!out16)
        return false;
    md4.reset();
    auto buf = allocBuffer(kChunk);
    if (!buf)
        return false;
    bool ok = readToEnd(source, buf.get(), kChunk, pm, log, copyTo, "MD4 aborted by application",
                        [&](const unsigned char *p, uint32_t n) { md4.update(p, n); });
    md4.final(out16);
    return ok;
}

bool sha3OfDataSource(_ovDataSource &source, unsigned variantBits, unsigned char *out, ProgressMonitor *pm,
                      LogBase &log, DataBuffer *copyTo)
{
    if (!out)
        return false;
    if (variantBits != 224 && variantBits != 256 && variantBits != 384 && variantBits != 512)
        return false;
    const unsigned rateWords = (1600 - 2 * variantBits) / 64;
    const unsigned digestLen = variantBits / 8;
    auto buf = allocBuffer(kChunk);
    if (!buf)
        return false;
    std::unique_ptr<_ovSha3> sha3(new (std::nothrow) _ovSha3());
    if (!sha3)
        return false;
    bool ok = readToEnd(source, buf.get(), kChunk, pm, log, copyTo, "SHA3 aborted by application",
                        [&](const unsigned char *p, uint32_t n) { sha3->update(p, n, rateWords); });
    if (!ok)
        return false;
    sha3->final(out, rateWords, digestLen);
    return true;
}

bool hashDataSource(_ovDataSource &source, int id, DataBuffer *copyTo, DataBuffer &out, ProgressMonitor *pm,
                    LogBase &log)
{
    unsigned char scratch[64];
    std::memset(scratch, 0, sizeof scratch);
    bool ok;
    switch (id) {
    case 1:
    case 15: ok = sha1OfDataSource(source, pm, log, scratch, copyTo); break;
    case 2: ok = sha384OfDataSource(source, scratch, pm, log, copyTo); break;
    case 3: ok = sha512OfDataSource(source, scratch, pm, log, copyTo); break;
    case 7: ok = sha256OfDataSource(source, scratch, pm, log, copyTo); break;
    case 4: {
        _ovMd2 md2;
        ok = md2OfDataSource(md2, source, pm, log, scratch, copyTo);
        break;
    }
    case 8: {
        _ovMd4 md4;
        ok = md4OfDataSource(md4, source, pm, log, scratch, copyTo);
        break;
    }
    case 5: {
        _ovMd5 md5;
        ok = md5.digestDataSource(source, pm, log, scratch, copyTo);
        break;
    }
    case 9: {
        Ripemd128 r;
        ok = r.digestDataSource(source, pm, log, scratch, copyTo);
        break;
    }
    case 10: {
        Ripemd160 r;
        ok = r.digestDataSource(source, pm, log, scratch, copyTo);
        break;
    }
    case 11: {
        Ripemd256 r;
        ok = r.digestDataSource(source, pm, log, scratch, copyTo);
        break;
    }
    case 12: {
        Ripemd320 r;
        ok = r.digestDataSource(source, pm, log, scratch, copyTo);
        break;
    }
    case 17: ok = sha256TreeHashOfDataSource(source, scratch, pm, log, copyTo); break;
    case 19: ok = sha3OfDataSource(source, 224, scratch, pm, log, copyTo); break;
    case 20: ok = sha3OfDataSource(source, 256, scratch, pm, log, copyTo); break;
    case 21: ok = sha3OfDataSource(source, 384, scratch, pm, log, copyTo); break;
    case 22: ok = sha3OfDataSource(source, 512, scratch, pm, log, copyTo); break;
    default:
        log.logError("Invalid hash algorithm ID for hashing data source");
        log.logDataInt("hashAlg", id);
        return false;
    }
    if (!ok)
        return false;
    return out.append(scratch, hashAlgorithmLength(id));
}
