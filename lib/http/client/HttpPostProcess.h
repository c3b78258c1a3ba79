// What the engine does with a response once it has arrived, over plain buffers and files:
// undoing a gzip Content-Encoding in memory or in a downloaded file, and the required
// Content-Type rule.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;

// The Content-Encoding value names gzip (trimmed, without case).
bool isGzipContentEncoding(const char *contentEncoding);

// Decompresses a gzip body in place when the response's Content-Encoding is gzip and the body
// starts like a gzip member. A Content-Type such as application/x-gzip is the resource itself
// and stays compressed. False only when decompression fails (the body is then unchanged), also
// when the decompressed body would pass maxSize (MaxResponseSize; 0 or less: no limit).
bool ungzipBodyInMemory(DataBuffer &body, const char *contentEncoding, LogBase &log, ProgressMonitor *pm,
                        int64_t maxSize = 0);

// Decompresses the part of a downloaded file from startOffset on when the response was
// gzip-encoded and that part starts with the gzip magic. ".gz" and ".tgz" files stay as they are.
// maxSize bounds the decompressed part as for ungzipBodyInMemory. finalName (null: the path) is
// the name the file will bear, which the ".gz" rule reads.
bool ungzipDownloadedFile(const char *pathUtf8, int64_t startOffset, const char *contentEncoding, LogBase &log,
                          ProgressMonitor *pm, int64_t maxSize = 0, const char *finalName = nullptr);

// The response's Content-Type satisfies the required one: equal media types (parameters
// ignored, without case), or both ending in "/xml", or both in "/json". Empty required passes.
bool contentTypeSatisfies(const char *required, const char *received);
