// The records of the TLS wire as the record layer sees them: the one status of the layer (each
// with its log text, the alert it sends and the connect-fail code it sets, in one table), the
// record just read, the summary of what a read brought, and the push framer that cuts records
// out of the byte stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/DataBuffer.h"
#include "tls/TlsConstants.h"

class ByteCursor;
class LogBase;

enum class TlsRecordStatus : uint8_t {
    Ok = 0,
    NeedMore,  // the framer holds part of a record
    Ssl2ClientHello,
    RecordOverflow,  // a body (or its plain text) longer than the protocol allows
    // Writing.
    NothingToEncrypt,
    FragmentTooLong,
    GcmNonceLength,
    Tls13GcmWriteIv,
    GcmWriteIv,
    ChaChaWriteIv,
    GcmEncryptFailed,
    AeadEncryptFailed,
    GcmEncryptSetupFailed,
    GcmEncryptFinalizeFailed,
    GcmTagLength,
    AeadEncryptSetupFailed,
    AeadEncryptFinalizeFailed,
    AeadTagLength,
    CbcEncryptFailed,
    RandomFailed,
    // Reading: every one of these but the two IV checks sends bad_record_mac.
    GcmTooShort,
    Tls13GcmReadIv,
    GcmFixedIv,
    GcmDecryptSetupFailed,
    GcmAuthFailed,
    AeadTooShort,
    ChaChaReadIv,
    AeadDecryptSetupFailed,
    AeadAuthFailed,
    DecryptFailed,
    Tls13ContentTypeGcm,
    Tls13ContentType,
    ShortForMac,
    ShortForExplicitIv,
    BadRecordMac,  // a bad MAC and bad CBC padding alike: one outcome, no padding oracle
    // Handing the record on.
    ExplicitIvMissing,
    AlertTooShort,
    CcsBadSize,
    UnknownContentType,
    WrappedHandshakeCut,
    WrappedHandshakeTooLong,
    // renegotiation_info of a hello against the kept verify data.
    RenegInfoNotEmpty,
    RenegInfoMismatch,
    RenegInfoMissing,
    RenegInfoUnexpected,
    RenegScsvOnRenegotiation,
    NoIncomingParams,
    NoOutgoingParams,
    OutOfMemory,
};

struct TlsRecordStatusInfo {
    TlsRecordStatus status;
    const char *text;  // logged as an error; null for Ok and NeedMore
    int alert;  // fatal alert to send, -1 for none
    uint32_t connectFail;  // connect-fail code to set, 0 for none
};
const TlsRecordStatusInfo &tlsRecordStatusInfo(TlsRecordStatus s);
// Logs the status's text (nothing for Ok and NeedMore).
void logTlsRecordStatus(TlsRecordStatus s, LogBase &log);

// The record being read: header fields, the 5 header bytes as received (TLS 1.3 additional
// data), and the body (the fragment, then the plain text once decrypted).
struct TlsRawRecord {
    uint32_t contentType = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    bool decrypted = false;
    unsigned char header[5] = {};
    DataBuffer body;

    void clear();
};

// Filled by the record reader for each record it dispatches.
struct TlsIncomingSummary {
    bool changeCipherSpec = false;
    bool fatalAlert = false;
    bool warningAlert = false;
    bool closeNotify = false;
};

// Push framer of the record stream. Fed whatever bytes arrived, it takes from the cursor only
// what the record under way needs, never past its end, and answers Ok (the record is in out),
// NeedMore (every byte was taken; feed more), Ssl2ClientHello, or RecordOverflow as soon as a
// header announces a body longer than the limit (nothing of that body is taken).
class TlsRecordReader {
public:
    enum : size_t { kHeaderLength = 5 };

    TlsRecordReader() = default;
    TlsRecordReader(const TlsRecordReader &) = delete;
    TlsRecordReader &operator=(const TlsRecordReader &) = delete;

    TlsRecordStatus read(ByteCursor &in, TlsRawRecord &out);
    // Bytes the record under way still needs (5 before a header was begun).
    size_t wanted() const;
    // True between the first byte of a record and its last.
    bool midRecord() const { return m_headerHave != 0; }
    void reset();
    // The largest body accepted from the next header on (the protection in force decides it).
    void setMaxBody(size_t n) { m_maxBody = n; }
    // The length the last header announced (also for a refused one).
    size_t announcedLength() const { return m_announced; }

private:
    unsigned char m_header[kHeaderLength] = {};
    size_t m_maxBody = tls::kMaxProtectedRecord;
    size_t m_announced = 0;
    size_t m_headerHave = 0;
    size_t m_bodyLength = 0;
    DataBuffer m_body;
};

// The handshake messages a TLS 1.3 record wraps, each whole with its 4-byte header, in order.
// WrappedHandshakeCut when one to three bytes are left over, WrappedHandshakeTooLong when a
// message claims more than is left (its claimed length in badLength); bytesLeft is what the
// messages did not cover.
TlsRecordStatus splitWrappedHandshake(const unsigned char *p, size_t n,
                                      std::vector<std::span<const unsigned char>> &messages, size_t &bytesLeft,
                                      uint32_t &badLength);
