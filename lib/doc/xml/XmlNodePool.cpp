// The process-wide XML block pool, sized for the largest of the pooled kinds.
#include "doc/xml/XmlNodePool.h"

#include <algorithm>
#include <new>

#include "doc/xml/AttributeSet.h"
#include "doc/xml/TreeNode.h"

NodePool &xmlNodePool()
{
    // Never destroyed: trees may be freed while static objects are torn down at exit.
    static NodePool *pool = new NodePool(std::max({sizeof(TreeNode), sizeof(AttributeSet), sizeof(XmlPooledText), sizeof(XmlPooledList),
                                                      sizeof(XmlPooledInts)}));
    return *pool;
}

orvane::StringBuffer *XmlPooledText::createNew()
{
    void *p = xmlNodePool().allocate();
    return p ? ::new (p) XmlPooledText() : nullptr;
}

ExtIntArray *XmlPooledInts::createNew()
{
    void *p = xmlNodePool().allocate();
    return p ? ::new (p) XmlPooledInts() : nullptr;
}

ExtPtrArray *XmlPooledList::createNew()
{
    void *p = xmlNodePool().allocate();
    if (p == nullptr)
        return nullptr;
    ExtPtrArray *list = ::new (p) XmlPooledList();
    list->takeSlotsFrom(&xmlNodePool());
    return list;
}
