// Writing a full request's start line and the header lines that belong to the request model
// (Host, Content-Type with its boundary, Content-Length and the body kind), and preparing a
// request from upload bytes or text (optionally gzipped, optionally with Content-MD5).
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class DataBuffer;
class LogBase;
class UrlObject;
class XString;
class _ovHttpRequest;

// Verb, target (path plus the form items as query when they are not the body, or with
// "SendQueryParamsInPath"), "HTTP/" version, CR LF. Always true.
bool httpRequestGenStartLine(_ovHttpRequest &req, bool authOnly, bool hasBody, orvane::StringBuffer &startLine,
                             orvane::StringBuffer &target, LogBase &log);
// The Content-Type line (empty when none is due) and the multipart boundary it names.
void genContentTypeHdrLine(_ovHttpRequest &req, bool authOnly, orvane::StringBuffer &line,
                           orvane::StringBuffer &boundary, LogBase &log);
// "Host: " line: the request's own Host value, else the host name in lower case with ":port"
// unless the port is 80 or 443. signingHost receives the value written.
void genHostLine(_ovHttpRequest &req, const char *hostName, int port, orvane::StringBuffer &line,
                 orvane::StringBuffer &signingHost);
// The Content-Length line (possibly empty) and the body kind. When bodyText is given it
// receives the memory body or form text whose length the line states (for body hashes).
int genContentLengthLine(_ovHttpRequest &req, bool authOnly, const orvane::StringBuffer &boundary,
                         orvane::StringBuffer &line, DataBuffer *bodyText, LogBase &log);
// "Authorization: Bearer <token>" CR LF, line breaks in the token removed.
void appendBearerAuthorization(const char *token, orvane::StringBuffer &out);

bool buildBinaryRequest(_ovHttpRequest &req, const char *verb, UrlObject &url, const char *bodyFilePath,
                        const DataBuffer &body, const char *contentType, bool contentMd5, bool gzip, LogBase &log);
bool buildTextRequest(_ovHttpRequest &req, const char *verb, UrlObject &url, XString &text, const char *charset,
                      const char *contentType, bool contentMd5, bool gzip, LogBase &log);
// Base64 of the MD5 digest of the bytes, replacing out.
void contentMd5Base64(const DataBuffer &bytes, orvane::StringBuffer &out);
