// Whether a server certificate names the host the client asked for (RFC 6125): an IP address
// against the iPAddress entries of the subject alternative names, a DNS name against the
// dNSName entries (a wildcard only as the whole left-most label), and against the subject CN
// only when the certificate has no dNSName entry. Internationalised names are compared in
// their A-label form.
#pragma once

class LogBase;
class OrvaneX509;

// Logs "hostname" and, on a mismatch, what the certificate names.
bool certMatchesHostname(const OrvaneX509 &cert, const char *host, LogBase &log);

// One presented dNSName (or CN) against a host already in lower-case A-label form.
bool dnsNameMatches(const char *presented, unsigned presentedLen, const char *host);
