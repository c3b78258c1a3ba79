// AWS request signatures, Version 2 (HMAC-SHA1 over the S3 string to sign) and Version 4
// (AWS4-HMAC-SHA256), with the canonical query forms other header signers share. The signer
// reads its settings record and the clock correction carried by the caller's log.
#pragma once
#include <cstdint>

#include "foundation/StringBuffer.h"

class LogBase;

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
// existing %XX kept with upper-case hex, every other byte as %XX.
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
