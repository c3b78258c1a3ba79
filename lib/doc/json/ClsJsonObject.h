// ClsJsonObject: the JSON object handle. It stands for one object node of a shared document and
// offers loading, emitting, member access by index and path reads and writes.
#pragma once
#include <cstdint>

#include "doc/json/_clsJsonMixin.h"
#include "foundation/ClsBase.h"
#include "foundation/StringBuffer.h"

class ClsJsonArray;
class _ovJsonBase;
class DataBuffer;
class XString;

class ClsJsonObject : public ClsBase, public _clsJsonMixin {
public:
    ClsJsonObject() = default;
    ~ClsJsonObject() override = default;

    // A new handle with one reference and no document; null when out of memory.
    static ClsJsonObject *createNew();

    bool getAsText(XString &out) override;

    // A file path (short UTF-8 text without "{" naming an existing file) loads the file; anything
    // else is parsed as JSON text.
    bool Load(XString &text);
    bool loadJson(const void *bytes, uint32_t n, LogBase &log);
    // The text's memory may be moved into the document.
    bool parseIntoDoc(DataBuffer &text, LogBase &log);
    bool emitSb(orvane::StringBuffer &out, LogBase &log);

    void setEmitCompact(bool compact);
    void setIndexI(int i);
    int getIndexI();
    int getSize();

    bool NameAt(int index, XString &out);
    bool StringAt(int index, XString &out);
    int TypeAt(int index);
    bool nameAndStringAt(int index, orvane::StringBuffer &name, orvane::StringBuffer &value);
    // New handles sharing the document; a negative index means the last member.
    ClsJsonObject *ObjectAt(int index);
    ClsJsonArray *ArrayAt(int index);

    bool hasMember(const char *path, LogBase &log);
    ClsJsonObject *objectOf(const char *path, LogBase &log);
    bool stringOfPath(const char *path, orvane::StringBuffer &out, LogBase &log);
    bool sbOfPath(const char *path, orvane::StringBuffer &out, LogBase &log);
    int intOf(const char *path, LogBase &log);
    int sizeOfArray(const char *path, LogBase &log);
    bool updateString(const char *path, const char *value, LogBase &log);
    bool updateInt(const char *path, int value, LogBase &log);

    int32_t m_i = 0;
    int32_t m_j = 0;
    int32_t m_k = 0;
    char m_delim = '.';
    bool m_lowerCaseNames = false;
    // The document's text, and the copy loadJson makes of it, is wiped when freed: set before
    // loading a document that holds a secret (a service account's private key).
    bool m_secureText = false;
    bool m_emitCompact = true;
    bool m_emitCrLf = true;

private:
    bool ensureDoc();
    _ovJsonBase *resolve(const char *path, bool autoCreate, LogBase &log, _ovJsonNodeLock &lock);
    bool updateText(const char *path, const char *text, bool quoted, LogBase &log);
};
