// libFuzzer target for certificate loading plus chain validation. Input: one flags byte (bit 0:
// the list is a client's, whose root must be the anchor), then entries of a 16-bit big-endian
// length and a certificate DER; the first entry is the one trust anchor, the others are the
// received list. Property: a list that validates has, from the certificate the peer proves its
// key with, a path up to the anchor's name and key on which every signature verifies with the
// key of the certificate above it, searched here without the validator's code. Seeds:
// fuzz/corpus/CertPath.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/_ovStringTable.h"
#include "pki/DistinguishedName.h"
#include "pki/CertSignature.h"
#include "pki/OrvaneX509.h"
#include "pki/RootCertSource.h"
#include "pki/SystemCerts.h"
#include "pki/SystemRoots.h"
#include "tls/TlsCertValidation.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsHandshakeStatus.h"

namespace {

using Bytes = std::span<const unsigned char>;

enum : size_t { kMaxInput = 65536, kMaxEntries = 24 };
enum : uint8_t { kFlagClientList = 0x01 };

bool same(Bytes a, Bytes b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// The one trusted root of a run.
class OneRoot : public RootCertSource {
public:
    explicit OneRoot(OrvaneX509 *x) : m_x(x) {}
    bool findBySubject(Bytes subjectDer, ExtPtrArrayRc &out, LogBase &) override
    {
        return same(subjectDer, m_x->subjectDer()) && add(out);
    }
    bool findBySubjectKeyId(Bytes keyId, ExtPtrArrayRc &out, LogBase &) override
    {
        DerBytes ski;
        return m_x->subjectKeyIdBytes(ski) && same(keyId, ski) && add(out);
    }
    bool holdsTrustAnchor(Bytes subjectDer, Bytes spkiDer, LogBase &) override
    {
        return same(subjectDer, m_x->subjectDer()) && same(spkiDer, m_x->spkiDer());
    }
    int numCerts(LogBase &) override { return 1; }
    bool allCerts(ExtPtrArrayRc &out, LogBase &) override { return add(out); }

private:
    bool add(ExtPtrArrayRc &out)
    {
        m_x->incRefCount();
        if (out.appendRefObject(m_x))
            return true;
        m_x->decRefCount();
        return false;
    }
    OrvaneX509 *m_x;
};

OrvaneX509 *load(const unsigned char *der, size_t n, LogBase &log)
{
    OrvaneX509 *x = OrvaneX509::createNew();
    if (x && !x->loadX509DerAlt(der, static_cast<uint32_t>(n), nullptr, log)) {
        x->decRefCount();
        return nullptr;
    }
    return x;
}

// Whether candidate names the issuer of cert: the issuer Name, or the authority key identifier.
bool namesIssuer(const OrvaneX509 &cert, const OrvaneX509 &candidate)
{
    DerBytes aki, ski;
    return same(cert.issuerDer(), candidate.subjectDer()) ||
           (cert.authorityKeyIdBytes(aki) && candidate.subjectKeyIdBytes(ski) && same(aki, ski));
}

// A path from certs[at] to a certificate with the anchor's name and key, each signature checked
// with the key of the certificate above it.
bool pathToAnchor(const std::vector<OrvaneX509 *> &certs, size_t at, const OrvaneX509 &anchor,
                  std::vector<bool> &onPath, LogBase &log)
{
    const OrvaneX509 &cert = *certs[at];
    if (same(cert.subjectDer(), anchor.subjectDer()) && same(cert.spkiDer(), anchor.spkiDer()))
        return true;
    onPath[at] = true;
    for (size_t j = 0; j < certs.size(); ++j) {
        if (onPath[j] || !certs[j] || !namesIssuer(cert, *certs[j]))
            continue;
        if (verifySignedData(cert.tbsDer(), cert.signatureAlgorithm(), cert.signatureBits(), *certs[j], log) ==
                VerifyResult::Valid &&
            pathToAnchor(certs, j, anchor, onPath, log)) {
            onPath[at] = false;
            return true;
        }
    }
    onPath[at] = false;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > kMaxInput)
        return 0;
    const bool clientList = data[0] & kFlagClientList;
    std::vector<Bytes> entries;
    size_t at = 1;
    while (at + 2 <= size && entries.size() <= kMaxEntries) {
        const size_t n = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        if (n > size - at)
            break;
        entries.push_back({data + at, n});
        at += n;
    }
    if (entries.size() < 2)
        return 0;
    LogNull log;
    OrvaneX509 *anchor = load(entries[0].data(), entries[0].size(), log);
    if (!anchor || !anchor->isSelfIssued(log)) {
        if (anchor)
            anchor->decRefCount();
        return 0;
    }
    OneRoot root(anchor);
    RootCertSource *before = setTrustedRootSource(&root);
    SystemCerts *sys = SystemCerts::createNew();

    // The received list goes through the Certificate message parser: its length limit and the
    // dropping of expired issuers are part of what is tried.
    std::vector<unsigned char> body(3);
    for (size_t i = 1; i < entries.size(); ++i) {
        const size_t n = entries[i].size();
        body.insert(body.end(), {static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8),
                                 static_cast<unsigned char>(n)});
        body.insert(body.end(), entries[i].begin(), entries[i].end());
    }
    const size_t total = body.size() - 3;
    body[0] = static_cast<unsigned char>(total >> 16);
    body[1] = static_cast<unsigned char>(total >> 8);
    body[2] = static_cast<unsigned char>(total);
    TlsCertificates *list = TlsCertificates::createNew();
    TlsParseContext ctx;
    ctx.minor = tls::kMinorTls12;
    const bool parsed = list->parse(ByteCursor(body.data(), body.size()), ctx, log) == TlsHsStatus::Ok;
    _ovStringTable *caNames = _ovStringTable::createNew();
    orvane::StringBuffer anchorDn;
    renderDnText(anchor->subjectDer(), true, anchorDn, log);
    caNames->appendSb(false, anchorDn);
    if (parsed && validateCerts(*list, clientList, caNames, sys, log)) {
        // The validator reorders and completes the list. A server proves its key with the
        // certificate it sent first, a client with the first of the ordered list.
        std::vector<OrvaneX509 *> certs;
        size_t first = clientList ? 0 : list->numCerts();
        for (uint32_t i = 0; i < list->numCerts(); ++i) {
            const DataBuffer *der = list->certDerAt(i);
            certs.push_back(load(der->getData(), der->getSize(), log));
            if (first == list->numCerts() && der->equalsBytes(entries[1].data(), static_cast<uint32_t>(entries[1].size())))
                first = i;
        }
        if (first >= certs.size() || !certs[first])
            fuzzFail("the certificate that proves the key is missing from a validated list");
        std::vector<bool> onPath(certs.size(), false);
        if (!pathToAnchor(certs, first, *anchor, onPath, log))
            fuzzFail("a validated list has no verified path to the trust anchor");
        for (OrvaneX509 *x : certs)
            if (x)
                x->decRefCount();
    }
    delete caNames;
    list->decRefCount();
    sys->decRefCount();
    setTrustedRootSource(before);
    anchor->decRefCount();
    return 0;
}
