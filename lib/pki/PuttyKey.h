// PuTTY private-key files (.ppk, versions 2 and 3): header reading, decryption of the private
// blob (SHA-1 key material for version 2, Argon2 for version 3), the file MAC, and the blobs
// into the key container.
#pragma once

class LogBase;
class XString;
class _ovPublicKey;
namespace orvane {
class StringBuffer;
}

// Header lines examined after the public lines (the private base64 lines do not count).
enum PuttyKeyLimit : int { kPuttyMaxHeaderLines = 101 };

// True when the key was read, its MAC matched and the key loaded; key and comment are cleared
// first. The file text, the password and every derived key stay out of the log.
bool fromPuttyPrivateKey(XString &text, XString &password, _ovPublicKey &key, orvane::StringBuffer &comment,
                         LogBase &log);
