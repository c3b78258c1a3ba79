// The system's root certificates, read once and indexed by their DER.
#include "pki/SystemRoots.h"

#include <atomic>
#include <functional>
#include <new>
#include <string_view>

#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/GlobalCache.h"
#include "foundation/LogBase.h"
#include "pki/OrvaneX509.h"
#include "text/ContentCoding.h"

namespace {

constexpr std::string_view kBeginCert = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kBeginTrustedCert = "-----BEGIN TRUSTED CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END";

std::string key(std::span<const unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

void addFile(void *ctx, const DataBuffer &content) { static_cast<SystemRoots *>(ctx)->addFileContent(content); }

bool appendAll(const std::vector<OrvaneX509 *> *list, ExtPtrArrayRc &out)
{
    if (!list)
        return false;
    for (OrvaneX509 *x : *list) {
        x->incRefCount();
        if (!out.appendRefObject(x))
            x->decRefCount();
    }
    return !list->empty();
}

struct SourceState {
    std::atomic<OrvaneCritSec *> lock{nullptr};
    std::atomic<bool> finalized{false};
    SystemRoots *source = nullptr;  // under the lock
};

SourceState &sourceState()
{
    static SourceState s;
    return s;
}

}  // namespace

SystemRoots::SystemRoots(SystemRootLocations where) : m_where(std::move(where)) {}

SystemRoots::~SystemRoots()
{
    for (OrvaneX509 *x : m_certs)
        x->decRefCount();
}

void SystemRoots::ensureLoaded()
{
    if (m_loaded.load(std::memory_order_acquire))
        return;
    CritSecExitor cs(&m_loadLock);
    if (m_loaded.load(std::memory_order_relaxed))
        return;
    readSystemRootFiles(m_where, addFile, this);
    m_loaded.store(true, std::memory_order_release);
}

bool SystemRoots::addDer(const unsigned char *der, uint32_t n)
{
    if (m_byDer.count(std::string(der, der + n)))
        return false;
    OrvaneX509 *x = OrvaneX509::createNew();
    LogNull quiet;
    if (!x || !x->loadX509DerAlt(der, n, nullptr, quiet)) {
        if (x)
            x->decRefCount();
        return false;
    }
    m_certs.push_back(x);
    m_byDer[key(x->certDer())] = x;
    m_bySubject[key(x->subjectDer())].push_back(x);
    DerBytes ski;
    if (x->subjectKeyIdBytes(ski))
        m_byKeyId[key(ski)].push_back(x);
    return true;
}

int forEachCertificateInFile(const DataBuffer &content,
                              const std::function<bool(const unsigned char *der, uint32_t n)> &add)
{
    const std::string_view text(reinterpret_cast<const char *>(content.getData()), content.getSize());
    int added = 0;
    bool sawPem = false;
    size_t at = 0;
    for (;;) {
        size_t begin = text.find(kBeginCert, at);
        size_t markerLen = kBeginCert.size();
        const size_t trusted = text.find(kBeginTrustedCert, at);
        if (trusted < begin) {
            begin = trusted;
            markerLen = kBeginTrustedCert.size();
        }
        if (begin == std::string_view::npos)
            break;
        sawPem = true;
        const size_t bodyStart = begin + markerLen;
        const size_t end = text.find(kEnd, bodyStart);
        if (end == std::string_view::npos)
            break;
        DataBuffer der;
        if (ContentCoding::decodeBase64ToDb(text.data() + bodyStart, static_cast<uint32_t>(end - bodyStart), der)) {
            // An OpenSSL "TRUSTED CERTIFICATE" is the certificate followed by its trust settings.
            ByteCursor c(der.getData(), der.getSize());
            DerElement cert;
            if (c.derExpect(kDerSequence, cert) && add(cert.encoding.data(), static_cast<uint32_t>(cert.encoding.size())))
                ++added;
        }
        at = end + kEnd.size();
    }
    if (!sawPem && content.getSize() && add(content.getData(), content.getSize()))
        ++added;
    return added;
}

int SystemRoots::addFileContent(const DataBuffer &content)
{
    return forEachCertificateInFile(content, [this](const unsigned char *der, uint32_t n) { return addDer(der, n); });
}

bool SystemRoots::allCerts(ExtPtrArrayRc &out, LogBase &log)
{
    (void)log;
    ensureLoaded();
    return appendAll(&m_certs, out);
}

bool SystemRoots::findBySubject(std::span<const unsigned char> subjectDer, ExtPtrArrayRc &out, LogBase &log)
{
    (void)log;
    ensureLoaded();
    const auto it = m_bySubject.find(key(subjectDer));
    return appendAll(it == m_bySubject.end() ? nullptr : &it->second, out);
}

bool SystemRoots::findBySubjectKeyId(std::span<const unsigned char> keyId, ExtPtrArrayRc &out, LogBase &log)
{
    (void)log;
    ensureLoaded();
    const auto it = m_byKeyId.find(key(keyId));
    return appendAll(it == m_byKeyId.end() ? nullptr : &it->second, out);
}

bool SystemRoots::holdsTrustAnchor(std::span<const unsigned char> subjectDer, std::span<const unsigned char> spkiDer,
                                   LogBase &log)
{
    (void)log;
    ensureLoaded();
    const auto it = m_bySubject.find(key(subjectDer));
    if (it == m_bySubject.end())
        return false;
    for (OrvaneX509 *x : it->second) {
        const DerBytes spki = x->spkiDer();
        if (spki.size() == spkiDer.size() && std::equal(spki.begin(), spki.end(), spkiDer.begin()))
            return true;
    }
    return false;
}

int SystemRoots::numCerts(LogBase &log)
{
    (void)log;
    ensureLoaded();
    return static_cast<int>(m_certs.size());
}

RootCertSource *systemRootSource()
{
    SourceState &s = sourceState();
    globalCacheInit(s.finalized, s.lock, [&] { s.source = new (std::nothrow) SystemRoots(systemRootLocations()); });
    OrvaneCritSec *lock = s.lock.load();
    if (!lock || s.finalized.load())
        return nullptr;
    CritSecExitor cs(lock);
    return s.source;
}

namespace {
std::atomic<RootCertSource *> g_trustedRootSource{nullptr};
}

RootCertSource *setTrustedRootSource(RootCertSource *source) { return g_trustedRootSource.exchange(source); }

RootCertSource *trustedRootSource()
{
    RootCertSource *s = g_trustedRootSource.load();
    return s ? s : systemRootSource();
}

void systemRootsFinalize()
{
    SourceState &s = sourceState();
    globalCacheFinalize(s.finalized, s.lock, [&] {
        delete s.source;
        s.source = nullptr;
    });
}
