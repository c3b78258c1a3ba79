// HTTP message signatures (the "Signature keyId=...,signature=..." Authorization value): an HMAC
// over lines built from the request target, chosen header fields and optionally the body, as
// the HTTP object's signature settings (a JSON text) describe them.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class LogBase;
class MimeHeader;
class _ovHttpRequest;

// The signature settings name "date" among the signed fields, so a request must carry a Date.
bool authSignatureWantsDate(const char *settingsJson);

// Appends the Authorization value (the caller writes "Authorization: "). target is the request
// target of the start line, host the Host field's value, contentType null when the request has
// none; fields are the header fields being sent. req and bodyKind give the "(body)" line (a
// quick request has no request: null). False when the settings do not parse, lack "keyId" or
// "algorithm", name a field the request does not carry, or name an algorithm other than HMAC.
bool addAuthSignatureHeader(const char *settingsJson, const char *target, const char *verb, int64_t contentLength,
                            const char *host, const char *contentType, const MimeHeader &fields, _ovHttpRequest *req,
                            int bodyKind, orvane::StringBuffer &out, LogBase &log);
