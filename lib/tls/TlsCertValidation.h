// Validation of a received Certificate message's list: the chain is put in issuer order,
// completed up to a self-issued root from the trusted roots and the system certificates, and
// every signature and validity period is checked; on the path of the end entity also the CA
// constraints, critical extensions, name constraints and key purposes (serverAuth for a
// server's list, clientAuth for a client's). The root must be a trusted root. Host names and
// revocation are checked elsewhere.
#pragma once
#include <cstdint>

class LogBase;
class SystemCerts;
class TlsCertificates;
class _ovStringTable;

// Most issuers the chain completion appends before it gives up, and most certificates a
// received Certificate message may hold.
constexpr uint32_t kMaxChainLength = 20;
// Most passes of the issuer ordering.
constexpr uint32_t kMaxOrderPasses = 25;

// Issuers found are appended to the list. clientCert: the list came from a client and its root
// must be one of the acceptable CA names (an empty or null table accepts none).
bool validateCerts(TlsCertificates &list, bool clientCert, _ovStringTable *acceptableCaNames, SystemCerts *sysCerts,
                   LogBase &log);

// Reorders the list in place so that each certificate is followed by its issuer. Silent.
void orderCertificateChain(TlsCertificates &list, LogBase &log);

// Per certificate: "CN", "SerialNumber", "IssuerCN" and the key identifiers when present.
void logCertificates(TlsCertificates &list, LogBase &log);
// The debug listing of a Certificate message as received: per certificate its subject DN,
// serial, issuer CN, notAfter, whether it is expired and whether it is self-issued.
void logReceivedCertificates(TlsCertificates &list, LogBase &log);
