// The two device routes of a certificate's key, shared by the RSA router and the TLS client's
// CertificateVerify: the PIN step, the signature, and (token) the one login retry. Each holds
// its session's lock from the PIN step to the signature, so threads that sign with one card or
// token cannot interleave their logins, padding settings and the token's sign operation.
#pragma once

class Certificate;
class DataBuffer;
class LogBase;

// The card route: logs in with the certificate's PIN unless the card is authenticated and does
// not ask for a login every time, sets the padding, and signs the data as given with the
// certificate's container key. True when the card signed; a failure is logged.
bool certCardSign(Certificate &cert, const char *paddingHash, const char *paddingScheme, const DataBuffer &data,
                  DataBuffer &sig, LogBase &log);

// The token route: logs in as user with the certificate's PIN unless already logged in, signs
// with the certificate's key handle, and after CKR_USER_NOT_LOGGED_IN logs in once more and
// signs again. alreadyLoggedInText is the caller's info line for a logged-in session. True
// when the token signed; a failure is logged.
bool certTokenSign(Certificate &cert, const char *alreadyLoggedInText, bool pss, int hashId, bool digestInfo,
                   const DataBuffer &data, DataBuffer &sig, LogBase &log);
