// Charset names and numbers: the name table in both directions (name to code page, code page to
// canonical name) and _ovCharset, a selected charset with its byte-order-mark choice.
#pragma once
#include <cstdint>

#include "foundation/OrvaneObject.h"
#include "foundation/StringBuffer.h"

// The number of a charset or encoding name, 0 when unlisted. The buffer is left normalised
// (trimmed, lower case, '_' as '-', one "no-bom-"/"bom-" and every quote removed).
int charsetNameToCodePage(orvane::StringBuffer &name);
// The canonical name appended to an emptied buffer; false (and an empty buffer) when there is none.
bool codePageToCharsetName(int codePage, orvane::StringBuffer &out);
bool isKnownCharsetName(orvane::StringBuffer &name);

class _ovCharset : public OrvaneObject {
public:
    static constexpr int32_t kBomNotStated = 0;
    static constexpr int32_t kBomWanted = 1;
    static constexpr int32_t kBomRefused = 2;

    _ovCharset() = default;
    ~_ovCharset() override = default;

    // Selects none; the byte-order-mark choice stays.
    void clear();
    int getCodePage() const { return m_codePage; }
    const char *getName() const { return m_name.getString(); }
    // Selects the code page when it has a canonical name, else none.
    void setByCodePage(int codePage);
    // "bom-"/"no-bom-" prefixes, "default", "ansi", "oem", then the name table. False when the
    // name is not listed (none is then selected).
    bool setByName(const char *spec);
    // Whether text converted into this charset starts with a byte-order mark.
    bool wantsBom(bool callerAsks) const
    {
        return m_bomChoice != kBomRefused && (callerAsks || m_bomChoice == kBomWanted);
    }

    orvane::StringBuffer m_name;
    int32_t m_codePage = 0;
    int32_t m_bomChoice = kBomNotStated;
};
