// Host pieces of the thread-pool log file: the local time of a line and appending one line to
// a file that is opened and closed for each line.
#pragma once
#include <cstdint>

struct PlatformLocalTime {
    int year, month, day, hour, minute, second, millisecond;
};

// The current local time; false when the host cannot tell it.
bool platformLocalTime(PlatformLocalTime &out);

// Opens the file (UTF-8 path) for appending, writes the text, closes it.
bool platformAppendToFile(const char *pathUtf8, const char *text);
