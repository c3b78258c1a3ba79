// libFuzzer target for the record reader and the opening of records under every protection
// (fixed keys). The first byte picks the suite and version, the second the mode:
//  - raw: the rest is a byte stream from the peer;
//  - sealed: the rest is a list of (type, length, bytes) messages that a writing set seals,
//    then one byte at a fuzzer-chosen place may be flipped.
// The stream is framed twice, whole and in pieces of fuzzer-chosen sizes: both give the same
// records and statuses. Sealed streams without a flip must open to their messages. No record
// longer than the protection's limit is framed (its header alone is taken), and no opened
// record holds more than 16,384 bytes of plain text.
// Built by the ORVANE_FUZZ option as fuzz_TlsRecord.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "tls/TlsAlert.h"
#include "tls/TlsConstants.h"
#include "tls/TlsRecord.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSuiteTable.h"

namespace {

struct Protection {
    uint32_t suite, minor;
};
// Id 0: no protection (the null state of a fresh set).
constexpr Protection kProtections[] = {
    {0, 3},      {0x1301, 4}, {0x1302, 4}, {0x1303, 4}, {0xc02f, 3}, {0xc030, 3}, {0xcca8, 3},
    {0x002f, 0}, {0x002f, 1}, {0x002f, 3}, {0xc028, 3}, {0x000a, 1}, {0x000a, 3}, {0x0009, 2},
    {0x0005, 1}, {0x0004, 0}, {0x0004, 3},
};

using SetPtr = std::unique_ptr<TlsSecurityParams>;

SetPtr makeSet(const Protection &p, bool incoming)
{
    SetPtr s(TlsSecurityParams::createNew());
    if (p.suite == 0)
        return s;
    const TlsCipherSuite &suite = *findTlsSuiteById(p.suite);
    const uint32_t ivLen = p.minor == 4 ? 12 : suite.fixedIvLen;
    std::vector<unsigned char> key(suite.keyLen, 0x4b), mac(suite.macLen, 0x4d), iv(ivLen, 0x49);
    LogNull log;
    if (!s->setKeys(suite, incoming, key.data(), (uint32_t)key.size(), mac.data(), (uint32_t)mac.size(), iv.data(),
                    (uint32_t)iv.size(), log))
        fuzzFail("fixed keys refused");
    return s;
}

// Alert and ChangeCipherSpec bodies read as their first bytes say, whatever their length;
// handshake bytes split into whole messages that cover them.
void checkSmallBodies(const TlsRawRecord &rec, uint32_t ivLen)
{
    if (rec.body.getSize() < ivLen)
        return;
    const unsigned char *p = rec.body.getData() + ivLen;
    const size_t n = rec.body.getSize() - ivLen;
    if (rec.contentType == tls::kContentAlert) {
        TlsAlertReceived a;
        const TlsRecordStatus st = readTlsAlert(p, n, a);
        if ((st == TlsRecordStatus::Ok) != (n >= 2))
            fuzzFail("alert length rule");
        if (st == TlsRecordStatus::Ok && (a.level != p[0] || a.description != p[1] || a.fatal == a.warning ||
                                          a.closeNotify != (p[1] == 0)))
            fuzzFail("alert read wrongly");
    } else if (rec.contentType == tls::kContentHandshake) {
        std::vector<std::span<const unsigned char>> msgs;
        size_t left = 0;
        uint32_t bad = 0;
        const TlsRecordStatus st = splitWrappedHandshake(p, n, msgs, left, bad);
        size_t covered = 0;
        for (const auto &m : msgs) {
            if (m.data() != p + covered || m.size() < 4)
                fuzzFail("wrapped messages not contiguous");
            covered += m.size();
        }
        if (covered + left != n || (st == TlsRecordStatus::Ok) != (left == 0))
            fuzzFail("wrapped messages lost bytes");
    } else if (rec.contentType == tls::kContentChangeCipherSpec) {
        uint8_t b = 0;
        const TlsRecordStatus st = readChangeCipherSpec(p, n, b);
        if ((st == TlsRecordStatus::Ok) != (n == 1) || (n == 1 && b != p[0]))
            fuzzFail("ChangeCipherSpec read wrongly");
    }
}

struct Outcome {
    std::vector<std::string> events;  // status, type and plain text of each record
};

// Frames the stream in pieces (sizes from `cuts`, 0 = whole) and opens every record.
Outcome run(const Protection &p, const unsigned char *stream, size_t n, const unsigned char *cuts, size_t ncuts)
{
    Outcome o;
    SetPtr in = makeSet(p, true);
    TlsRecordReader reader;
    const uint32_t maxBody = in->maxRecordBody(p.minor);
    reader.setMaxBody(maxBody);
    TlsRawRecord rec;
    LogNull log;
    ByteCursor all(stream, n);
    size_t cutAt = 0;
    while (!all.empty()) {
        size_t piece = all.remaining();
        if (ncuts)
            piece = std::min<size_t>(piece, 1 + cuts[cutAt++ % ncuts] * 37);
        ByteCursor chunk;
        if (!all.slice(piece, chunk))
            fuzzFail("slice");
        while (!chunk.empty()) {
            const size_t before = chunk.remaining();
            TlsRecordStatus st = reader.read(chunk, rec);
            // A whole record takes its header and body and nothing after them.
            if (st == TlsRecordStatus::Ok && before - chunk.remaining() > TlsRecordReader::kHeaderLength +
                                                                            rec.body.getSize())
                fuzzFail("the reader took bytes past its record");
            if (st == TlsRecordStatus::NeedMore) {
                if (!chunk.empty())
                    fuzzFail("NeedMore with bytes left");
                continue;
            }
            if (st == TlsRecordStatus::RecordOverflow &&
                (reader.announcedLength() <= maxBody || before - chunk.remaining() > TlsRecordReader::kHeaderLength))
                fuzzFail("overflow refused wrongly or after taking body bytes");
            if (st == TlsRecordStatus::Ok && rec.body.getSize() > maxBody)
                fuzzFail("a record over the limit was framed");
            if (st == TlsRecordStatus::Ok) {
                const uint32_t wireLen = rec.body.getSize();
                st = in->openRecord(rec, p.minor, log);
                if (st == TlsRecordStatus::Ok && rec.body.getSize() > wireLen)
                    fuzzFail("plain text longer than its record");
                if (st == TlsRecordStatus::Ok &&
                    rec.body.getSize() > tls::kMaxPlainRecord + in->explicitIvLength(p.minor))
                    fuzzFail("plain text over 16,384 bytes opened");
                if (st == TlsRecordStatus::Ok)
                    checkSmallBodies(rec, in->explicitIvLength(p.minor));
            }
            std::string e = std::to_string((int)st) + ":" + std::to_string(rec.contentType) + ":";
            if (st == TlsRecordStatus::Ok)
                e.append((const char *)rec.body.getData(), rec.body.getSize());
            o.events.push_back(e);
        }
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const Protection &p = kProtections[data[0] % std::size(kProtections)];
    const bool sealed = data[1] & 1;
    const uint8_t ncuts = data[2] % 16;
    ByteCursor in(data + 3, size - 3);
    std::vector<unsigned char> cuts(ncuts);
    if (!in.copy(cuts.data(), std::min<size_t>(ncuts, in.remaining())))
        return 0;

    DataBuffer stream;
    std::vector<std::string> messages;
    bool flipped = false;
    if (!sealed) {
        stream.append(in.data(), (uint32_t)in.remaining());
    } else {
        SetPtr out = makeSet(p, false);
        LogNull log;
        uint8_t type;
        uint16_t flipAt = 0;
        if (!in.u16be(flipAt))
            return 0;
        while (in.u8(type)) {
            ByteCursor body;
            if (!in.prefixed16(body))
                break;
            type = (uint8_t)(tls::kContentChangeCipherSpec + type % 4);
            const uint32_t n = std::min<uint32_t>((uint32_t)body.remaining(), TlsSecurityParams::kMaxFragment);
            if (out->sealRecord(type, 3, p.minor, body.data(), n, log) != TlsRecordStatus::Ok)
                fuzzFail("sealing refused");
            stream.appendBuffer(out->m_outputRecord);
            std::string m = std::to_string(type) + ":";
            m.append((const char *)body.data(), n);
            messages.push_back(m);
        }
        if (flipAt & 0x8000 && stream.getSize()) {
            stream.getData()[(flipAt & 0x7fff) % stream.getSize()] ^= 0x01;
            flipped = true;
        }
    }
    const Outcome whole = run(p, stream.getData(), stream.getSize(), nullptr, 0);
    const Outcome split = run(p, stream.getData(), stream.getSize(), cuts.data(), cuts.size());
    if (whole.events != split.events)
        fuzzFail("split input framed differently");
    if (sealed && !flipped) {
        if (whole.events.size() != messages.size())
            fuzzFail("sealed records lost");
        for (size_t i = 0; i < messages.size(); i++) {
            // Under TLS 1.1+ CBC the plain text keeps its explicit IV block in front.
            const std::string &e = whole.events[i];
            if (e.compare(0, 2, "0:") != 0)
                fuzzFail("a sealed record did not open");
            const std::string &m = messages[i];
            const std::string got = e.substr(2);
            const size_t colon = m.find(':');
            if (got.compare(0, colon + 1, m, 0, colon + 1) != 0 ||
                got.size() < m.size() || got.compare(got.size() - (m.size() - colon - 1), std::string::npos, m,
                                                     colon + 1) != 0)
                fuzzFail("a sealed record opened to other bytes");
        }
    }
    return 0;
}
