// The byte container's creation; the buffer itself is used in place by the methods that take it.
#include "services/ClsBinData.h"

#include <new>

ClsBinData *ClsBinData::create() { return new (std::nothrow) ClsBinData(); }
