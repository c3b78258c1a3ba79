// Small helpers for building and holding ASN.1 trees: a scope owner for one node reference and
// an append that drops the child when the parent refuses it.
#pragma once
#include "doc/asn1/Asn1.h"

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
