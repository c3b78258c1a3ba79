// Credential masking of session-log bytes. The header masker is a small state machine over
// lines: a line's name is remembered until its colon decides whether the value is shown.
#include "net/SessionLogMask.h"

#include <cstring>
#include <span>

#include "foundation/ByteCursor.h"

namespace {

constexpr const char *kCredentialNames[] = {"authorization", "proxy-authorization"};

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

bool SessionLogMasker::nameIsCredential() const
{
    for (const char *name : kCredentialNames) {
        if (std::strlen(name) != m_nameLen)
            continue;
        uint32_t i = 0;
        while (i < m_nameLen && lower(m_name[i]) == static_cast<unsigned char>(name[i]))
            ++i;
        if (i == m_nameLen)
            return true;
    }
    return false;
}

void SessionLogMasker::reset()
{
    m_state = State::Name;
    m_nameLen = 0;
}

bool SessionLogMasker::maskInto(const unsigned char *data, uint32_t n, DataBuffer &out)
{
    bool ok = true;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = data[i];
        if (m_state == State::MaskValueSawLf) {
            if (c == ' ' || c == '\t') {  // a continuation line belongs to the masked value
                m_state = State::MaskValue;
                continue;
            }
            m_state = State::Name;
            m_nameLen = 0;
        }
        switch (m_state) {
        case State::Name:
            // The name itself is no secret: it is shown at once and only remembered for the
            // test at its colon, so no byte waits for a later call.
            ok &= out.appendByte(c);
            if (c == ':') {
                if (nameIsCredential()) {
                    ok &= out.append(kMask, static_cast<uint32_t>(std::strlen(kMask)));
                    m_state = State::MaskValue;
                } else {
                    m_state = State::PassLine;
                }
                m_nameLen = 0;
            } else if (c == '\n') {
                m_nameLen = 0;
            } else if (m_nameLen == kMaxName) {
                m_nameLen = 0;  // longer than any credential header name
                m_state = State::PassLine;
            } else {
                m_name[m_nameLen++] = c;
            }
            break;
        case State::PassLine:
            ok &= out.appendByte(c);
            if (c == '\n')
                m_state = State::Name;
            break;
        case State::MaskValue:
            if (c == '\r' || c == '\n')
                ok &= out.appendByte(c);
            if (c == '\n')
                m_state = State::MaskValueSawLf;
            break;
        case State::MaskValueSawLf: break;  // handled above
        }
    }
    return ok;
}

bool maskSocks5UserPass(const unsigned char *data, uint32_t n, DataBuffer &out)
{
    ByteCursor cur(data, n);
    uint8_t version = 0, userLen = 0, passLen = 0;
    std::span<const unsigned char> user, pass;
    const bool isRequest = cur.u8(version) && version == 1 && cur.u8(userLen) && cur.bytes(userLen, user) &&
                           cur.u8(passLen) && cur.bytes(passLen, pass) && cur.empty();
    if (!isRequest)
        return out.append(data, n);
    const uint32_t head = n - passLen;
    return out.append(data, head) && out.appendByteN('*', passLen);
}

void SessionSecretMasker::setSecrets(const std::vector<const char *> &secrets)
{
    m_secrets.clear();
    std::memset(m_first, 0, sizeof m_first);
    for (const char *text : secrets) {
        if (!text || !*text)
            continue;
        auto b = std::make_unique<DataBuffer>();
        b->m_secure = 1;
        if (!b->append(text, static_cast<uint32_t>(std::strlen(text))))
            continue;
        m_first[b->byteAt(0)] = true;
        m_secrets.push_back(std::move(b));
    }
    m_pending.m_secure = 1;
}

bool SessionSecretMasker::maskInto(const unsigned char *data, uint32_t n, DataBuffer &out)
{
    if (m_secrets.empty())
        return out.append(data, n);
    return m_pending.append(data, n) && drain(out, false);
}

bool SessionSecretMasker::flush(DataBuffer &out) { return drain(out, true); }

bool SessionSecretMasker::drain(DataBuffer &out, bool final)
{
    const unsigned char *p = m_pending.getData();
    const uint32_t size = m_pending.getSize();
    uint32_t i = 0, plainFrom = 0;
    bool ok = true;
    while (i < size) {
        if (!m_first[p[i]]) {
            ++i;
            continue;
        }
        uint32_t matched = 0;
        bool partial = false;
        for (const auto &s : m_secrets) {
            const uint32_t len = s->getSize();
            const uint32_t avail = size - i;
            const uint32_t cmp = len < avail ? len : avail;
            if (std::memcmp(p + i, s->getData(), cmp) != 0)
                continue;
            if (cmp == len)
                matched = len > matched ? len : matched;
            else
                partial = true;  // runs past what has arrived: may still complete
        }
        // A longer secret may still complete here: wait, so the longest match wins however the
        // bytes were cut.
        if (partial && !final)
            break;
        if (matched == 0) {
            ++i;
            continue;
        }
        ok = out.append(p + plainFrom, i - plainFrom) && out.append(kMask, 4) && ok;
        i += matched;
        plainFrom = i;
    }
    ok = out.append(p + plainFrom, i - plainFrom) && ok;
    m_pending.removeHead(i);
    return ok;
}
