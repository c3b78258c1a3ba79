// The AWS signers' steps over a request header list: the canonicalized x-amz- lines of
// Version 2, the canonical headers of Version 4, and the two Authorization entry points.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "http/auth/AwsSigner.h"
#include "http/message/MimeHeader.h"

namespace {

constexpr const char *kAmzPrefix = "x-amz-";
constexpr int kUtf8CodePage = 65001;

std::string lowerName(const MimeField &f)
{
    std::string n(f.getName().getString(), f.getName().length());
    for (char &c : n)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return n;
}

bool beginsWithAmz(const std::string &lower) { return lower.compare(0, 6, kAmzPrefix) == 0; }

}  // namespace

bool constructAmzHeadersV2(const MimeHeader &header, orvane::StringBuffer &out, LogBase &log)
{
    std::vector<std::string> names;
    for (int i = 0; i < header.getNumFields(); ++i) {
        const MimeField *f = header.getFieldByIndex(i);
        if (!f)
            continue;
        const std::string n = lowerName(*f);
        if (beginsWithAmz(n) && n != "x-amz-date")
            names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    orvane::StringBuffer lines;
    bool ok = true;
    for (const std::string &n : names) {
        orvane::StringBuffer name(n.c_str()), value;
        header.getFieldValue(n.c_str(), value);
        name.trimWhitespace();
        value.trimWhitespace();
        ok = ok && lines.appendSb(name) && lines.appendChar(':') && lines.appendSb(value) && lines.appendChar('\n');
    }
    if (log.m_verbose && !names.empty())
        log.logDataSb("sbAmzHeaders", lines);
    return ok && out.appendSb(lines);
}

bool awsCanonicalHeadersV4(MimeHeader &header, orvane::StringBuffer &canonHeaders, orvane::StringBuffer &signedList,
                           bool &sawHost, bool &sawContentSha256, LogBase &log)
{
    sawHost = sawContentSha256 = false;
    std::vector<std::string> names;
    for (int i = 0; i < header.getNumFields(); ++i) {
        MimeField *f = header.getFieldByIndex(i);
        if (!f)
            continue;
        const std::string n = lowerName(*f);
        if (!beginsWithAmz(n) && n != "host" && n != "content-type" && n != "content-md5")
            continue;
        f->setAllowFolding(false);
        names.push_back(n);
        sawHost = sawHost || n == "host";
        sawContentSha256 = sawContentSha256 || n == "x-amz-content-sha256";
    }
    std::sort(names.begin(), names.end());
    // A name given by several fields is signed once, its values joined by ',' in field order,
    // as the server folds them.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    bool ok = true;
    for (const std::string &n : names) {
        bool first = true;
        for (int i = 0; i < header.getNumFields() && ok; ++i) {
            MimeField *f = header.getFieldByIndex(i);
            if (!f || !f->nameEquals(n.c_str()))
                continue;
            if (first)
                ok = canonHeaders.append2(n.c_str(), ":");
            else
                ok = canonHeaders.appendChar(',');
            first = false;
            // The server signs each value trimmed with runs of blanks made one space.
            orvane::StringBuffer value;
            f->emitMfEncodedValue(value, kUtf8CodePage, header.control(), log);
            value.trimWhitespace();
            value.collapseWhitespace();
            ok = ok && canonHeaders.appendSb(value);
        }
        ok = ok && canonHeaders.appendChar('\n');
        ok = ok && (signedList.length() == 0 || signedList.appendChar(';')) && signedList.append(n.c_str());
    }
    if (log.m_verbose && !names.empty()) {
        log.logDataSb("sbAmzHeaders", canonHeaders);
        log.logDataSb("sbSignedHeaders", signedList);
    }
    return ok;
}

bool constructAmzHeadersV4(MimeHeader &header, orvane::StringBuffer &canonHeaders, orvane::StringBuffer &signedList,
                           LogBase &log)
{
    bool sawHost = false, sawSha = false;
    if (!awsCanonicalHeadersV4(header, canonHeaders, signedList, sawHost, sawSha, log))
        return false;
    if (!sawHost) {
        log.logError("The AWS Signature Version 4 algorithm requires the HOST header to be present.");
        return false;
    }
    if (!sawSha) {
        log.logError("The AWS Signature Version 4 algorithm requires the x-amz-content-sha256 header to be present.");
        return false;
    }
    return true;
}

bool s3_buildStringToSign(const _ovAwsS3 &, const char *verb, const MimeHeader &header, const unsigned char *body,
                          uint32_t bodyLen, const char *contentMd5, const char *contentType, const char *date,
                          const char *amzHeaderLines, const char *resource, orvane::StringBuffer &outContentMd5,
                          orvane::StringBuffer &out, LogBase &log)
{
    orvane::StringBuffer amzDate;
    header.getFieldValue("x-amz-date", amzDate);
    amzDate.trimWhitespace();
    return awsStringToSignV2(verb, body, bodyLen, contentMd5, contentType,
                             amzDate.length() != 0 ? amzDate.getString() : date, amzHeaderLines, resource,
                             outContentMd5, out, log);
}

bool awsAuthHeaderV2(const _ovAwsS3 &signer, const char *verb, const MimeHeader &header, const char *resource,
                     const unsigned char *body, uint32_t bodyLen, const char *contentMd5, const char *contentType,
                     const char *date, orvane::StringBuffer &outContentMd5, orvane::StringBuffer &outAuth, LogBase &log)
{
    outContentMd5.clear();
    outAuth.clear();
    if (log.m_verbose)
        log.logData("resource", resource ? resource : "");
    orvane::StringBuffer amzLines, sts;
    constructAmzHeadersV2(header, amzLines, log);
    s3_buildStringToSign(signer, verb, header, body, bodyLen, contentMd5, contentType, date, amzLines.getString(),
                         resource, outContentMd5, sts, log);
    awsAuthValueV2(signer, sts, outAuth, log);
    return true;
}

bool awsAuthHeaderV4(const _ovAwsS3 &signer, const char *verb, const char *canonicalUri, const char *query,
                     MimeHeader &header, const unsigned char *body, uint32_t bodyLen, orvane::StringBuffer &payloadHash,
                     orvane::StringBuffer &outAuth, LogBase &log)
{
    if (log.m_verbose) {
        log.logData("canonicalUri", canonicalUri ? canonicalUri : "");
        log.logData("canonicalQueryString", query ? query : "");
    }
    orvane::StringBuffer date;
    awsRequestDateV4(log, date);
    header.replaceField("x-amz-date", date.getString(), log);
    if (!awsPayloadHashV4(body, bodyLen, payloadHash, log))
        return false;
    header.replaceField("x-amz-content-sha256", payloadHash.getString(), log);

    orvane::StringBuffer canon, list, creq, value;
    if (!constructAmzHeadersV4(header, canon, list, log))
        return false;
    if (!awsCanonicalRequestV4(verb, canonicalUri, query, signer.m_service.getString(), canon, list,
                               payloadHash.getString(), creq))
        return false;
    if (log.m_verbose)
        log.logBracketed("canonicalRequest", creq.getString());
    if (!awsSignCanonicalRequestV4(signer, date.getString(), creq, list, nullptr, nullptr, value, log))
        return false;
    logMaskedAwsAuthorization("authHeaderValue", value, log);
    outAuth.setSb(value);
    return true;
}
