// HTTP Digest answers (RFC 2617): the challenge reader, HA1 for MD5 and MD5-sess, the response
// digest and the Authorization value. Every answer uses nonce count 00000001 and a fresh
// client nonce: no nonce-count memory is kept between rounds.
#pragma once
#include "foundation/StringBuffer.h"

class LogBase;

// The attributes of one Digest challenge as read from "WWW-Authenticate". Quoted values are
// kept whole: a ',' or ';' inside quotes stays part of the value.
struct DigestChallenge {
    orvane::StringBuffer realm;
    orvane::StringBuffer nonce;
    orvane::StringBuffer algorithm;
    orvane::StringBuffer qop;
    orvane::StringBuffer opaque;
};

enum class DigestStatus {
    Ok = 0,
    UnsupportedQop,  // the qop names no "auth"
    RandomFailed,  // no client nonce could be drawn
    OutOfMemory,
};
const char *digestStatusText(DigestStatus s);

// Reads the challenge text (with or without the "WWW-Authenticate:" name). A missing attribute
// reads as empty. False only when memory runs out.
bool parseDigestChallenge(const char *challenge, DigestChallenge &out);

// The qop token to answer with: empty when the challenge names none, "auth" (as written) when
// the list holds it; false when the challenge offers only other protections.
bool chooseDigestQop(const orvane::StringBuffer &qopList, orvane::StringBuffer &chosen);

// HA1: MD5(login:realm:password), or for "md5-sess" (any case) MD5(hex(that):nonce:cnonce).
void calcDigestHA1(const char *algorithm, const char *login, const char *realm, const char *password, const char *nonce,
                   const char *cnonce, unsigned char *out16);
// Writes 32 lower-case hex digits and a NUL into out33.
void calcDigestResponse(const unsigned char *ha1, const char *nonce, const char *nonceCount, const char *cnonce,
                        const char *qop, const char *method, const char *uri, char *out33);

// The Authorization value answering the challenge. On failure the output is empty.
bool calcDigestAuthHeader(const char *login, const char *password, const char *method, const char *uri,
                          const char *challenge, orvane::StringBuffer &out, LogBase &log);
// The same with a given client nonce (8 lower-case hex digits in use); for reproducible answers.
bool calcDigestAuthHeaderWithCnonce(const char *login, const char *password, const char *method, const char *uri,
                                    const char *challenge, const char *cnonce, orvane::StringBuffer &out, LogBase &log);
