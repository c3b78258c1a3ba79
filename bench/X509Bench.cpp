// Certificates of the system roots: loading each one and reading its names, serial, validity and
// key, and checking each root's own signature, against libcrypto's d2i_X509 and X509_verify on the
// same DER in the same iteration; time_ratio = ours / peer.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchPair.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pki/CertSignature.h"
#include "pki/OrvaneX509.h"
#include "pki/_ovPublicKey.h"

namespace {

using Der = std::vector<unsigned char>;

// The DER of every parseable PEM certificate under /etc/ssl/certs, read once.
const std::vector<Der> &systemRootDers()
{
    static const std::vector<Der> ders = [] {
        std::vector<Der> out;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator("/etc/ssl/certs", ec)) {
            if (e.path().extension() != ".pem")
                continue;
            FILE *f = std::fopen(e.path().c_str(), "rb");
            if (!f)
                continue;
            X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr);
            std::fclose(f);
            unsigned char *der = nullptr;
            const int n = x ? i2d_X509(x, &der) : 0;
            if (n > 0)
                out.emplace_back(der, der + n);
            OPENSSL_free(der);
            X509_free(x);
        }
        return out;
    }();
    return ders;
}

double totalBytes(const std::vector<Der> &ders)
{
    double n = 0;
    for (const Der &d : ders)
        n += (double)d.size();
    return n;
}

void BM_X509LoadSystemRoots(benchmark::State &state)
{
    const std::vector<Der> &ders = systemRootDers();
    if (ders.empty()) {
        state.SkipWithError("no system roots");
        return;
    }
    runPair<PairClock::ThreadCpu>(
        state, totalBytes(ders), "libcrypto",
        [&] {
            bool ok = true;
            for (const Der &d : ders) {
                OrvaneX509 *x = OrvaneX509::createNew();
                LogNull log;
                DataBuffer db;
                db.append(d.data(), (uint32_t)d.size());
                orvane::StringBuffer serial;
                OrvaneSysTime from, to;
                _ovPublicKey key;
                ok = ok && x && x->loadX509Der(db, log) && !x->subjectDer().empty() && !x->issuerDer().empty() &&
                     x->getSerialNumber(serial) && x->getValidityTime(true, from, log) &&
                     x->getValidityTime(false, to, log) && x->loadPublicKey(key, log) && key.getKeySizeBits() > 0;
                if (x)
                    x->decRefCount();
            }
            return ok;
        },
        [&] {
            bool ok = true;
            for (const Der &d : ders) {
                const unsigned char *p = d.data();
                X509 *x = d2i_X509(nullptr, &p, (long)d.size());
                ok = ok && x && X509_get_subject_name(x) && X509_get_issuer_name(x) && X509_get0_serialNumber(x) &&
                     X509_get0_notBefore(x) && X509_get0_notAfter(x) && X509_get0_pubkey(x) &&
                     EVP_PKEY_get_bits(X509_get0_pubkey(x)) > 0;
                X509_free(x);
            }
            return ok;
        });
}

// Parsed once; the timed part is the self-signature check. Roots signed with a broken hash are
// left out on both sides.
void BM_X509VerifySystemRootSelfSignatures(benchmark::State &state)
{
    std::vector<OrvaneX509 *> ours;
    std::vector<X509 *> peers;
    for (const Der &d : systemRootDers()) {
        OrvaneX509 *x = OrvaneX509::createNew();
        LogNull log;
        DataBuffer db;
        db.append(d.data(), (uint32_t)d.size());
        const unsigned char *p = d.data();
        X509 *px = d2i_X509(nullptr, &p, (long)d.size());
        _ovPublicKey key;
        if (x && px && x->loadX509Der(db, log) && x->loadPublicKey(key, log) &&
            verifyX509CertSignature(*x, x, log) != VerifyResult::Invalid) {
            ours.push_back(x);
            peers.push_back(px);
        } else {
            if (x)
                x->decRefCount();
            X509_free(px);
        }
    }
    if (ours.empty()) {
        state.SkipWithError("no system roots");
    } else {
        runPair<PairClock::ThreadCpu>(
            state, (double)ours.size(), "libcrypto",
            [&] {
                bool ok = true;
                for (OrvaneX509 *x : ours) {
                    LogNull log;
                    ok = verifyX509CertSignature(*x, x, log) == VerifyResult::Valid && ok;
                }
                return ok;
            },
            [&] {
                bool ok = true;
                for (X509 *x : peers)
                    ok = X509_verify(x, X509_get0_pubkey(x)) == 1 && ok;
                return ok;
            });
    }
    for (OrvaneX509 *x : ours)
        x->decRefCount();
    for (X509 *x : peers)
        X509_free(x);
}

}  // namespace

BENCHMARK(BM_X509LoadSystemRoots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X509VerifySystemRootSelfSignatures)->Unit(benchmark::kMillisecond);
