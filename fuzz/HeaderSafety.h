// Shared by the MIME fuzz targets: written header text keeps a CR or LF only as a CR LF that
// ends a line or folds one (followed by a blank and more text), and never holds an empty line.
#pragma once
#include <string>

#include "FuzzCheck.h"

inline void checkHeaderLines(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        if (text[i] == '\n' || i + 1 >= text.size() || text[i + 1] != '\n')
            fuzzFail("lone CR or LF in written header");
        if (i == 0 || text[i - 1] == '\n')
            fuzzFail("empty line in written header");
        ++i;
    }
}
