// Keys given as text: recognising the shape of a text (PEM, JWK, XML, OpenSSH public line,
// RFC 4716 file, bare base64 of DER) and routing it to the loader of that shape. Every loader
// clears the container first, so a failure never leaves an earlier key behind.
#pragma once

class DataBuffer;
class LogBase;
class XString;
class _ovPublicKey;

// A short text is taken for a file path only when it does not look like key text and names a
// file that exists: key text is never mistaken for a path, and a path is never guessed at.
enum KeyTextLimit : unsigned { kOpenSshPathMaxBytes = 200, kRfc4716PathMaxBytes = 100 };

// Any supported text; wantPrivate picks the first private (else the first public) key of PEM.
bool loadAnyString(_ovPublicKey &key, bool wantPrivate, XString &text, LogBase &log);
bool loadPem(_ovPublicKey &key, bool wantPrivate, XString &text, LogBase &log);
bool loadPem2(_ovPublicKey &key, bool wantPrivate, XString &password, XString &text, LogBase &log);
bool loadAnyXml(_ovPublicKey &key, XString &text, LogBase &log);
bool loadAnyJwk(_ovPublicKey &key, XString &text, LogBase &log);
bool loadOpenSshPublicKey(_ovPublicKey &key, XString &text, XString &comment, LogBase &log);
bool loadRfc4716PublicKey(_ovPublicKey &key, XString &text, XString &comment, LogBase &log);
// A raw EC point (65, 97 or 133 bytes, 0x04 first) of P-256, P-384 or P-521.
bool loadEccPublicRaw(_ovPublicKey &key, const DataBuffer &bytes, LogBase &log);
