// The portable fast loop of inflate and the run-time choice between it and the BMI2 one.
#include "text/InflateFast.h"

#include <atomic>
#include <cstring>

#include "foundation/LogBase.h"
#include "text/Inflate.h"
#include "text/InflatePacked.h"

#define INFLATE_FAST_NAME decodeFastPortable
#define INFLATE_FAST_TARGET
#include "text/InflateFastBody.inc"

namespace inflatefast {
namespace {

bool probeBmi2()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

Method bestMethod() { return bmi2Available() ? Method::Bmi2 : Method::Portable; }

std::atomic<Method> g_method{bestMethod()};

}  // namespace

bool bmi2Available()
{
    static const bool has = probeBmi2();
    return has;
}

void forceMethod(Method m) { g_method.store(m == Method::Bmi2 && !bmi2Available() ? Method::Portable : m); }

void useBestMethod() { g_method.store(bestMethod()); }

Method currentMethod() { return g_method.load(std::memory_order_relaxed); }

}  // namespace inflatefast

InflateStatus InflateState::decodeFast(_ovOutput &out, ProgressMonitor *pm, LogBase &log)
{
    if (inflatefast::currentMethod() == inflatefast::Method::Bmi2)
        return decodeFastBmi2(out, pm, log);
    return decodeFastPortable(out, pm, log);
}
