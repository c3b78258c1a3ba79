// Root of the library's owned objects: a validity tag set by the constructor and cleared by
// the destructor, and deletion only through a check of that tag. Also the small scoped owners.
#pragma once
#include <cstdint>

constexpr uint32_t kOrvaneObjectTag = 0x62CB09E3;

// Destructors clear tags through this so the store survives dead-store elimination: the
// memory of a destroyed member or stack object may still be reached and must read as dead.
template <class T>
inline void clearTag(T &tag)
{
    *const_cast<volatile T *>(&tag) = 0;
}

class OrvaneObject {
public:
    OrvaneObject() : m_validTag(kOrvaneObjectTag) {}
    virtual ~OrvaneObject();

    // Heap bytes held beyond the object itself (memory accounting).
    virtual uint32_t heapSize() const;

    // Deletes obj only when it is non-null and its tag is intact.
    static void deleteObject(OrvaneObject *obj);

    bool isValidObject() const { return m_validTag == kOrvaneObjectTag; }

    uint32_t m_validTag;

protected:
    OrvaneObject(const OrvaneObject &) : m_validTag(kOrvaneObjectTag) {}
    OrvaneObject &operator=(const OrvaneObject &) { return *this; }
};

// Marks a class with exactly one owner that is never reference counted.
class NonRefCountedObj : public OrvaneObject {
public:
    NonRefCountedObj() = default;
    ~NonRefCountedObj() override = default;
};

// Deletes the held object (through deleteObject) when it goes out of scope.
class ObjectOwner {
public:
    ObjectOwner() : m_held(nullptr) {}
    explicit ObjectOwner(OrvaneObject *held) : m_held(held) {}
    virtual ~ObjectOwner();
    ObjectOwner(const ObjectOwner &) = delete;
    ObjectOwner &operator=(const ObjectOwner &) = delete;

    OrvaneObject *m_held;
};

// Owns one heap byte block from allocBytes and frees it on destruction.
class ByteArrayOwner : public OrvaneObject {
public:
    ByteArrayOwner() : m_bytes(nullptr) {}
    explicit ByteArrayOwner(unsigned char *bytes) : m_bytes(bytes) {}
    ~ByteArrayOwner() override;
    ByteArrayOwner(const ByteArrayOwner &) = delete;
    ByteArrayOwner &operator=(const ByteArrayOwner &) = delete;

    unsigned char *m_bytes;
};

// Sets the flag for exactly the lifetime of the holder.
class ResetToFalse {
public:
    explicit ResetToFalse(bool *flag) : m_flag(flag)
    {
        if (m_flag)
            *m_flag = true;
    }
    virtual ~ResetToFalse()
    {
        if (m_flag)
            *m_flag = false;
    }
    ResetToFalse(const ResetToFalse &) = delete;
    ResetToFalse &operator=(const ResetToFalse &) = delete;

    bool *m_flag;
};
