// The text builder's creation; the text itself is used in place by the methods that take it.
#include "services/ClsStringBuilder.h"

#include <new>

ClsStringBuilder *ClsStringBuilder::create() { return new (std::nothrow) ClsStringBuilder(); }
