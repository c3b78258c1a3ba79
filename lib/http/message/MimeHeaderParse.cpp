// Raw header text into a MimeHeader: where the header ends (CR LF CR LF, or the looser line
// ends some servers send), which code page its 8-bit bytes are in, unfolding of continuation
// lines, and conversion of each field to UTF-8. Never fails: what cannot be read is skipped.
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/DataBuffer.h"
#include "foundation/AsciiChar.h"
#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "http/message/MimeHeader.h"
#include "text/CodePage.h"
#include "text/EncodingConvert.h"
#include "text/UnicodeTransform.h"
#include "text/_ovCharset.h"
#include "text/platform/SystemCodePages.h"

using orvane::StringBuffer;

namespace {

// CR LF to LF, then every LF and lone CR to CR LF.
std::string normaliseLineEnds(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 16 + 2);
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r') {
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            out.append("\r\n");
        } else if (c == '\n') {
            out.append("\r\n");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool has8bit(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return true;
    return false;
}

bool validUtf8(std::string_view s)
{
    return isValidUtf8(reinterpret_cast<const unsigned char *>(s.data()), (uint32_t)s.size(),
                       (uint32_t)s.size() ? (uint32_t)s.size() : 1);
}

// Whether the text converts from the code page to UTF-8 without error.
bool convertsCleanly(int codePage, std::string_view s)
{
    EncodingConvert ec;
    LogNull quiet;
    DataBuffer out;
    return ec.EncConvert(codePage, kCodePageUtf8, reinterpret_cast<const unsigned char *>(s.data()), (uint32_t)s.size(),
                         out, quiet);
}

bool convertToUtf8(int codePage, const StringBuffer &in, StringBuffer &out, LogBase &log)
{
    EncodingConvert ec;
    DataBuffer db;
    const bool ok = ec.EncConvert(codePage, kCodePageUtf8, reinterpret_cast<const unsigned char *>(in.getString()),
                                  in.length(), db, log);
    out.clear();
    out.appendN(db.getData(), db.getSize());
    return ok;
}

struct NamedPage {
    const char *name;
    int codePage;
};

// Charset names looked for anywhere in the raw text (a body that follows may name one).
const NamedPage kRawNames[] = {
    {"GB2312", 936},        {"shift_jis", 932},     {"Windows-31J", 932},   {"ks_c_5601-1987", 949},
    {"windows-874", 874},   {"big5", 950},          {"gbk", 936},           {"euc-kr", 51949},
    {"iso-8859-2", 28592},  {"iso-8859-3", 28593},  {"iso-8859-4", 28594},  {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},  {"iso-8859-7", 28597},  {"iso-8859-8", 28598},  {"iso-8859-9", 28599},
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
    {"koi8-r", 20866},      {"koi8-u", 21866},
};

// Steps 3c.1 to 3c.5: an 8-bit header without encoded words and without a known code page.
int detectEightBitCodePage(std::string_view h, std::string_view raw, const char *clue, LogBase &log)
{
    int cp = 0;
    size_t at;
    if ((at = asciiFindNoCase(h, "windows-125")) != std::string_view::npos) {
        if (log.m_verbose)
            log.logInfo("Detecting windows-125* code page.");
        const char d = at + 11 < h.size() ? h[at + 11] : 0;
        if (d >= '0' && d <= '8' && convertsCleanly(1250 + (d - '0'), h))
            cp = 1250 + (d - '0');
    } else if ((at = asciiFindNoCase(h, "iso-8859-")) != std::string_view::npos) {
        if (log.m_verbose)
            log.logInfo("Detecting iso-8859-* code page.");
        const char d = at + 9 < h.size() ? h[at + 9] : 0;
        if (d >= '1' && d <= '8' && convertsCleanly(28590 + (d - '0'), h))
            cp = 28590 + (d - '0');
    } else if (asciiFindNoCase(h, "koi8-r") != std::string_view::npos) {
        if (convertsCleanly(20866, h))
            cp = 20866;
    } else if (asciiFindNoCase(h, "koi8-u") != std::string_view::npos) {
        if (convertsCleanly(21866, h))
            cp = 21866;
    }
    if (cp == 0) {
        for (const NamedPage &np : kRawNames)
            if (asciiFindNoCase(raw, np.name) != std::string_view::npos && convertsCleanly(np.codePage, h)) {
                cp = np.codePage;
                break;
            }
    }
    if (cp != 0) {
        if (log.m_verbose)
            log.logDataInt("DetectedCodePage", cp);
        return cp;
    }
    if (clue && *clue) {
        _ovCharset cs;
        cs.setByName(clue);
        cp = cs.getCodePage();
        if (cp != 0) {
            log.logData("usingCharsetClue", clue);
            return cp;
        }
    }
    for (size_t i = 0; i + 1 < h.size(); ++i) {
        const unsigned char c = (unsigned char)h[i];
        if ((c == 0xC2 || c == 0xC3) && (unsigned char)h[i + 1] >= 0x80) {
            if (log.m_verbose)
                log.logInfo("Probably utf-8");
            return kCodePageUtf8;
        }
    }
    if (log.m_verbose)
        log.logInfo("No code page detected yet, check to see if header is valid ANSI...");
    cp = systemAnsiCodePage();
    if (convertsCleanly(cp, h)) {
        if (log.m_verbose)
            log.logInfo("All of the bytes are valid ANSI chars.");
        StringBuffer sb;
        sb.appendN(h.data(), (uint32_t)h.size());
        uint32_t n = 0, m = 0;
        sb.countHighBytes(&n, &m);
        if (log.m_verbose) {
            log.logDataUint32("num_8bit_chars", n);
            log.logDataUint32("num_improbable_ansi", m);
        }
        if ((n <= 3 && m >= 1) || (n <= 10 && m >= 3) || m >= 4) {
            if (log.m_verbose)
                log.logInfo("Using utf-8 because of improbable ANSI bytes...");
            cp = kCodePageUtf8;
        }
        return cp;
    }
    if (log.m_verbose)
        log.logInfo("Not ANSI, checking some common code pages...");
    if (convertsCleanly(kCodePageLatin1, h))
        return kCodePageLatin1;
    if (convertsCleanly(28592, h))
        return 28592;
    return 0;
}

void removeUtf8Bom(StringBuffer &text) { text.replaceAll("\xEF\xBB\xBF", ""); }

}  // namespace

void loadMimeHeaderText(MimeHeader &header, const char *rawText, const char *terminator, int knownCodePage,
                        const char *charsetClue, LogBase &log)
{
    LogContextExitor ctx(log, "loadMimeHeaderText");
    header.clear();
    if (!rawText)
        return;
    if (log.m_verbose) {
        log.logDataInt("alreadyKnownCodePage", knownCodePage);
        log.logData("charsetClue", charsetClue ? charsetClue : "");
    }
    if (!terminator || !*terminator)
        terminator = "\r\n\r\n";

    // ---- Where the header ends ----
    std::string_view raw(rawText);
    std::string rawStore, hStore;
    std::string_view h;
    const size_t termAt = raw.find(terminator);
    if (termAt != std::string_view::npos) {
        h = raw.substr(0, termAt);
        if (!h.empty() && h.find("\r\n") == std::string_view::npos) {
            if (log.m_verbose)
                log.logInfo("No CRLF's found in header.  Converting line endings to CRLF.");
            hStore = normaliseLineEnds(h);
            h = hStore;
        }
    } else {
        const size_t lfcrlf = raw.find("\n\r\n");
        const size_t crlfcr = raw.find("\r\n\r");
        const size_t lflf = raw.find("\n\n");
        size_t end = std::string_view::npos;
        if (lfcrlf != std::string_view::npos) {
            log.logInfo("Found LFCRLF to terminate MIME header, but not CRLFCRLF.");
            end = std::min(lfcrlf, lflf);
        } else if (crlfcr != std::string_view::npos) {
            log.logInfo("Found CRLFCR to terminate MIME header, but not CRLFCRLF.");
            end = std::min(crlfcr, lflf);
        } else if (lflf != std::string_view::npos) {
            log.logInfo("Found LFLF to terminate MIME header, but not CRLFCRLF.");
            end = lflf;
        }
        if (end != std::string_view::npos) {
            hStore = normaliseLineEnds(raw.substr(0, end));
            h = hStore;
        } else {
            if (log.m_verbose)
                log.logInfo("No end-of-header double CRLF found.");
            rawStore = normaliseLineEnds(raw);
            raw = rawStore;
            // Lone CR pairs become CR LF CR LF here: such text yields its fields up to that
            // point, like text that carried the terminator.
            const size_t cut = raw.find("\r\n\r\n");
            h = cut == std::string_view::npos ? raw : raw.substr(0, cut);
        }
    }

    // ---- Code page ----
    int cp = 0;
    const bool eightBit = has8bit(h);
    const bool qbWords = h.find("?Q?") != std::string_view::npos || h.find("?q?") != std::string_view::npos ||
                         h.find("?B?") != std::string_view::npos || h.find("?b?") != std::string_view::npos;
    bool iso2022Test = false;
    if (qbWords) {
        if (log.m_verbose)
            log.logInfo("Header contains Q/B-encodings.");
        const size_t open = h.find("=?");
        if (open == std::string_view::npos) {
            if (log.m_verbose)
                log.logInfo("Did not find =? for Q-encoding");
        } else {
            const size_t close = h.find('?', open + 2);
            if (close == std::string_view::npos) {
                if (log.m_verbose)
                    log.logInfo("Did not find ?Q? for Q-encoding");
            } else {
                StringBuffer name;
                name.appendN(h.data() + open + 2, (uint32_t)(close - open - 2));
                if (log.m_verbose)
                    log.logDataSb("QBEncodingCharset", name);
                cp = charsetNameToCodePage(name);
            }
        }
        if (eightBit) {
            if (log.m_verbose)
                log.logInfo("Header also contains 8bit chars.");
            const bool utf8 = validUtf8(h);
            if (log.m_verbose)
                log.logDataBool("bValidUtf8", utf8);
            if (utf8)
                cp = kCodePageUtf8;
        }
    } else if (!eightBit) {
        if (log.m_verbose)
            log.logInfo("Header is entirely 7-bit with no Q or B encodings");
        iso2022Test = true;
    } else {
        if (log.m_verbose)
            log.logInfo("Header contains 8bit chars");
        cp = knownCodePage;
        if (cp == 0 && validUtf8(h))
            cp = kCodePageUtf8;
        if (cp == 0)
            cp = detectEightBitCodePage(h, raw, charsetClue, log);
    }
    if ((cp == kCodePageIso2022Jp || iso2022Test) &&
        (h.find("\x1B$B") != std::string_view::npos || h.find("\x1B(B") != std::string_view::npos)) {
        if (log.m_verbose)
            log.logInfo("Detected raw iso-2022-jp in header.");
        cp = kCodePageUtf8;
        StringBuffer in, conv;
        in.appendN(h.data(), (uint32_t)h.size());
        LogNull quiet;
        convertToUtf8(kCodePageIso2022JpSo, in, conv, quiet);
        hStore.assign(conv.getString(), conv.length());
        h = hStore;
    }
    if (log.m_verbose)
        log.logDataInt("FinalCodePageDecision", cp);
    header.setHeaderCodePage(cp);

    // ---- Lines, unfolding and fields ----
    const MimeControl &ctrl = header.control();
    StringBuffer pending;
    bool outOfMemory = false;
    auto complete = [&](bool last) {
        MimeField *f = MimeField::createNew();
        if (!f) {
            log.logError(last ? "Out-of-memory for MimeField" : "Out of memory allocating MimeField.");
            outOfMemory = true;
            return;
        }
        if (cp != kCodePageUtf8 && !pending.is7bit(0)) {
            if (!last && pending.containsSubstring("\xEF\xBB\xBF")) {
                if (log.m_verbose)
                    log.logInfo("Detected utf-8 BOM in header field.");
                removeUtf8Bom(pending);
            } else {
                const int from = cp != 0 ? cp : systemAnsiCodePage();
                if (log.m_verbose) {
                    log.logDataInt("detectedCodePage", cp);
                    log.logInfo(last ? "Converting header field to utf-8 (2)" : "Converting header field to utf-8 (1)");
                }
                StringBuffer conv;
                convertToUtf8(from, pending, conv, log);
                pending.setSb(conv);
            }
        }
        if (!last && log.m_verbose)
            log.logDataSb("unfoldedHeaderField1", pending);
        if (f->mfSetContentsSb(pending, ctrl, log))
            header.addParsedField(f, log);
        else
            OrvaneObject::deleteObject(f);
    };

    size_t pos = 0;
    while (pos <= h.size() && !outOfMemory) {
        size_t eol = h.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos)
            eol = h.size();
        const std::string_view line = h.substr(pos, eol - pos);
        if (eol < h.size() && h[eol] == '\r' && eol + 1 < h.size() && h[eol + 1] == '\n')
            pos = eol + 2;
        else
            pos = eol + 1;
        if (line.substr(0, 5) == "From ") {
            if (pos > h.size())
                break;
            continue;
        }
        if (log.m_verbose)
            log.logData("MimeHeader_rawLine", std::string(line).c_str());
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            pending.appendN(line.data(), (uint32_t)line.size());
        } else {
            if (pending.length())
                complete(false);
            pending.clear();
            pending.appendN(line.data(), (uint32_t)line.size());
        }
        if (eol >= h.size())
            break;
    }
    if (pending.length()) {
        if (log.m_verbose)
            log.logDataSb("unfoldedHeaderField2", pending);
        outOfMemory = false;
        complete(true);
    }
}
