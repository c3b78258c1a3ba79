// Address-list scanner, the list parser's state machine, the single-address rewrites that keep
// odd names and local parts from being misread, and the folded list writer.
#include "http/message/_ovEmailAddress.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "text/CodePage.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/MimeWordDecode.h"
#include "text/_ovCharset.h"

using orvane::StringBuffer;

namespace {

constexpr int kMaxDepth = 32;
constexpr uint32_t kListLineLimit = 69;

bool isWordStop(char c)
{
    // CR and LF end a word like the blanks they stand beside: an address never spans lines.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == ',' || c == ';' || c == '<' || c == '>';
}

bool looksLikeAddress(const StringBuffer &w)
{
    return w.containsChar('@') || w.containsSubstring("CN=") || w.containsSubstring("PN=");
}

bool hasEncodedWords(const StringBuffer &s)
{
    return s.containsSubstring("?B?") || s.containsSubstring("?Q?") || s.containsSubstring("?b?") ||
           s.containsSubstring("?q?");
}

const char *const kX400Prefixes[] = {"/PN=", "/C=", "/O=", "/OU=", "/G=", "/I=", "/S=", "/ADMD=", "/PRMD="};

void replaceAllIn(std::string &s, const std::string &from, const std::string &to)
{
    if (from.empty())
        return;
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

}  // namespace

_ovEmailAddress *_ovEmailAddress::createNew() { return new (std::nothrow) _ovEmailAddress(); }

// ---- Scanner --------------------------------------------------------------------------------

AddressToken nextAddressToken(const char *text, uint32_t n, uint32_t *pos, StringBuffer &tok)
{
    tok.clear();
    uint32_t i = *pos;
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    if (i >= n) {
        *pos = n;
        return AddressToken::End;
    }
    const char c = text[i];
    if (c == '<' || c == '>' || c == ',' || c == ';') {
        *pos = i + 1;
        return c == '<' ? AddressToken::Open : c == '>' ? AddressToken::Close : AddressToken::Separator;
    }
    if (c == '"') {
        ++i;
        while (i < n && text[i] != '"') {
            if (text[i] == '\\') {
                if (i + 1 >= n) {
                    i = n;
                    break;
                }
                ++i;
            }
            tok.appendChar(text[i]);
            ++i;
        }
        if (i < n)
            ++i;  // closing quote
        bool x400 = false;
        for (const char *p : kX400Prefixes)
            if (tok.beginsWith(p))
                x400 = true;
        if (x400 && i < n && text[i] == '@') {
            tok.prepend("\"");
            tok.appendChar('"');
            while (i < n && !isWordStop(text[i]))
                tok.appendChar(text[i++]);
            *pos = i;
            return AddressToken::Word;
        }
        *pos = i;
        return AddressToken::Quoted;
    }
    if (c == '=' && i + 1 < n && text[i + 1] == '?') {
        // "=?" charset "?" Q|B "?" text "?=", no blanks inside.
        uint32_t j = i + 2;
        while (j < n && text[j] != '?' && !isWordStop(text[j]))
            ++j;
        bool ok = j < n && text[j] == '?' && j > i + 2 && j + 2 < n && std::strchr("QqBb", text[j + 1]) != nullptr &&
                  text[j + 1] != 0 && text[j + 2] == '?';
        uint32_t end = 0;
        if (ok) {
            uint32_t k = j + 3;
            while (k + 1 < n && !(text[k] == '?' && text[k + 1] == '=') && text[k] != ' ' && text[k] != '\t' &&
                   text[k] != '\r' && text[k] != '\n')
                ++k;
            ok = k + 1 < n && text[k] == '?' && text[k + 1] == '=';
            end = k + 2;
        }
        if (ok) {
            tok.appendN(text + i, end - i);
            *pos = end;
            return AddressToken::EncodedWord;
        }
        // Malformed: skipped up to the next stop byte.
        i += 2;
        while (i < n && !isWordStop(text[i]))
            ++i;
        *pos = i;
        return AddressToken::BadEncodedWord;
    }
    while (i < n && !isWordStop(text[i]))
        tok.appendChar(text[i++]);
    *pos = i;
    return AddressToken::Word;
}

// ---- Parser ---------------------------------------------------------------------------------

namespace {

enum class ParseState { Start, InName, InAngle, AngleAddress, AfterAddress };

// A pending name without an address becomes an entry.
void nameToEntry(_ovEmailAddress &pending, int depth, LogBase &log)
{
    StringBuffer name;
    name.setSb(pending.getName());
    if (hasEncodedWords(name)) {
        StringBuffer decoded;
        decoded.setSb(name);
        QB_DecodeToUtf8(decoded, log);
        pending.setName("");
        // Text that yields no entry still becomes one, so nothing read is lost.
        if (!loadSingleEmailAddr(pending, decoded.getString(), depth, log) ||
            (pending.getName().length() == 0 && pending.getAddress().length() == 0))
            pending.setAddress(decoded.length() ? decoded.getString() : name.getString());
    } else {
        pending.setAddress(name.getString());
        pending.setName("");
    }
}

}  // namespace

bool parseEmailAddressList(const char *text, ExtPtrArray &list, int depth, LogBase &log)
{
    if (!text || depth > kMaxDepth)
        return false;
    LogContextExitor ctx(log, "parseEmailAddressList", log.m_verbose);
    StringBuffer work(text);
    if (work.beginsWith("=?")) {
        StringBuffer trimmed;
        trimmed.setSb(work);
        trimmed.trimWhitespace();
        if (trimmed.endsWith("?="))
            QB_DecodeToUtf8(work, log);
    }
    _ovEmailAddress *pending = _ovEmailAddress::createNew();
    if (!pending)
        return false;

    const char *s = work.getString();
    const uint32_t n = work.length();
    uint32_t pos = 0;
    ParseState state = ParseState::Start;
    AddressToken prev = AddressToken::End;
    StringBuffer tok;

    // Finishes the pending entry; false when no new object can be made.
    auto push = [&]() -> bool {
        if (hasEncodedWords(pending->m_name))
            QB_DecodeToUtf8(pending->m_name, log);
        pending->m_name.trimWhitespace();
        list.appendObject(pending);
        pending = _ovEmailAddress::createNew();
        return pending != nullptr;
    };
    auto appendName = [&](AddressToken kind) {
        // Blank between two name pieces: after a word, and before a word that follows an
        // encoded word (the blank around encoded words is shown, RFC 2047 6.2).
        if (pending->m_name.length() &&
            (prev == AddressToken::Word || (prev == AddressToken::EncodedWord && kind == AddressToken::Word)))
            pending->m_name.appendChar(' ');
        pending->m_name.appendSb(tok);
    };

    for (;;) {
        const AddressToken t = nextAddressToken(s, n, &pos, tok);
        if (t == AddressToken::End)
            break;
        bool asStart = false;
        switch (state) {
        case ParseState::Start: asStart = true; break;
        case ParseState::InName:
            if (t == AddressToken::Word && looksLikeAddress(tok)) {
                asStart = true;
            } else if (t == AddressToken::Word || t == AddressToken::Quoted || t == AddressToken::EncodedWord) {
                appendName(t);
            } else if (t == AddressToken::Open) {
                state = ParseState::InAngle;
            } else if (t == AddressToken::Separator) {
                if (pending->m_address.length() == 0)
                    nameToEntry(*pending, depth, log);
                // An empty quoted name before a separator makes no entry.
                if (pending->m_name.length() || pending->m_address.length()) {
                    if (!push())
                        return false;
                }
                state = ParseState::Start;
            } else {
                state = ParseState::Start;
            }
            break;
        case ParseState::InAngle:
            if (t == AddressToken::Word) {
                if (!looksLikeAddress(tok)) {
                    const char *gt = static_cast<const char *>(std::memchr(s + pos, '>', n - pos));
                    if (!gt) {
                        asStart = true;
                        break;
                    }
                    tok.appendN(s + pos, (uint32_t)(gt - (s + pos)));
                    pos = (uint32_t)(gt - s);
                }
                pending->m_address.setSb(tok);
                if (!push())
                    return false;
                state = ParseState::AngleAddress;
            } else if (t == AddressToken::Quoted || t == AddressToken::EncodedWord) {
                appendName(t);
                state = ParseState::InName;
            } else if (t != AddressToken::Open) {
                state = ParseState::Start;
            }
            break;
        case ParseState::AngleAddress:
            if (t == AddressToken::Close)
                state = ParseState::AfterAddress;
            else
                asStart = true;
            break;
        case ParseState::AfterAddress:
            if (t == AddressToken::Separator)
                state = ParseState::Start;
            else
                asStart = true;
            break;
        }
        if (asStart) {
            if (t == AddressToken::Word && looksLikeAddress(tok)) {
                pending->m_address.setSb(tok);
                if (!push())
                    return false;
                state = ParseState::AfterAddress;
            } else if (t == AddressToken::Word || t == AddressToken::Quoted || t == AddressToken::EncodedWord) {
                pending->m_name.appendSb(tok);
                state = ParseState::InName;
            } else if (t == AddressToken::Open) {
                state = ParseState::InAngle;
            } else {
                state = ParseState::Start;
            }
        }
        prev = t;
    }
    if (pending->m_name.length() && pending->m_address.length() == 0) {
        nameToEntry(*pending, depth, log);
        push();
    }
    OrvaneObject::deleteObject(pending);
    return true;
}

bool loadSingleEmailAddr(_ovEmailAddress &addr, const char *text, int depth, LogBase &log)
{
    if (!addr.isValidObject() || !text)
        return false;
    LogContextExitor ctx(log, "loadSingleEmailAddr", log.m_verbose);
    std::string t(text);
    bool rule12 = false, rule1 = false, rule3 = false, rule4 = false;

    const size_t lead = t.find_first_not_of(" \t\r\n");
    const size_t ltCount = std::count(t.begin(), t.end(), '<');
    if (ltCount >= 2 && lead != std::string::npos && t[lead] == '"') {
        const size_t close = t.find('"', lead + 1);
        if (close != std::string::npos && t.find('<', close) != std::string::npos) {
            std::string name = t.substr(lead + 1, close - lead - 1);
            replaceAllIn(name, "@", "_ATSYM_");
            replaceAllIn(name, "<", "_LT9201344_");
            replaceAllIn(name, ">", "_GT9201344_");
            t = t.substr(0, lead + 1) + name + t.substr(close);
            rule1 = rule12 = true;
        }
    }
    const size_t lt = t.find('<');
    if (lt != std::string::npos && t.find('>') != std::string::npos && std::count(t.begin(), t.end(), '@') > 1) {
        const size_t gt = t.find('>', lt);
        if (gt != std::string::npos) {
            const std::string inner = t.substr(lt + 1, gt - lt - 1);
            std::string before = t.substr(0, lt + 1), after = t.substr(gt);
            replaceAllIn(before, "@", "_ATSYM_");
            replaceAllIn(after, "@", "_ATSYM_");
            t = before + inner + after;
            rule12 = true;
        }
    }
    const size_t qat = t.find("\"@");
    if (qat != std::string::npos && qat > 0) {
        const size_t open = t.rfind('"', qat - 1);
        if (open != std::string::npos) {
            t.erase(qat, 1);  // the closing quote goes, its '@' stays
            t[open] = ' ';
            rule3 = true;
        }
    }
    const size_t lt4 = t.find('<');
    if (t.find(',') != std::string::npos && lt4 != std::string::npos) {
        std::string name = t.substr(0, lt4), rest = t.substr(lt4);
        StringBuffer nb(name.c_str());
        nb.trimWhitespace();
        name.assign(nb.getString(), nb.length());
        replaceAllIn(name, "\\\"", "_ESCAPED_DQUOTE_");
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        replaceAllIn(name, "_ESCAPED_DQUOTE_", "\\\"");
        replaceAllIn(rest, "< ", "<");
        replaceAllIn(rest, ",", "_COMMA_IN_ADDR_");
        t = "\"" + name + "\" " + rest;
        rule4 = true;
    }

    ExtPtrArray list;
    list.m_ownsObjects = true;
    parseEmailAddressList(t.c_str(), list, depth + 1, log);
    auto *first = static_cast<_ovEmailAddress *>(list.elementAt(0));
    addr.m_name.clear();
    addr.m_address.clear();
    if (!first) {
        list.removeAllObjects();
        return false;
    }
    std::string name(first->m_name.getString(), first->m_name.length());
    std::string address(first->m_address.getString(), first->m_address.length());
    list.removeAllObjects();
    if (rule12) {
        replaceAllIn(name, "_ATSYM_", "@");
        replaceAllIn(address, "_ATSYM_", "@");
    }
    if (rule1) {
        replaceAllIn(name, "_LT9201344_", "<");
        replaceAllIn(name, "_GT9201344_", ">");
    }
    if (rule3) {
        const size_t at = address.find('@');
        if (at != std::string::npos)
            address = "\"" + address.substr(0, at) + "\"" + address.substr(at);
    }
    if (rule4)
        replaceAllIn(address, "_COMMA_IN_ADDR_", ",");
    addr.m_name.setString(name.c_str());
    addr.m_address.setString(address.c_str());

    if (name.empty() && address.find('<') != std::string::npos && address.find('>') != std::string::npos) {
        ExtPtrArray again;
        again.m_ownsObjects = true;
        parseEmailAddressList(address.c_str(), again, depth + 1, log);
        if (auto *e = static_cast<_ovEmailAddress *>(again.elementAt(0))) {
            addr.m_name.setSb(e->m_name);
            addr.m_address.setSb(e->m_address);
        }
        again.removeAllObjects();
    }
    return true;
}

// ---- Writer ---------------------------------------------------------------------------------

void emitAsMimeField(const ExtPtrArray &list, int codePage, bool allowQuoting, bool allowEncoding, bool qEncoding,
                     StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "emitAsMimeField", log.m_verbose);
    if (codePage == 0)
        codePage = kCodePageUtf8;
    uint32_t running = 0;
    bool first = true;
    for (int i = 0; i < list.getSize(); ++i) {
        auto *e = static_cast<const _ovEmailAddress *>(list.elementAt(i));
        if (!e)
            continue;
        const StringBuffer &name = e->getName();
        const StringBuffer &address = e->getAddress();
        StringBuffer piece;
        const bool needsWord =
            name.length() && allowEncoding &&
            (!name.is7bit(0) || name.containsChar('\t') || name.containsChar('\r') || name.containsChar('\n'));
        if (needsWord) {
            StringBuffer charset("utf-8");
            DataBuffer conv;
            const unsigned char *bytes = reinterpret_cast<const unsigned char *>(name.getString());
            uint32_t nb = name.length();
            if (codePage != kCodePageUtf8) {
                EncodingConvert ec;
                LogNull quiet;
                if (ec.EncConvert(kCodePageUtf8, codePage, bytes, nb, conv, quiet) &&
                    codePageToCharsetName(codePage, charset)) {
                    bytes = conv.getData();
                    nb = conv.getSize();
                } else {
                    charset.setString("utf-8");
                }
            }
            if (qEncoding) {
                ContentCoding cc;
                cc.m_qWordOption = true;
                cc.encodeRfc2047Q(bytes, nb, charset.getString(), piece);
            } else {
                ContentCoding::encodeRfc2047B(bytes, nb, charset.getString(), piece);
            }
            if (address.length()) {
                piece.append(" <");
                piece.appendSb(address);
                piece.appendChar('>');
            }
        } else if (name.length() && allowQuoting && name.containsAnyChar(" ()<>@,;:\\\".[]")) {
            if (address.length()) {
                // Inside the quotes a backslash and a double quote need their escape.
                piece.appendChar('"');
                for (uint32_t k = 0; k < name.length(); ++k) {
                    const char c = name.charAt(k);
                    if (c == '"' || c == '\\')
                        piece.appendChar('\\');
                    piece.appendChar(c);
                }
                piece.append("\" <");
                piece.appendSb(address);
                piece.appendChar('>');
            } else {
                piece.appendSb(name);
            }
        } else if (!name.length()) {
            piece.appendSb(address);
        } else {
            piece.appendSb(name);
            if (address.length()) {
                piece.append(" <");
                piece.appendSb(address);
                piece.appendChar('>');
            }
        }
        if (first) {
            out.appendSb(piece);
            running = piece.length() + 2;
            first = false;
        } else if (running + piece.length() < kListLineLimit) {
            out.append(", ");
            out.appendSb(piece);
            running += piece.length() + 2;
        } else {
            out.append(",\r\n ");
            out.appendSb(piece);
            running = piece.length() + 2;
        }
    }
}
