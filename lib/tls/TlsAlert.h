// Alerts, ChangeCipherSpec and renegotiation_info without I/O: the alert names and how an alert
// is logged, the reading of received alert and ChangeCipherSpec bodies, and the checks that tie
// a renegotiation to the Finished values of the handshake before it (RFC 5746). The engine's
// send and receive paths call these; tests reach every outcome without a socket.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tls/TlsRecord.h"

class DataBuffer;
class LogBase;

enum : uint32_t {
    kTlsAlertBodyLength = 2,
    kTlsCcsBodyLength = 1,
    kTlsAlertMinTimeoutMs = 3000,  // alerts get at least this long to leave, unless 0 (no timeout)
    kTlsFatalAlertWaitMs = 300,  // how long a fatal alert waits for the endpoint to close
};

// The name of an alert description ("bad record mac"), null when it has none.
const char *tlsAlertName(uint32_t description);
// In a log context "TlsAlert": "level" ("warning", "fatal" or the number) and "descrip" (the
// name or the number). A close_notify is logged only when the log is verbose.
void logTlsAlert(uint32_t level, uint32_t description, LogBase &log);
// The idle timeout an alert is sent with: 1 to 2,999 ms become 3,000; 0 keeps its meaning.
uint32_t tlsAlertTimeout(uint32_t idleMs);

// What a received alert means for the connection.
struct TlsAlertReceived {
    uint8_t level = 0;
    uint8_t description = 0;
    bool closeNotify = false;  // description 0 at any level
    bool fatal = false;  // level 2: the connection ends and the keys are dropped
    bool warning = false;  // any other level: nothing changes but the last alert
};
// Reads the plain text of an alert record: Ok, or AlertTooShort under two bytes. Bytes past the
// second are ignored.
TlsRecordStatus readTlsAlert(const unsigned char *p, size_t n, TlsAlertReceived &out);
// Reads the plain text of a ChangeCipherSpec record: Ok with its byte, or CcsBadSize unless it
// is exactly one byte.
TlsRecordStatus readChangeCipherSpec(const unsigned char *p, size_t n, uint8_t &out);

// renegotiation_info as a hello carried it.
struct TlsRenegotiationOffer {
    bool extension = false;  // the extension came
    bool scsv = false;  // a ClientHello listed the signalling suite 0x00ff
    const unsigned char *data = nullptr;  // renegotiated_connection
    size_t n = 0;
};
// The kept state of the connection: whether secure renegotiation was agreed and the verify
// data of the last full handshake's two Finished messages.
struct TlsRenegotiationState {
    bool renegotiating = false;
    bool secure = false;
    const DataBuffer *clientVerifyData = nullptr;
    const DataBuffer *serverVerifyData = nullptr;
};
// The client's check of a ServerHello. A first handshake accepts an empty value or none. A
// renegotiation after a secure handshake needs the client || server verify data; one after an
// insecure handshake must not see the extension. Failures carry alert 40.
TlsRecordStatus checkServerRenegotiationInfo(const TlsRenegotiationOffer &serverHello,
                                             const TlsRenegotiationState &state);
// The server's check of a ClientHello: the same rules with the client verify data alone, and
// the signalling suite refused on a secure renegotiation.
TlsRecordStatus checkClientRenegotiationInfo(const TlsRenegotiationOffer &clientHello,
                                             const TlsRenegotiationState &state);
