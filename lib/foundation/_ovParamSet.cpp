// Ordered name/value parameters with exact-name replacement and byte-order sorting by name.
#include "foundation/_ovParamSet.h"
#include "foundation/PlainString.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "text/UrlEncode.h"

_ovParamSet::_ovParamSet() { m_params.m_ownsObjects = true; }

bool _ovParamSet::addParam(const char *name, const char *value, bool allowDuplicates)
{
    if (name == nullptr)
        return false;
    if (!allowDuplicates)
        removeParam(name, true);
    StringPair *pair = StringPair::createNewObject(name, value);
    if (pair == nullptr)
        return false;
    if (!m_params.appendObject(pair)) {
        delete pair;
        return false;
    }
    return true;
}

void _ovParamSet::removeParam(const char *name, bool all)
{
    if (name == nullptr)
        return;
    for (int i = 0; i < m_params.getSize();) {
        auto *pair = static_cast<StringPair *>(m_params.elementAt(i));
        if (pair && cstrCompare(pair->getKey(), name) == 0) {
            OrvaneObject::deleteObject(m_params.removeAt(i));
            if (!all)
                return;
            continue;
        }
        ++i;
    }
}

bool _ovParamSet::getParamByIndex(int index, orvane::StringBuffer &name, orvane::StringBuffer &value) const
{
    const auto *pair = static_cast<const StringPair *>(m_params.elementAt(index));
    if (pair == nullptr)
        return false;
    name.append(pair->getKey());
    value.append(pair->getValue());
    return true;
}

void _ovParamSet::clearAllParams() { m_params.removeAllObjects(); }

bool _ovParamSet::addQueryParams(const char *text, bool lowerCaseNames)
{
    if (text == nullptr)
        return true;
    orvane::StringBuffer query(text);
    ExtPtrArraySb pieces;
    pieces.m_ownsObjects = true;
    query.split(pieces, '&', true, true);
    for (int i = 0; i < pieces.getSize(); ++i) {
        const orvane::StringBuffer *piece = pieces.sbAt(i);
        if (piece == nullptr || piece->length() == 0)
            continue;
        const char *s = piece->getString();
        const char *eq = piece->findChar('=');
        if (eq == s)
            continue;  // "=value" has no name
        StringPair *pair = StringPair::createEmpty();
        if (pair == nullptr)
            return false;
        orvane::StringBuffer *name = pair->getKeyBuf();
        if (name == nullptr) {
            delete pair;
            return false;
        }
        if (eq) {
            orvane::StringBuffer *value = pair->getValueBuf();
            if (value == nullptr) {
                delete pair;
                return false;
            }
            name->appendN(s, (uint32_t)(eq - s));
            value->append(eq + 1);
            value->urlDecode();
        } else {
            name->appendSb(*piece);
        }
        name->urlDecode();
        if (lowerCaseNames)
            name->toLowerCase();
        if (!m_params.appendObject(pair)) {
            delete pair;
            return false;
        }
    }
    return true;
}

int _ovParamSet::qsortCompare(int mode, const void *a, const void *b)
{
    if ((mode != 10 && mode != 11) || a == nullptr || b == nullptr)
        return 0;
    const auto *pa = *static_cast<const StringPair *const *>(a);
    const auto *pb = *static_cast<const StringPair *const *>(b);
    if (pa == nullptr || pb == nullptr)
        return 0;
    int c = cstrCompare(pa->getKey(), pb->getKey());
    return mode == 10 ? c : -c;
}
