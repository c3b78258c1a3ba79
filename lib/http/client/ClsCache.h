// The response cache's process-wide table of cache files in use: a path is locked while one
// cache object reads or writes it. Created on first lock or unlock, destroyed once by the
// library clean-up.
#pragma once

class LogBase;

class ClsCache {
public:
    // Waits up to about five seconds (100 tries, 50 ms apart) for the path to be free.
    static bool lockCacheFile(const char *pathUtf8, LogBase &log);
    static bool unlockCacheFile(const char *pathUtf8, LogBase &log);
    static void finalizeLockTable();
};
