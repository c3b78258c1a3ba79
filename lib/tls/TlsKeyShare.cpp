// TLS 1.3 key shares of the client: generation of the offered shares and the shared secret
// of the server's share.
#include "tls/TlsKeyShare.h"

#include "foundation/ByteBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "tls/TlsConstants.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"

bool appendKeyShareExtension(const TlsKeyShareEntry *entries, size_t n, DataBuffer &out)
{
    ByteBuilder b(out);
    b.u16be(tls::kExtKeyShare);
    const ByteBuilder::Mark ext = b.open(LengthPrefix::U16);
    const ByteBuilder::Mark list = b.open(LengthPrefix::U16);
    for (size_t i = 0; i < n; ++i) {
        b.u16be(entries[i].group);
        const ByteBuilder::Mark key = b.open(LengthPrefix::U16);
        b.bytes(entries[i].key, entries[i].keyLen);
        b.close(key);
    }
    b.close(list);
    b.close(ext);
    return b.ok();
}

bool TlsProtocol::genKeyShares(bool x25519, bool p256, bool p384, bool p521, DataBuffer &, LogBase &log)
{
    LogContextExitor ctx(log, "gen_key_shares");
    if (!x25519 && !p256 && !p384 && !p521)
        return true;
    log.logError("The TLS 1.3 key shares are not built yet.");
    return false;
}

bool TlsProtocol::computeTls13SharedSecret(const TlsServerHello &, LogBase &log)
{
    LogContextExitor ctx(log, "computeTls13SharedSecret");
    log.logError("The TLS 1.3 key exchange is not built yet.");
    return false;
}
