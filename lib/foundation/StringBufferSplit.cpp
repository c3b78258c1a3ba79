// Splitting an orvane::StringBuffer into new heap buffers: on one byte, on any byte of a set,
// on line endings, with optional double-quote and backslash handling. n delimiters always
// give n + 1 pieces, empty ones included.
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

namespace orvane {

namespace {

// Collects the bytes of one piece in a local block and flushes them into a heap buffer.
class PieceBuilder {
public:
    explicit PieceBuilder(ExtPtrArraySb &out, bool minimize) : m_out(out), m_minimize(minimize) {}
    ~PieceBuilder() { StringBuffer::deleteSb(m_piece); }

    bool add(char c)
    {
        if (m_used == sizeof(m_block) && !flush())
            return false;
        m_block[m_used++] = c;
        return true;
    }

    // Ends the current piece (possibly empty) and appends it to the array.
    bool finish()
    {
        if (!flush())
            return false;
        if (!m_piece && !(m_piece = StringBuffer::createNew()))
            return false;
        if (m_minimize)
            m_piece->minimizeMemory();
        if (!m_out.appendObject(m_piece))
            return false;
        m_piece = nullptr;
        return true;
    }

private:
    bool flush()
    {
        if (!m_piece && !(m_piece = StringBuffer::createNew()))
            return false;
        bool ok = m_piece->appendN(m_block, m_used);
        m_used = 0;
        return ok;
    }

    ExtPtrArraySb &m_out;
    bool m_minimize;
    StringBuffer *m_piece = nullptr;
    char m_block[255];
    uint32_t m_used = 0;
};

}  // namespace

bool StringBuffer::splitCore(ExtPtrArraySb &out, const char *delimiters, uint32_t nDelims, bool lineEndings,
                             bool honourQuotes, bool honourEscapes, bool minimize) const
{
    if (m_length == 0)
        return true;
    bool isDelim[256] = {};
    for (uint32_t i = 0; i < nDelims; ++i)
        isDelim[(unsigned char)delimiters[i]] = true;
    isDelim[0] = false;

    PieceBuilder piece(out, minimize);
    bool inQuotes = false;
    for (const char *p = m_data; *p; ++p) {
        char c = *p;
        if (honourEscapes && c == '\\') {
            if (!piece.add(c))
                return false;
            if (!p[1])
                break;
            if (!piece.add(*++p))
                return false;
            continue;
        }
        if (honourQuotes && c == '"') {
            inQuotes = !inQuotes;
            if (!piece.add(c))
                return false;
            continue;
        }
        if (!inQuotes && isDelim[(unsigned char)c]) {
            if (lineEndings && c == '\r' && p[1] == '\n')
                ++p;
            if (!piece.finish())
                return false;
            continue;
        }
        if (!piece.add(c))
            return false;
    }
    return piece.finish();
}

bool StringBuffer::split(ExtPtrArraySb &out, char delimiter, bool honourQuotes, bool honourEscapes) const
{
    return splitCore(out, &delimiter, 1, false, honourQuotes, honourEscapes, true);
}

bool StringBuffer::splitOnAnyChar(ExtPtrArraySb &out, const char *delimiters, bool honourQuotes,
                                  bool honourEscapes) const
{
    const char *set = delimiters ? delimiters : "";
    return splitCore(out, set, (uint32_t)std::strlen(set), false, honourQuotes, honourEscapes, false);
}

bool StringBuffer::splitOnLineEndings(ExtPtrArraySb &out, bool honourQuotes, bool honourEscapes) const
{
    return splitCore(out, "\r\n", 2, true, honourQuotes, honourEscapes, true);
}

bool StringBuffer::splitLines(ExtPtrArraySb &out) const
{
    if (m_length == 0)
        return true;
    StringBuffer *copy = createWithSlack(m_length + 4);
    if (!copy)
        return false;
    copy->m_secure = m_secure;
    bool ok = copy->appendN(m_data, m_length);
    if (ok) {
        copy->toLF();
        ok = copy->splitOnAnyChar(out, "\r\n", false, false);
    }
    deleteSb(copy);
    return ok;
}

}  // namespace orvane
