// Host clock behind the tick count and the performance counter.
#include "foundation/platform/SystemClock.h"
#include <chrono>

uint32_t platformTickCountMs()
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

int64_t platformPerfCounter()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}
