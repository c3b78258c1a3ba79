// Decoding and re-encoding every system certificate: our eager and lazy Asn1 decoders with the
// DER encoder against the peer's certificate decoder and encoder.
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../tests/doc/asn1/SystemCertificates.h"
#include "BenchPair.h"
#include "doc/asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

void certRoundTrip(benchmark::State &state, bool lazy)
{
    const auto &certs = asn1test::systemCertificates();
    if (certs.empty()) {
        state.SkipWithError("no certificates in /etc/ssl/certs");
        return;
    }
    double total = 0;
    for (auto &c : certs)
        total += static_cast<double>(c.size());
    LogNull log;
    DataBuffer out;
    out.ensureBuffer(1 << 16);
    std::vector<unsigned char> peerOut(1 << 16);
    runPair(
        state, total, "libcrypto",
        [&] {
            bool ok = true;
            for (auto &c : certs) {
                uint32_t used = 0;
                Asn1 *a = lazy ? Asn1::decodeFirst(c.data(), static_cast<uint32_t>(c.size()), log)
                               : Asn1::DecodeToAsn(c.data(), static_cast<uint32_t>(c.size()), used, log);
                out.clear();
                ok = ok && a && a->encodeToDer(out, false, log) && out.getSize() == c.size();
                if (a)
                    a->decRefCount();
            }
            return ok;
        },
        [&] {
            bool ok = true;
            for (auto &c : certs) {
                const unsigned char *p = c.data();
                X509 *x = d2i_X509(nullptr, &p, static_cast<long>(c.size()));
                unsigned char *q = peerOut.data();
                ok = ok && x && i2d_X509(x, &q) == static_cast<int>(c.size());
                X509_free(x);
            }
            return ok;
        });
}

void BM_Asn1CertsLazy(benchmark::State &state) { certRoundTrip(state, true); }
void BM_Asn1CertsEager(benchmark::State &state) { certRoundTrip(state, false); }

}  // namespace

BENCHMARK(BM_Asn1CertsLazy)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Asn1CertsEager)->Iterations(100)->Unit(benchmark::kMillisecond);
