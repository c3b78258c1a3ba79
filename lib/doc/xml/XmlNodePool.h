// The block pool shared by every XML tree: elements, their attribute sets and their text.
// One pool for the process rather than one per document, because elements move between
// documents (detach, insert) and a block must outlive the document that made it.
#pragma once
#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/NodePool.h"
#include "foundation/StringBuffer.h"

NodePool &xmlNodePool();

// An element's text content in a pool block; freed like any buffer (deleteSb), which hands the
// block back.
class XmlPooledText : public orvane::StringBuffer {
public:
    // Null when out of memory.
    static orvane::StringBuffer *createNew();
    static void *operator new(size_t) = delete;
    static void operator delete(void *p) { NodePool::release(p); }
};

// An element's child list in a pool block, its first slots in another; freed by delete.
class XmlPooledList : public ExtPtrArray {
public:
    // Null when out of memory.
    static ExtPtrArray *createNew();
    static void *operator new(size_t) = delete;
    static void operator delete(void *p) { NodePool::release(p); }
};

// An attribute set's length list in a pool block; freed by delete.
class XmlPooledInts : public ExtIntArray {
public:
    // Null when out of memory.
    static ExtIntArray *createNew();
    static void *operator new(size_t) = delete;
    static void operator delete(void *p) { NodePool::release(p); }
};
