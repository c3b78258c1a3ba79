// The random generator's process-wide lock and its "finalized" mark. The generator creates
// the lock on first use; the library clean-up finalizes it once, after which the generator
// refuses its locked work.
#pragma once
#include <atomic>

#include "foundation/OrvaneCritSec.h"

class LogBase;

extern std::atomic<OrvaneCritSec *> g_randomGeneratorLock;
extern std::atomic<bool> g_randomGeneratorFinalized;

// The lock, created on first use; null (with the error logged) once finalized.
// initialising selects the message: "Random number generator already finalized." for
// initialisation, "Already finalized." for drawing bytes.
OrvaneCritSec *randomGeneratorLock(LogBase &log, bool initialising);

void finalizeRandomGenerator();
