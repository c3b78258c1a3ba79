// E-mail address lists of To/Cc/From-style header fields: a forgiving parser that never rejects
// input (display names of words, quoted strings and encoded words; bare, angle-bracketed and
// X.400 addresses; text that is no address at all) and the folded, comma-separated emitter.
#pragma once
#include <cstdint>

#include "foundation/ExtPtrArray.h"
#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

class LogBase;

class _ovEmailAddress : public OrvaneObject {
public:
    _ovEmailAddress() = default;
    ~_ovEmailAddress() override = default;

    static _ovEmailAddress *createNew();  // null when memory runs out

    const orvane::StringBuffer &getName() const { return m_name; }
    const orvane::StringBuffer &getAddress() const { return m_address; }
    void setName(const char *utf8) { m_name.setString(utf8); }
    void setAddress(const char *utf8) { m_address.setString(utf8); }

private:
    friend bool parseEmailAddressList(const char *, ExtPtrArray &, int, LogBase &);
    friend bool loadSingleEmailAddr(_ovEmailAddress &, const char *, int, LogBase &);
    orvane::StringBuffer m_name;  // display name, UTF-8; may be empty
    orvane::StringBuffer m_address;  // the address; an entry that only had a name carries it here
};

enum class AddressToken : uint8_t {
    Word = 1,
    Quoted,
    EncodedWord,
    BadEncodedWord,
    Open,
    Close,
    Separator,
    End,
};

// Reads one token from text at *pos (advanced past it); tokenOut receives its text.
AddressToken nextAddressToken(const char *text, uint32_t n, uint32_t *pos, orvane::StringBuffer &tokenOut);

// Appends one _ovEmailAddress per entry to list (an owning array). False for a null text, a
// depth above 32 or an allocation failure.
bool parseEmailAddressList(const char *text, ExtPtrArray &list, int depth, LogBase &log);
// Fills one object from the text of a single address.
bool loadSingleEmailAddr(_ovEmailAddress &addr, const char *text, int depth, LogBase &log);
// Appends the list as a header value (code page 0: UTF-8), names encoded or quoted as needed,
// folded before a line would reach 69 columns.
void emitAsMimeField(const ExtPtrArray &list, int codePage, bool allowQuoting, bool allowEncoding, bool qEncoding,
                     orvane::StringBuffer &out, LogBase &log);
