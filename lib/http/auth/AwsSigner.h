// AWS request signatures, Version 2 (HMAC-SHA1 over the S3 string to sign) and Version 4
// (AWS4-HMAC-SHA256), with the canonical query forms other header signers share. The signer
// reads its settings record and the clock correction carried by the caller's log.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class LogBase;
class MimeHeader;

// The SHA-256 of zero bytes in lower-case hex: the payload hash of a request without body.
constexpr const char *kAwsEmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

enum class AwsSignatureVersion : int32_t {
    V2 = 2,
    V4 = 4,
};

// The signer's settings, embedded in the HTTP object. The secret is wiped on destruction.
class _ovAwsS3 {
public:
    _ovAwsS3();
    virtual ~_ovAwsS3();
    _ovAwsS3(const _ovAwsS3 &) = delete;
    _ovAwsS3 &operator=(const _ovAwsS3 &) = delete;

    int32_t m_signatureVersion = (int32_t)AwsSignatureVersion::V4;
    orvane::StringBuffer m_accessKeyId;
    orvane::StringBuffer m_secretAccessKey;
    orvane::StringBuffer m_region;
    orvane::StringBuffer m_service;
};

// Seconds by which the local clock runs ahead of AWS, kept in the operation's log and
// subtracted from the clock by Version 4 signatures.
int32_t amzClockSkew(const LogBase &log);
void setAmzClockSkew(LogBase &log, int32_t seconds);

// ---- Canonical query forms ----
// Appends the AWS encoding of one query name or value: unreserved characters kept, an
// existing %XX (two hex digits) kept with upper-case hex, every other byte (a '%' that starts
// no escape too) as %XX.
bool awsUriEncode(const char *text, orvane::StringBuffer &out);
// Appends the Version 4 canonical query of the raw query text (pieces sorted by raw text).
bool buildAwsCanonicalQueryString(const char *query, orvane::StringBuffer &out, LogBase &log);
// The same with the values URL-decoded first ('+' is a blank).
bool buildAwsCanonicalQueryParams(const char *query, orvane::StringBuffer &out, LogBase &log);

// ---- Version 4 steps over prepared texts ----
// The request date: the clock minus amzClockSkew, as YYYYMMDDTHHMMSSZ.
void awsRequestDateV4(LogBase &log, orvane::StringBuffer &out);
// The payload hash: the given one, else the hex SHA-256 of the body, else of zero bytes.
bool awsPayloadHashV4(const unsigned char *body, uint32_t bodyLen, orvane::StringBuffer &payloadHash, LogBase &log);
// Canonical request from the caller's canonical URI and raw query text and the prepared
// canonical header lines (each ended by LF) and signed-header list.
bool awsCanonicalRequestV4(const char *verb, const char *canonicalUri, const char *query, const char *service,
                           const orvane::StringBuffer &canonicalHeaders, const orvane::StringBuffer &signedHeaders,
                           const char *payloadHash, orvane::StringBuffer &out);
// String to sign and signature of a canonical request; the Authorization value is appended
// to authValue. Either text output may be null.
bool awsSignCanonicalRequestV4(const _ovAwsS3 &signer, const char *requestDate, const orvane::StringBuffer &creq,
                               const orvane::StringBuffer &signedHeaders, orvane::StringBuffer *stringToSign,
                               orvane::StringBuffer *signatureHex, orvane::StringBuffer &authValue, LogBase &log);

// ---- Version 2 steps over prepared texts ----
// The S3 string to sign. amzHeaderLines are the canonicalized x-amz- lines (each ended by
// LF), may be null; resource may be null. outContentMd5 receives the Content-MD5 line's text.
bool awsStringToSignV2(const char *verb, const unsigned char *body, uint32_t bodyLen, const char *contentMd5,
                       const char *contentType, const char *date, const char *amzHeaderLines, const char *resource,
                       orvane::StringBuffer &outContentMd5, orvane::StringBuffer &out, LogBase &log);
// "AWS " + access key id + ":" + base64 HMAC-SHA1 of the string to sign, appended to out.
bool awsAuthValueV2(const _ovAwsS3 &signer, const orvane::StringBuffer &stringToSign, orvane::StringBuffer &out,
                    LogBase &log);

// Logs an Authorization value with its signature replaced by a mask: the rest helps diagnosis,
// the signature would authorise the request again.
void logMaskedAwsAuthorization(const char *name, const orvane::StringBuffer &auth, LogBase &log);

// ---- Header-list steps (AwsHeaders.cpp) ----
// The Version 2 canonicalized "x-amz-" lines (x-amz-date left out), appended to out.
bool constructAmzHeadersV2(const MimeHeader &header, orvane::StringBuffer &out, LogBase &log);
// The Version 4 canonical header lines and signed-header list of the fields that take part
// (x-amz-*, host, content-type, content-md5); fields of one name give one line with their
// values joined by ',', each value trimmed with its blank runs made one space. Taking fields are marked not to be folded, so what is sent is what
// was signed. Reports whether host and x-amz-content-sha256 took part.
bool awsCanonicalHeadersV4(MimeHeader &header, orvane::StringBuffer &canonHeaders, orvane::StringBuffer &signedList,
                           bool &sawHost, bool &sawContentSha256, LogBase &log);
// awsCanonicalHeadersV4, failing with the logged error when Host or x-amz-content-sha256 is missing.
bool constructAmzHeadersV4(MimeHeader &header, orvane::StringBuffer &canonHeaders, orvane::StringBuffer &signedList,
                           LogBase &log);
// The Version 2 string to sign; an x-amz-date field of the header replaces the date.
bool s3_buildStringToSign(const _ovAwsS3 &signer, const char *verb, const MimeHeader &header, const unsigned char *body,
                          uint32_t bodyLen, const char *contentMd5, const char *contentType, const char *date,
                          const char *amzHeaderLines, const char *resource, orvane::StringBuffer &outContentMd5,
                          orvane::StringBuffer &out, LogBase &log);
// Version 2 Authorization value; both outputs are cleared first. Always true.
bool awsAuthHeaderV2(const _ovAwsS3 &signer, const char *verb, const MimeHeader &header, const char *resource,
                     const unsigned char *body, uint32_t bodyLen, const char *contentMd5, const char *contentType,
                     const char *date, orvane::StringBuffer &outContentMd5, orvane::StringBuffer &outAuth,
                     LogBase &log);
// Version 4 Authorization value. Sets "x-amz-date" and "x-amz-content-sha256" in the header;
// payloadHash is used when not empty and receives the hash used. False, outAuth untouched,
// when Host or x-amz-content-sha256 is missing.
bool awsAuthHeaderV4(const _ovAwsS3 &signer, const char *verb, const char *canonicalUri, const char *query,
                     MimeHeader &header, const unsigned char *body, uint32_t bodyLen, orvane::StringBuffer &payloadHash,
                     orvane::StringBuffer &outAuth, LogBase &log);
