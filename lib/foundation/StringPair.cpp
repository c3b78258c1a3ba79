// A name/value pair of owned string buffers.
#include "foundation/StringPair.h"
#include <new>
#include "foundation/StringBuffer.h"

StringPair::~StringPair()
{
    orvane::StringBuffer::deleteSb(m_key);
    orvane::StringBuffer::deleteSb(m_value);
    m_key = m_value = nullptr;
}

StringPair *StringPair::createEmpty() { return new (std::nothrow) StringPair(); }

StringPair *StringPair::createNewObject(const char *name, const char *value)
{
    StringPair *p = createEmpty();
    if (p == nullptr)
        return nullptr;
    if (name && *name && (p->m_key = orvane::StringBuffer::createFromCString(name)) == nullptr) {
        delete p;
        return nullptr;
    }
    if (value && *value && (p->m_value = orvane::StringBuffer::createFromCString(value)) == nullptr) {
        delete p;
        return nullptr;
    }
    return p;
}

const char *StringPair::getKey() const { return m_key ? m_key->getString() : ""; }

const char *StringPair::getValue() const { return m_value ? m_value->getString() : ""; }

orvane::StringBuffer *StringPair::getKeyBuf()
{
    if (m_key == nullptr)
        m_key = orvane::StringBuffer::createNew();
    return m_key;
}

orvane::StringBuffer *StringPair::getValueBuf()
{
    if (m_value == nullptr)
        m_value = orvane::StringBuffer::createNew();
    return m_value;
}
