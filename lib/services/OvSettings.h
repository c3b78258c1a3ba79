// Library-wide settings and the clean-up call a program makes just before it ends.
#pragma once

class OvSettings {
public:
    // Releases the library's process-wide facilities. Safe to call at any time and more than once.
    static void cleanupMemory();
};
