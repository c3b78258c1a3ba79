// Internal: the interchangeable fast loops of inflate. Each gives the same output, status and
// input position for any stream and any split of it; tests force each in turn.
#pragma once

namespace inflatefast {

enum class Method { Portable, Bmi2 };

// Loop used from now on; one the CPU lacks falls back to the portable loop.
void forceMethod(Method m);
// Back to the fastest loop this CPU supports.
void useBestMethod();
Method currentMethod();
bool bmi2Available();

}  // namespace inflatefast
