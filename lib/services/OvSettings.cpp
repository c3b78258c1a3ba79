// Library-wide clean-up.
#include "services/OvSettings.h"

void OvSettings::cleanupMemory()
{
    // None of the process-wide facilities that need finalizing (thread pool, caches, code-page
    // tables, random generator) exists in the library yet, so there is nothing to release.
}
