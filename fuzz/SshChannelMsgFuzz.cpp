// libFuzzer target for the channel messages a server sends (types 91 to 100 and strays), fed
// one after another to an unconnected transport that holds one open channel. Each message is
// (flags byte, length byte pair, bytes); flag bit 0 writes the open channel's number over the
// recipient so most messages reach it. Properties besides memory safety: well-formed data lands
// in the channel unchanged and in order, and the server window follows WINDOW_ADJUST, held at
// 2^32 - 1. Replies the transport would send fail quietly (no connection).
// Built by the ORVANE_FUZZ option as fuzz_SshChannelMsg.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/ByteCursor.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshMsg.h"
#include "net/ssh/SshReadParams.h"
#include "net/ssh/SshTransport.h"

namespace {

enum : size_t { kMaxMessages = 64 };

// Our own reading of a CHANNEL_DATA payload: the recipient and the data, or false.
bool readData(const std::vector<unsigned char> &m, uint32_t &recipient, std::vector<unsigned char> &data)
{
    ByteCursor c(m.data(), m.size()), body;
    uint8_t type = 0;
    if (!c.u8(type) || type != kSshMsgChannelData || !c.u32be(recipient) || !c.prefixed32(body))
        return false;
    data.assign(body.data(), body.data() + body.remaining());
    return true;
}

bool readAdjust(const std::vector<unsigned char> &m, uint32_t &recipient, uint32_t &amount)
{
    ByteCursor c(m.data(), m.size());
    uint8_t type = 0;
    return c.u8(type) && type == kSshMsgChannelWindowAdjust && c.u32be(recipient) && c.u32be(amount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzReader in{data, size};
    SshTransport *t = new SshTransport();
    t->incRefCount();
    SshChannel *ch = createSshChannel();
    if (!ch)
        fuzzFail("no channel");
    const uint32_t num = nextSshChannelNumber();
    ch->m_clientChannel = num;
    ch->m_serverChannel = 7;
    ch->m_serverRemainingWindow = 1000;
    t->channelPool().insertOpenChannel(ch);

    LogNull log;
    SocketParams params(nullptr);
    std::vector<unsigned char> expected;  // the data that must be in the channel, in order
    bool dataKnown = true;
    for (size_t n = 0; n < kMaxMessages && in.n; ++n) {
        const uint8_t flags = in.byte();
        size_t len = in.byte();
        len = (len << 8) | in.byte();
        std::vector<unsigned char> m = in.take(std::min(len, in.n));
        if ((flags & 1) && m.size() >= 5) {
            const unsigned char be[4] = {(unsigned char)(num >> 24), (unsigned char)(num >> 16),
                                         (unsigned char)(num >> 8), (unsigned char)num};
            std::memcpy(&m[1], be, 4);
        }
        if (m.empty())
            continue;
        const uint32_t type = m[0];
        DataBuffer payload;
        payload.append(m.data(), (uint32_t)m.size());
        const int32_t target = SshTransport::channelNumOfMessage(payload);

        SshChannel *c = t->channelPool().chkoutChannel((int32_t)num);
        const uint32_t windowBefore = c ? c->m_serverRemainingWindow : 0;
        const size_t dataBefore = c ? c->m_data.getSize() : 0;
        t->channelPool().returnChannel(c);

        SshReadParams rp;
        if (type >= kSshMsgChannelOpen && type <= kSshMsgChannelFailure)
            t->processChannelMsg(type, target, payload, rp, params, log);
        else
            continue;

        c = t->channelPool().chkoutChannel((int32_t)num);
        if (!c) {
            dataKnown = false;  // gone (a CLOSE): nothing more to compare
            continue;
        }
        uint32_t recipient = 0, amount = 0;
        std::vector<unsigned char> d;
        if (readData(m, recipient, d) && recipient == num) {
            expected.insert(expected.end(), d.begin(), d.end());
        } else if (readAdjust(m, recipient, amount) && recipient == num) {
            const uint64_t want = std::min<uint64_t>((uint64_t)windowBefore + amount, 0xFFFFFFFFu);
            if (c->m_serverRemainingWindow != want)
                fuzzFail("server window does not follow WINDOW_ADJUST");
        } else if (type == kSshMsgChannelData && c->m_data.getSize() != dataBefore) {
            fuzzFail("malformed or misaddressed CHANNEL_DATA reached the channel");
        }
        if (type == kSshMsgChannelExtendedData)
            dataKnown = false;  // merged into the same buffer by default
        if (dataKnown && (c->m_data.getSize() != expected.size() ||
                          (!expected.empty() && std::memcmp(c->m_data.getData(), expected.data(), expected.size()))))
            fuzzFail("channel data differs from what the messages carried");
        t->channelPool().returnChannel(c);
    }
    t->decRefCount();
    return 0;
}
