// XString views and their conversions. Every conversion goes through EncodingConvert with a
// silent log: problems show only as a view that did not become valid.
#include "foundation/XString.h"

#include "foundation/ByteOrder.h"
#include "text/CodePage.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/PlainString.h"
#include "text/EncodingConvert.h"
#include "text/_clsEncode.h"
#include "text/_ovCharset.h"
#include "text/platform/SystemCodePages.h"

namespace {

const char16_t kEmptyWide[2] = {0, 0};
const char32_t kEmptyWide32[2] = {0, 0};

bool convertBytes(int from, int to, const void *bytes, uint32_t n, DataBuffer &out)
{
    EncodingConvert ec;
    LogNull log;
    return ec.EncConvert(from, to, static_cast<const unsigned char *>(bytes), n, out, log);
}

// The bytes converted into dst as its whole, terminated text. The work buffer holds the string's
// text, so it is wiped on release like the string when `secure`; `reserve` presizes it.
bool convertIntoSb(int from, int to, const void *bytes, uint32_t n, bool secure, orvane::StringBuffer &dst,
                   uint32_t reserve = 0)
{
    DataBuffer tmp;
    tmp.m_secure = secure;
    if (reserve)
        tmp.ensureBuffer(reserve);
    const bool ok = convertBytes(from, to, bytes, n, tmp);
    tmp.appendByte(0);
    dst.takeFromDb(tmp);
    return ok;
}

// The wide text (textSize bytes) re-encoded in place between UTF-16 and UTF-32, unterminated.
void reencodeWide(DataBuffer &wide, int from, int to, uint32_t textSize, bool secure)
{
    DataBuffer tmp;
    tmp.m_secure = secure;
    convertBytes(from, to, wide.getData(), textSize, tmp);
    wide.takeBuffer(tmp);
}

bool startsWithMark(const void *p, uint32_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
}

}  // namespace

bool ansiToUtf8Db(const char *bytes, uint32_t n, DataBuffer &db)
{
    db.clear();
    if (!bytes || n == 0)
        return true;
    db.ensureBuffer(n + n / 16 + 4);
    return convertBytes(systemAnsiCodePage(), kCodePageUtf8, bytes, n, db);
}

// ---------------------------------------------------------------------------------------------
// Life cycle and state

XString::XString() = default;

XString::XString(const char *utf8) : m_ansiValid(0), m_utf8Valid(1), m_wideIs16(0)
{
    if (!utf8)
        return;
    if (startsWithMark(utf8, cstrLength(utf8)))
        utf8 += 3;
    m_utf8.append(utf8);
}

XString::~XString()
{
    if (m_secure) {
        m_utf8.secureClear();
        m_ansi.secureClear();
        m_wide.secureClear();
    }
    clearTag(m_tag);
}

XString *XString::createNewObject() { return new (std::nothrow) XString(); }

bool XString::checkValidity() const { return tagOk() && m_utf8.isValid() && m_ansi.isValid(); }

void XString::setSecureX(bool secure)
{
    m_secure = secure ? 1 : 0;
    m_utf8.setSecure(secure);
    m_ansi.setSecure(secure);
    m_wide.m_secure = m_secure;
}

void XString::setEmptyState()
{
    m_utf8.clearNoFree();
    m_ansi.clearNoFree();
    m_wide.clear();
    m_wideValid = 0;
    m_ansiValid = 1;
    m_utf8Valid = 1;
    m_wideIs16 = 1;
}

// The UTF-8 view alone holds the text; the others are released.
void XString::onlyUtf8()
{
    m_wideValid = 0;
    m_ansiValid = 0;
    m_utf8Valid = 1;
    m_wide.clearAndFree();
    m_ansi.clear();
}

void XString::clear()
{
    if (m_secure) {
        m_utf8.secureClear();
        m_ansi.secureClear();
        m_wide.secureClearAndFree();
    } else {
        m_utf8.clear();
        m_ansi.clear();
        m_wide.clearAndFree();
    }
    m_wideValid = 0;
    m_ansiValid = 1;
    m_utf8Valid = 1;
    m_wideIs16 = 1;
}

void XString::weakClear() { setEmptyState(); }

void XString::secureClear()
{
    m_utf8.secureClear();
    m_ansi.secureClear();
    m_wide.secureClear();
    m_wideValid = 0;
    m_ansiValid = 1;
    m_utf8Valid = 1;
    m_wideIs16 = 1;
}

uint32_t XString::wideTextSize() const
{
    uint32_t term = wideTerminatorSize();
    return m_wide.getSize() > term ? m_wide.getSize() - term : 0;
}

bool XString::isEmpty() const
{
    if (m_utf8Valid)
        return m_utf8.length() == 0;
    if (m_ansiValid)
        return m_ansi.length() == 0;
    if (m_wideValid)
        return m_wide.getSize() <= wideTerminatorSize();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Views

const char *XString::getUtf8()
{
    if (m_utf8Valid)
        return m_utf8.getString();
    if (m_ansiValid) {
        const uint32_t n = m_ansi.length();
        convertIntoSb(systemAnsiCodePage(), kCodePageUtf8, m_ansi.getString(), n, m_secure, m_utf8, n + n / 16 + 4);
        m_utf8Valid = 1;
    } else if (m_wideValid) {
        if (m_wide.getSize() < 2 * wideTerminatorSize()) {
            m_utf8.clear();
        } else {
            convertIntoSb(wideCodePage(), kCodePageUtf8, m_wide.getData(), wideTextSize(), m_secure, m_utf8);
        }
        m_utf8.minimizeMemory();
        m_utf8Valid = 1;
    } else {
        setEmptyState();
    }
    return m_utf8.getString();
}

const orvane::StringBuffer &XString::getUtf8Sb()
{
    getUtf8();
    return m_utf8;
}

orvane::StringBuffer &XString::getUtf8SbRw()
{
    getUtf8();
    m_wideValid = 0;
    m_wide.clearAndFree();
    m_ansiValid = 0;
    m_ansi.clear();
    return m_utf8;
}

const char *XString::getAnsi()
{
    if (m_ansiValid)
        return m_ansi.getString();
    if (m_utf8Valid) {
        const bool ok =
            convertIntoSb(kCodePageUtf8, systemAnsiCodePage(), m_utf8.getString(), m_utf8.length(), m_secure, m_ansi);
        m_ansiValid = ok ? 1 : 0;
    } else if (m_wideValid) {
        if (wideTextSize() == 0) {
            m_ansi.clear();
            m_ansiValid = 1;
        } else {
            DataBuffer tmp;
            tmp.m_secure = m_secure;
            bool ok = convertBytes(wideCodePage(), systemAnsiCodePage(), m_wide.getData(), wideTextSize(), tmp);
            m_ansiValid = ok ? 1 : 0;
            m_ansi.clearNoFree();
            m_ansi.appendN(tmp.getData(), tmp.getSize());
            m_ansi.minimizeMemory();
        }
    }
    return m_ansi.getString();
}

const orvane::StringBuffer &XString::getAnsiSb()
{
    getAnsi();
    return m_ansi;
}

const orvane::StringBuffer &XString::getCurrentSb()
{
    if (m_ansiValid) {
        getAnsi();
        return m_ansi;
    }
    getUtf8();
    return m_utf8;
}

const char16_t *XString::getUtf16()
{
    if (!m_wideValid) {
        m_wide.clear();
        if (m_utf8Valid)
            convertBytes(kCodePageUtf8, kCodePageUtf16Le, m_utf8.getString(), m_utf8.length(), m_wide);
        else if (m_ansiValid)
            convertBytes(systemAnsiCodePage(), kCodePageUtf16Le, m_ansi.getString(), m_ansi.length(), m_wide);
        else {
            setEmptyState();
            return kEmptyWide;
        }
        m_wide.appendTwoBytes(0, 0);
        m_wideValid = 1;
        m_wideIs16 = 1;
    } else if (!m_wideIs16) {
        reencodeWide(m_wide, kCodePageUtf32Le, kCodePageUtf16Le, wideTextSize(), m_secure);
        m_wide.appendTwoBytes(0, 0);
        m_wideIs16 = 1;
    }
    const unsigned char *p = m_wide.getData();
    return (p && m_wide.getSize() >= 2) ? reinterpret_cast<const char16_t *>(p) : kEmptyWide;
}

const char32_t *XString::getUtf32()
{
    if (!m_wideValid) {
        m_wide.clear();
        if (m_utf8Valid)
            convertBytes(kCodePageUtf8, kCodePageUtf32Le, m_utf8.getString(), m_utf8.length(), m_wide);
        else if (m_ansiValid)
            convertBytes(systemAnsiCodePage(), kCodePageUtf32Le, m_ansi.getString(), m_ansi.length(), m_wide);
        m_wide.appendUint32LE(0);
        m_wideValid = 1;
        m_wideIs16 = 0;
    } else if (m_wideIs16) {
        reencodeWide(m_wide, kCodePageUtf16Le, kCodePageUtf32Le, wideTextSize(), m_secure);
        m_wide.appendUint32LE(0);
        m_wideIs16 = 0;
    }
    const unsigned char *p = m_wide.getData();
    return (p && m_wide.getSize() >= 4) ? reinterpret_cast<const char32_t *>(p) : kEmptyWide32;
}

const DataBuffer &XString::getUtf16Db()
{
    getUtf16();
    return m_wide;
}

uint32_t XString::getSizeUtf8()
{
    getUtf8();
    return m_utf8.length();
}

uint32_t XString::getSizeAnsi()
{
    getAnsi();
    return m_ansi.length();
}

uint32_t XString::getSizeUtf16()
{
    getUtf16();
    return wideTextSize();
}

uint32_t XString::getNumChars()
{
    if (m_ansiValid)
        return m_ansi.length();
    if (!m_wideValid)
        getUtf16();
    return wideTextSize() / (m_wideIs16 ? 2 : 4);
}

// ---------------------------------------------------------------------------------------------
// Setting

bool XString::setFromUtf8(const char *utf8)
{
    if (!tagOk())
        return false;
    if (!utf8 || !*utf8) {
        setEmptyState();
        return true;
    }
    onlyUtf8();
    if (startsWithMark(utf8, cstrLength(utf8)))
        utf8 += 3;
    bool ok = m_utf8.setString(utf8);
    m_utf8.minimizeMemory();
    return ok;
}

bool XString::setFromUtf8N(const char *bytes, uint32_t n)
{
    if (!tagOk())
        return false;
    if (!bytes || n == 0 || bytes[0] == 0) {
        setEmptyState();
        return true;
    }
    onlyUtf8();
    if (startsWithMark(bytes, n)) {
        bytes += 3;
        n -= 3;
    }
    m_utf8.clearNoFree();
    bool ok = m_utf8.appendN(bytes, n);
    m_utf8.minimizeMemory();
    return ok;
}

bool XString::setFromSbUtf8(const orvane::StringBuffer &sb)
{
    if (!tagOk())
        return false;
    if (sb.length() == 0) {
        setEmptyState();
        return true;
    }
    if (startsWithMark(sb.getString(), sb.length()))
        return setFromUtf8(sb.getString());
    onlyUtf8();
    bool ok = m_utf8.setSb(sb);
    m_utf8.minimizeMemory();
    return ok;
}

bool XString::setFromAnsi(const char *ansi)
{
    if (!tagOk())
        return false;
    if (!ansi || !*ansi) {
        setEmptyState();
        return true;
    }
    m_utf8Valid = 0;
    m_utf8.clear();
    m_wideValid = 0;
    m_wide.clearAndFree();
    m_ansiValid = 1;
    return m_ansi.setString(ansi);
}

bool XString::setFromUtf16(const char16_t *units)
{
    if (!tagOk())
        return false;
    setEmptyState();
    if (!units)
        return true;
    if (units[0] == 0xFEFF || units[0] == 0xFFFE)
        units++;
    if (units[0] == 0)
        return true;
    uint32_t n = 0;
    while (units[n])
        n++;
    m_wideValid = 1;
    m_wideIs16 = 1;
    m_ansiValid = 0;
    m_utf8Valid = 0;
    return m_wide.append(units, 2 * (n + 1));
}

bool XString::setFromUtf16N(const char16_t *units, uint32_t n)
{
    if (!tagOk())
        return false;
    setEmptyState();
    if (units && n > 0)
        return appendUtf16N(units, n);
    return true;
}

bool XString::setFromCharsetDb(const char *charset, const DataBuffer &db, LogBase *log)
{
    if (!tagOk())
        return false;
    _ovCharset cs;
    cs.setByName(charset);
    int cp = cs.getCodePage() ? cs.getCodePage() : systemAnsiCodePage();
    if (cp == kCodePageUtf8) {
        int detected = db.detectUnicodeForm();
        if (detected > 0 && detected != kCodePageUtf8)
            cp = detected;
    }
    if (cp == kCodePageUtf8)
        return setFromUtf8N(reinterpret_cast<const char *>(db.getData()), db.getSize());
    DataBuffer tmp;
    EncodingConvert ec;
    LogNull silent;
    bool ok = ec.EncConvert(cp, kCodePageUtf8, db.getData(), db.getSize(), tmp, log ? *log : silent);
    tmp.appendByte(0);
    return takeFromUtf8Db(tmp) && ok;
}

bool XString::setFromEncodingDb(DataBuffer &db, const char *charset)
{
    if (!tagOk())
        return false;
    if (db.getSize() == 0)
        return true;
    orvane::StringBuffer name(charset ? charset : "utf-8");
    name.trimWhitespace();
    if (name.length() == 0)
        name.setString("utf-8");
    if (name.equals("utf-8"))
        return takeFromUtf8Db(db);
    if (name.equals("ansi"))
        return takeFromAnsiDb(db);
    DataBuffer tmp;
    EncodingConvert ec;
    LogNull log;
    bool ok = ec.convertFromCharset(name, kCodePageUtf8, db.getData(), db.getSize(), tmp, log);
    return takeFromUtf8Db(tmp) && ok;
}

bool XString::takeFromUtf8Db(DataBuffer &db)
{
    if (!tagOk())
        return false;
    m_ansiValid = 0;
    m_ansi.clearNoFree();
    m_wideValid = 0;
    m_wide.clearAndFree();
    m_utf8Valid = 1;
    if (db.getSize() > 2 && startsWithMark(db.getData(), db.getSize())) {
        m_utf8.clearNoFree();
        bool ok = true;
        if (db.getSize() > 3)
            ok = m_utf8.appendN(db.getData() + 3, db.getSize() - 3);
        db.clear();
        return ok;
    }
    return m_utf8.takeFromDb(db);
}

bool XString::takeFromAnsiDb(DataBuffer &db)
{
    if (!tagOk())
        return false;
    m_utf8Valid = 0;
    m_utf8.clearNoFree();
    m_wideValid = 0;
    m_wide.clearAndFree();
    m_ansiValid = 1;
    m_ansi.takeFromDb(db);
    return true;
}

bool XString::takeFromSbUtf8(orvane::StringBuffer &sb)
{
    if (!tagOk())
        return false;
    onlyUtf8();
    if (startsWithMark(sb.getString(), sb.length())) {
        bool ok = m_utf8.setString(sb.getString() + 3);
        sb.clear();
        return ok;
    }
    m_utf8.moveFrom(sb);
    return true;
}

bool XString::copyFromX(const XString &other)
{
    if (&other == this)
        return true;
    if (!tagOk() || !other.tagOk())
        return false;
    m_utf8Valid = other.m_utf8Valid;
    if (m_utf8Valid) {
        m_wideValid = 0;
        m_ansiValid = 0;
        m_ansi.clear();
    } else {
        m_wideValid = other.m_wideValid;
        m_ansiValid = other.m_ansiValid;
    }
    m_wide.clear();
    if (m_utf8Valid)
        return m_utf8.setSb(other.m_utf8);
    m_utf8.clear();
    if (m_wideValid) {
        m_wideIs16 = other.m_wideIs16;
        if (!m_wide.append(other.m_wide.getData(), other.m_wide.getSize())) {
            m_wide.clear();
            m_wideValid = 0;
            return false;
        }
    }
    if (m_ansiValid && !m_ansi.setSb(other.m_ansi)) {
        m_ansi.clear();
        m_ansiValid = 0;
        return m_wideValid != 0;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Appending

bool XString::appendUtf8(const char *utf8)
{
    if (!tagOk())
        return false;
    if (!utf8 || !*utf8)
        return true;
    return appendUtf8N(utf8, cstrLength(utf8));
}

bool XString::appendUtf8N(const char *bytes, uint32_t n)
{
    if (!tagOk())
        return false;
    if (!bytes || n == 0)
        return true;
    if (startsWithMark(bytes, n)) {
        bytes += 3;
        n -= 3;
    }
    getUtf8();
    m_ansiValid = 0;
    m_wideValid = 0;
    return m_utf8.appendN(bytes, n);
}

bool XString::appendSbUtf8(const orvane::StringBuffer &sb) { return appendUtf8N(sb.getString(), sb.length()); }

bool XString::appendUsAscii(const char *ascii)
{
    if (!tagOk())
        return false;
    if (!ascii || !*ascii)
        return true;
    if (!m_utf8Valid && m_ansiValid) {
        m_wideValid = 0;
        return m_ansi.append(ascii);
    }
    getUtf8();
    m_ansiValid = 0;
    m_wideValid = 0;
    return m_utf8.append(ascii);
}

bool XString::appendAnsi(const char *ansi)
{
    if (!ansi || !*ansi)
        return tagOk();
    return appendAnsiN(ansi, cstrLength(ansi));
}

bool XString::appendAnsiN(const char *bytes, uint32_t n)
{
    if (!tagOk())
        return false;
    if (!bytes || n == 0)
        return true;
    if (m_ansiValid) {
        m_utf8Valid = 0;
        m_wideValid = 0;
        return m_ansi.appendN(bytes, n);
    }
    DataBuffer utf8;
    if (!ansiToUtf8Db(bytes, n, utf8))
        return false;
    return appendUtf8N(reinterpret_cast<const char *>(utf8.getData()), utf8.getSize());
}

bool XString::appendUtf16N(const char16_t *units, uint32_t n)
{
    return appendUtf16LeN(reinterpret_cast<const unsigned char *>(units), n);
}

// Units are read byte-wise: the bytes may come from any offset of a file or wire buffer, where
// a 16-bit load would be misaligned. The host is little-endian, so the bytes are stored as they are.
bool XString::appendUtf16LeN(const unsigned char *bytes, uint32_t n)
{
    if (!tagOk())
        return false;
    if (!bytes || n == 0)
        return true;
    const uint16_t first = load16le(bytes);
    if (first == 0xFEFF || first == 0xFFFE) {
        if (n == 1)
            return true;
        bytes += 2;
        n--;
    }
    if (load16le(bytes) == 0)
        return true;
    if (!m_wideValid || !m_wideIs16)
        getUtf16();
    m_wideValid = 1;  // also when no view was valid and getUtf16 reset the string
    m_wideIs16 = 1;
    m_ansiValid = 0;
    m_utf8Valid = 0;
    if (m_wide.getSize() >= 2)
        m_wide.shorten(2);
    if ((uint64_t)n * 2 + 2 > 0xFFFFFFFFull || !m_wide.append(bytes, 2 * n)) {
        m_wide.appendTwoBytes(0, 0);
        return false;
    }
    return m_wide.appendTwoBytes(0, 0);
}

bool XString::appendWideStr(const char16_t *units)
{
    return appendUtf16Le(reinterpret_cast<const unsigned char *>(units));
}

bool XString::appendUtf16Le(const unsigned char *bytes)
{
    if (!tagOk())
        return false;
    if (!bytes)
        return true;
    const uint16_t first = load16le(bytes);
    if (first == 0xFEFF || first == 0xFFFE)
        bytes += 2;
    uint32_t n = 0;
    while (load16le(bytes + 2 * static_cast<size_t>(n)))
        n++;
    return n ? appendUtf16LeN(bytes, n) : true;
}

bool XString::appendUtf32N(const char32_t *units, uint32_t n)
{
    if (!tagOk())
        return false;
    if (!units || n == 0)
        return true;
    if (units[0] == 0xFEFF || units[0] == 0xFFFE0000u) {
        if (n == 1)
            return true;
        units++;
        n--;
    }
    if (units[0] == 0)
        return true;
    if (!m_wideValid || m_wideIs16)
        getUtf32();
    m_ansiValid = 0;
    m_utf8Valid = 0;
    if (m_wide.getSize() >= 4)
        m_wide.shorten(4);
    if ((uint64_t)n * 4 + 4 > 0xFFFFFFFFull || !m_wide.append(units, 4 * n)) {
        m_wide.appendUint32LE(0);
        return false;
    }
    return m_wide.appendUint32LE(0);
}

bool XString::appendX(const XString &other)
{
    if (!tagOk() || !other.tagOk())
        return false;
    if (&other == this) {
        XString copy;
        return copy.copyFromX(other) && appendX(copy);
    }
    if (other.m_utf8Valid)
        return appendUtf8N(other.m_utf8.getString(), other.m_utf8.length());
    if (other.m_wideValid) {
        uint32_t size = other.wideTextSize();
        if (other.m_wideIs16)
            return appendUtf16N(reinterpret_cast<const char16_t *>(other.m_wide.getData()), size / 2);
        return appendUtf32N(reinterpret_cast<const char32_t *>(other.m_wide.getData()), size / 4);
    }
    if (other.m_ansiValid)
        return appendAnsiN(other.m_ansi.getString(), other.m_ansi.length());
    return true;
}

bool XString::appendFromEncodingDb(const DataBuffer &db, const char *charset)
{
    if (!tagOk())
        return false;
    if (db.getSize() == 0)
        return true;
    orvane::StringBuffer name(charset ? charset : "utf-8");
    name.removeChar('"');
    name.trimWhitespace();
    if (name.length() == 0)
        name.setString("utf-8");
    const char *bytes = reinterpret_cast<const char *>(db.getData());
    if (name.equalsNoCase("utf-8"))
        return appendUtf8N(bytes, db.getSize());
    if (name.equals("ansi"))
        return appendAnsiN(bytes, db.getSize());
    DataBuffer tmp;
    EncodingConvert ec;
    LogNull log;
    bool ok = ec.convertFromCharset(name, kCodePageUtf8, db.getData(), db.getSize(), tmp, log);
    return appendUtf8N(reinterpret_cast<const char *>(tmp.getData()), tmp.getSize()) && ok;
}

// ---------------------------------------------------------------------------------------------
// Conversion to other code pages

bool XString::getConvertedToCodePage(int codePage, DataBuffer &db)
{
    if (!tagOk())
        return false;
    if (codePage == kCodePageUtf8 && m_utf8Valid)
        return db.append(m_utf8.getString(), m_utf8.length());
    if (m_wideValid && ((codePage == kCodePageUtf16Le && m_wideIs16) || (codePage == kCodePageUtf32Le && !m_wideIs16)))
        return db.append(m_wide.getData(), wideTextSize());
    if (codePage >= 1 && codePage <= 99 && codePage != 37) {
        // A binary-to-text encoding number: the text is decoded into its bytes.
        _clsEncode enc;
        enc.setEncodingCode(codePage);
        LogNull log;
        return enc.decodeText(*this, db, true, log);
    }
    if (!m_wideValid) {
        getUtf8();
        return convertBytes(kCodePageUtf8, codePage, m_utf8.getString(), m_utf8.length(), db);
    }
    if (wideTextSize() == 0)
        return true;
    return convertBytes(wideCodePage(), codePage, m_wide.getData(), wideTextSize(), db);
}

bool XString::getConvertedToCodePageWithBom(int codePage, DataBuffer &db)
{
    if (!tagOk())
        return false;
    if (codePage >= 1 && codePage <= 99 && codePage != 37)
        return getConvertedToCodePage(codePage, db);
    EncodingConvert ec;
    LogNull log;
    if (m_wideValid)
        return ec.convertWithBom(wideCodePage(), codePage, m_wide.getData(), wideTextSize(), db, log);
    getUtf8();
    return ec.convertWithBom(kCodePageUtf8, codePage, reinterpret_cast<const unsigned char *>(m_utf8.getString()),
                             m_utf8.length(), db, log);
}

bool XString::getConvertedToCharset(const _ovCharset &charset, DataBuffer &db)
{
    return getConvertedToCodePage(charset.getCodePage(), db);
}

bool XString::getConvertedToCharsetWithBom(const _ovCharset &charset, DataBuffer &db)
{
    return getConvertedToCodePageWithBom(charset.getCodePage(), db);
}

bool XString::getConvertedByName(const char *charset, bool withBom, DataBuffer &db)
{
    _ovCharset cs;
    cs.setByName(charset);
    if (cs.wantsBom(withBom))
        return getConvertedToCodePageWithBom(cs.getCodePage(), db);
    return getConvertedToCodePage(cs.getCodePage(), db);
}

void XString::getUtf16Le(bool withTerminator, DataBuffer &db)
{
    db.clear();
    getUtf16();
    db.append(m_wide.getData(), withTerminator ? m_wide.getSize() : wideTextSize());
}

void XString::getUtf16Be(bool withTerminator, DataBuffer &db)
{
    getUtf16Le(withTerminator, db);
    db.byteSwap16();
}
