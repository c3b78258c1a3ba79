// Growable array of 32-bit integers; the growth step doubles up to 500,000.
#pragma once
#include <cstdint>

class ExtIntArray {
public:
    ExtIntArray() = default;
    virtual ~ExtIntArray();
    ExtIntArray(const ExtIntArray &) = delete;
    ExtIntArray &operator=(const ExtIntArray &) = delete;

    static ExtIntArray *createNew();
    bool initialize(int initialCapacity, int growBy);
    bool append(int32_t value);
    int32_t elementAt(int index) const;
    int firstIndexOf(int32_t value) const;
    void removeAt(int index);
    int32_t pop();
    void clear() { m_size = 0; }
    int getSize() const { return m_size; }

    int m_growBy = 50;
    int m_capacity = 0;
    int m_size = 0;
    int32_t *m_ints = nullptr;
};
