// Root object of the library and the plain scoped owner.
#include "foundation/OrvaneObject.h"
#include "foundation/PlainString.h"

OrvaneObject::~OrvaneObject() { clearTag(m_validTag); }

uint32_t OrvaneObject::heapSize() const { return 0; }

void OrvaneObject::deleteObject(OrvaneObject *obj)
{
    if (obj != nullptr && obj->m_validTag == kOrvaneObjectTag)
        delete obj;
}

ObjectOwner::~ObjectOwner()
{
    OrvaneObject::deleteObject(m_held);
    m_held = nullptr;
}

ByteArrayOwner::~ByteArrayOwner()
{
    deleteBytes(m_bytes);
    m_bytes = nullptr;
}
