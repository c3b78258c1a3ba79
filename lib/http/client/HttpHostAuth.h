// Host-specific pieces of request assembly: the payment API and the two-factor API sign requests
// their own way (see ServiceSignatures), and one social-network service's OAuth 1.0a requests
// carry no verifier and sign their form items in the URL.
#pragma once

#include "foundation/StringBuffer.h"

class DataBuffer;
class HttpControl;
class LogBase;
class MimeHeader;
class _ovHttpRequest;

// The social-network service is recognised by this word in the host or URL (letter case kept).
bool isSocialNetworkHost(const char *hostOrUrl);

// Removes the fields a special host's signature writes itself (payment API) or must not see
// twice (the two-factor API's Date). The removal stays in the header list.
void removeHostSpecificFields(MimeHeader &fields, const char *host, const char *path);

// The special hosts' authorisation into out. False for any other host (the caller's schemes
// apply); true when the host has its own scheme, with failed set when its signature failed.
// req is null for quick requests; body is the memory body; contentTypeLine null for none.
bool addHostSpecificAuth(HttpControl &opts, _ovHttpRequest *req, const MimeHeader &fields, const DataBuffer &body,
                         const char *verb, const char *pathWithQuery, const char *host, const char *contentTypeLine,
                         orvane::StringBuffer &out, bool &failed, LogBase &log);
