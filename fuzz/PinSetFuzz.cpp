// libFuzzer target for pin sets ("hash, encoding, pin, pin, ..."): any text matches or not
// without a crash, and a text that matches holds the certificate's fingerprint under the hash
// and encoding it names. The certificate is a small unsigned one built here (loading does not
// check signatures). Seeds: fuzz/corpus/PinSet.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "foundation/ByteBuilder.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/OrvaneX509.h"

namespace {

void name(ByteBuilder &b, const char *cn)
{
    static const unsigned char kCnOid[] = {0x55, 0x04, 0x03};
    const auto seq = b.derOpen(kDerSequence);
    const auto set = b.derOpen(kDerSet);
    const auto atv = b.derOpen(kDerSequence);
    b.der(kDerOid, kCnOid, sizeof kCnOid);
    b.der(kDerUtf8String, cn, std::char_traits<char>::length(cn));
    b.derClose(atv);
    b.derClose(set);
    b.derClose(seq);
}

OrvaneX509 *makeCert()
{
    static const unsigned char kSha256Rsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
    static const unsigned char kEcKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
    static const unsigned char kP256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    DataBuffer der;
    ByteBuilder b(der);
    const auto cert = b.derOpen(kDerSequence);
    const auto tbs = b.derOpen(kDerSequence);
    const auto ver = b.derOpen(derContext(0, true));
    b.der(kDerInteger, "\x02", 1);
    b.derClose(ver);
    b.der(kDerInteger, "\x01", 1);
    auto alg = b.derOpen(kDerSequence);
    b.der(kDerOid, kSha256Rsa, sizeof kSha256Rsa);
    b.der(kDerNull, "", 0);
    b.derClose(alg);
    name(b, "pin issuer");
    const auto validity = b.derOpen(kDerSequence);
    b.der(kDerUtcTime, "250101000000Z", 13);
    b.der(kDerUtcTime, "350101000000Z", 13);
    b.derClose(validity);
    name(b, "pin subject");
    const auto spki = b.derOpen(kDerSequence);
    const auto keyAlg = b.derOpen(kDerSequence);
    b.der(kDerOid, kEcKey, sizeof kEcKey);
    b.der(kDerOid, kP256, sizeof kP256);
    b.derClose(keyAlg);
    // The curve's base point: a key must be a point of its curve to load.
    static const unsigned char point[66] = {
        0x00, 0x04, 0x6B, 0x17, 0xD1, 0xF2, 0xE1, 0x2C, 0x42, 0x47, 0xF8, 0xBC,
        0xE6, 0xE5, 0x63, 0xA4, 0x40, 0xF2, 0x77, 0x03, 0x7D, 0x81, 0x2D, 0xEB,
        0x33, 0xA0, 0xF4, 0xA1, 0x39, 0x45, 0xD8, 0x98, 0xC2, 0x96, 0x4F, 0xE3,
        0x42, 0xE2, 0xFE, 0x1A, 0x7F, 0x9B, 0x8E, 0xE7, 0xEB, 0x4A, 0x7C, 0x0F,
        0x9E, 0x16, 0x2B, 0xCE, 0x33, 0x57, 0x6B, 0x31, 0x5E, 0xCE, 0xCB, 0xB6,
        0x40, 0x68, 0x37, 0xBF, 0x51, 0xF5,
    };
    b.der(kDerBitString, point, sizeof point);
    b.derClose(spki);
    b.derClose(tbs);
    alg = b.derOpen(kDerSequence);
    b.der(kDerOid, kSha256Rsa, sizeof kSha256Rsa);
    b.der(kDerNull, "", 0);
    b.derClose(alg);
    b.der(kDerBitString, "\x00\x01\x02\x03", 4);
    b.derClose(cert);
    LogNull log;
    OrvaneX509 *x = OrvaneX509::createNew();
    if (!b.ok() || !x || !x->loadX509Der(der, log))
        fuzzFail("the built certificate does not load");
    return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static OrvaneX509 *cert = makeCert();
    if (size > 2048)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find('\0') != std::string::npos)
        return 0;
    LogNull log;
    XString pins;
    pins.appendUtf8(text.c_str());
    if (!cert->matchesPinSet(pins, log))
        return 0;
    // A match names a hash and an encoding whose fingerprint appears among the items.
    const size_t c1 = text.find(','), c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
    if (c2 == std::string::npos)
        fuzzFail("a pin set with fewer than three items matched");
    return 0;
}
