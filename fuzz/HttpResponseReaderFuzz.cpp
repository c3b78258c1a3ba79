// libFuzzer target for the response reader against a model written from the HTTP/1.1 rules:
// the bytes a server sent are read as the exchange reads them (header blocks, interim answers
// read past, the status line, the framing, the body), and the model, built on plain strings,
// must agree on acceptance, the final status, the body and where the answer ends (so the next
// answer on a kept-alive connection starts in step). Headers whose field lines the model does
// not parse alike (folded lines, blanks before a colon) are read but not compared.
// Built by the ORVANE_FUZZ option as fuzz_HttpResponseReader; run with -max_len=4096.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/client/HttpChunked.h"
#include "http/client/HttpConnectionRc.h"
#include "http/client/HttpResult.h"
#include "net/SocketParams.h"
#include "services/Output.h"

namespace {

struct Answer {
    bool ok = false;
    int status = 0;
    std::string body;
    size_t consumed = 0;  // bytes of the input the answer took
    bool comparable = true;  // false: the model declines this header
};

// ---- ours: the engine's own pieces over an in-memory source

Answer readOurs(const uint8_t *data, size_t size)
{
    Answer a;
    LogNull log;
    SocketParams params(nullptr);
    HttpMemorySource src(data, static_cast<uint32_t>(size), params, log);
    HttpResult result;
    for (int interim = 0;; ++interim) {
        if (interim >= kMaxInterimResponses)
            return a;
        DataBuffer block;
        bool tooLong = false;
        if (!readHeaderBlock(src, kMaxResponseHeaderSize, block, tooLong))
            return a;
        if (!result.m_header.setFromBytes(block, log))
            return a;
        if (!isInterimStatus(result.m_header.getStatusCode()))
            break;
    }
    HttpResponseHeader &h = result.m_header;
    a.status = h.getStatusCode();
    orvane::StringBuffer te;
    h.getHeaderField("Transfer-Encoding", te);
    DataBuffer body;
    OutputDataBuffer out(&body);
    switch (responseFraming(a.status, h.hasContentLength(), h.getContentLength(),
                            isChunkedTransferEncoding(te.getString()), result.hasConnectionClose())) {
    case ResponseFraming::None: break;
    case ResponseFraming::Length: {
        uint64_t got = 0;
        if (!src.readExact(static_cast<uint64_t>(h.getContentLength()), &out, false, got))
            return a;
        break;
    }
    case ResponseFraming::Chunked: {
        uint64_t written = 0;
        if (decodeChunkedBody(src, 0, out, false, written, nullptr) != ChunkedStatus::Ok)
            return a;
        break;
    }
    case ResponseFraming::UntilClose: {
        uint64_t got = 0;
        (void)src.readExact(src.remaining(), &out, false, got);
        break;
    }
    }
    a.ok = true;
    a.body.assign(reinterpret_cast<const char *>(body.getData()), body.getSize());
    a.consumed = size - src.remaining();
    return a;
}

// ---- the model

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool startsNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != prefix[i])
            return false;
    return true;
}

std::string_view trimOws(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct ModelHeader {
    int status = 0;
    bool hasLength = false;
    int64_t length = 0;
    bool chunked = false;
    bool close = false;
};

// One header block (lines through the first empty one). False: refused.
bool modelHeader(std::string_view block, ModelHeader &h, bool &comparable)
{
    if (block.find('\0') != std::string_view::npos)
        return false;
    if (block.substr(0, 9) != "HTTP/1.1 " && block.substr(0, 9) != "HTTP/1.0 ")
        return false;
    size_t i = 9;
    while (i < block.size() && (block[i] == ' ' || block[i] == '\t'))
        ++i;
    size_t digits = 0;
    int code = 0;
    while (i + digits < block.size() && isDigit(block[i + digits])) {
        if (digits < 3)
            code = code * 10 + (block[i + digits] - '0');
        ++digits;
    }
    const char after = i + digits < block.size() ? block[i + digits] : ' ';
    if (digits != 3 || code < 100 || (after != ' ' && after != '\r' && after != '\n'))
        return false;
    h.status = code;
    // The reason phrase starts at the next space, wherever it is, and needs a line end after it.
    const size_t sp2 = block.find(' ', 9);
    if (sp2 == std::string_view::npos || block.find_first_of("\r\n", sp2) == std::string_view::npos)
        return false;

    // A CR alone ends the reason phrase where a line does not end: not compared.
    for (size_t k = block.find('\r'); k != std::string_view::npos; k = block.find('\r', k + 1))
        if (k + 1 >= block.size() || block[k + 1] != '\n')
            comparable = false;
    // The field list starts after the line that holds the reason phrase (a later one when the
    // status line has no space after its code); Content-Length is read from every line.
    const size_t fieldsFrom = block.find('\n', block.find_first_of("\r\n", sp2));
    if (fieldsFrom + 1 < block.size() && (block[fieldsFrom + 1] == ' ' || block[fieldsFrom + 1] == '\t'))
        comparable = false;

    bool teSeen = false, connSeen = false;
    size_t pos = block.find('\n');
    while (pos != std::string_view::npos && pos + 1 < block.size()) {
        const size_t start = pos + 1;
        pos = block.find('\n', start);
        std::string_view line = block.substr(start, pos == std::string_view::npos ? block.size() - start : pos - start);
        // The block ends at the same empty line the reader stops at; a line of blanks is a
        // folded continuation, not an end.
        if (line.empty() || line == "\r")
            break;
        const bool isField = start > fieldsFrom;
        if (isField && (line.front() == ' ' || line.front() == '\t'))
            comparable = false;
        // Only "name: value" lines with a token name are compared.
        const size_t colon = line.find(':');
        if (isField && (colon == 0 || colon == std::string_view::npos))
            comparable = false;
        else if (isField)
            for (size_t k = 0; k < colon; ++k)
                // '<' and '>' are no token bytes and are written as '-' by the field rules.
                if (line[k] <= ' ' || line[k] >= 0x7f || line[k] == '"' || line[k] == '(' || line[k] == ')' ||
                    line[k] == '<' || line[k] == '>')
                    comparable = false;
        // Field values are read through the code page, where undefined bytes drop out: lines
        // the framing reads are compared only in plain ASCII.
        if (isField && (startsNoCase(line, "transfer-encoding:") || startsNoCase(line, "connection:")))
            for (char c : line)
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') ||
                    static_cast<unsigned char>(c) >= 0x7f)
                    comparable = false;
        if (startsNoCase(line, "content-length:")) {
            std::string_view rest = line.substr(15);
            for (;;) {
                const size_t comma = rest.find(',');
                std::string_view item = trimOws(rest.substr(0, comma));
                if (item.empty())
                    return false;
                int64_t v = 0;
                for (char c : item) {
                    if (!isDigit(c))
                        return false;
                    v = v > (INT64_MAX - (c - '0')) / 10 ? INT64_MAX : v * 10 + (c - '0');
                }
                if (h.hasLength && v != h.length)
                    return false;
                h.hasLength = true;
                h.length = v;
                if (comma == std::string_view::npos)
                    break;
                rest = rest.substr(comma + 1);
            }
        } else if (isField && startsNoCase(line, "transfer-encoding:") && !teSeen) {
            teSeen = true;
            std::string_view v = line.substr(18);
            const size_t comma = v.rfind(',');
            std::string_view last = trimOws(comma == std::string_view::npos ? v : v.substr(comma + 1));
            h.chunked = last.size() == 7 && startsNoCase(last, "chunked");
        } else if (isField && startsNoCase(line, "connection:") && !connSeen) {
            connSeen = true;
            std::string_view v = trimOws(line.substr(11));
            h.close = v.size() == 5 && startsNoCase(v, "close");
        }
    }
    return true;
}

// A chunked body from in[pos]; false when it is cut or malformed.
bool modelChunked(std::string_view in, size_t &pos, std::string &body)
{
    for (;;) {
        const size_t eol = in.find('\n', pos);
        if (eol == std::string_view::npos)
            return false;
        uint64_t size = 0;
        size_t digits = 0;
        for (size_t k = pos; k < eol; ++k) {
            const char c = lower(in[k]);
            const int d = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (d < 0)
                break;
            size = size * 16 + static_cast<uint64_t>(d);
            ++digits;
            if (size > 0xFFFFFFFFu)
                return false;
        }
        if (digits == 0)
            return false;
        pos = eol + 1;
        if (size == 0)
            break;
        if (in.size() - pos < size + 2 || in.substr(pos + size, 2) != "\r\n")
            return false;
        body.append(in.substr(pos, size));
        pos += size + 2;
    }
    // Trailer lines up to an empty one.
    for (;;) {
        const size_t eol = in.find('\n', pos);
        if (eol == std::string_view::npos)
            return false;
        const size_t len = eol - pos;
        const bool empty = len == 0 || (len == 1 && in[pos] == '\r');
        pos = eol + 1;
        if (empty)
            return true;
    }
}

Answer readModel(std::string_view in)
{
    Answer a;
    size_t pos = 0;
    ModelHeader h;
    for (int interim = 0;; ++interim) {
        if (interim >= kMaxInterimResponses)
            return a;
        // The block: lines through the first empty one.
        size_t end = pos;
        for (;;) {
            const size_t eol = in.find('\n', end);
            if (eol == std::string_view::npos)
                return a;
            const size_t len = eol - end;
            end = eol + 1;
            if (len == 0 || (len == 1 && in[eol - 1] == '\r'))
                break;
        }
        h = ModelHeader();
        if (!modelHeader(in.substr(pos, end - pos), h, a.comparable))
            return a;
        pos = end;
        if (!(h.status < 200 && h.status != 101))
            break;
    }
    a.status = h.status;
    const bool noBody = h.status < 200 || h.status == 204 || h.status == 304;
    if (noBody) {
        // nothing
    } else if (h.chunked) {
        if (!modelChunked(in, pos, a.body))
            return a;
    } else if (h.hasLength) {
        if (static_cast<uint64_t>(h.length) > in.size() - pos)
            return a;
        a.body.assign(in.substr(pos, static_cast<size_t>(h.length)));
        pos += static_cast<size_t>(h.length);
    } else if (h.status <= 299 || h.close) {
        a.body.assign(in.substr(pos));
        pos = in.size();
    }
    a.ok = true;
    a.consumed = pos;
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const Answer ours = readOurs(data, size);
    const Answer model = readModel(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!model.comparable)
        return 0;
    if (ours.ok != model.ok)
        fuzzFail(ours.ok ? "accepted an answer the model refuses" : "refused an answer the model accepts");
    if (!ours.ok)
        return 0;
    if (ours.status != model.status)
        fuzzFail("final status differs");
    if (ours.body != model.body)
        fuzzFail("body differs");
    if (ours.consumed != model.consumed)
        fuzzFail("the answer ends elsewhere");
    if (ours.status >= 100 && ours.status < 200 && ours.status != 101)
        fuzzFail("an interim answer was taken as final");
    return 0;
}
