// Small helpers for building and holding ASN.1 trees: a scope owner for one node reference, an
// append that drops the child when the parent refuses it, and DER output into a wiped buffer.
#pragma once
#include "doc/asn1/Asn1.h"
#include "foundation/DataBuffer.h"

struct AsnRef {
    explicit AsnRef(Asn1 *a) : p(a) {}
    ~AsnRef()
    {
        if (p)
            p->decRefCount();
    }
    AsnRef(const AsnRef &) = delete;
    AsnRef &operator=(const AsnRef &) = delete;
    Asn1 *p;
};

inline bool asnAddPart(Asn1 *parent, Asn1 *child)
{
    if (!parent || !child) {
        if (child)
            child->decRefCount();
        return false;
    }
    if (!parent->appendPart(child)) {
        child->decRefCount();
        return false;
    }
    return true;
}

// DER of node into out, which is emptied (wiping what it held) and kept secure: the trees of
// private keys pass through here.
inline bool asnEncodeSecure(Asn1 *node, DataBuffer &out, LogBase &log)
{
    out.secureClear();
    out.m_secure = 1;
    return node && node->encodeToDer(out, false, log);
}
