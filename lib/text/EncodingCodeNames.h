// Names of the numbered binary-to-text encodings (1 to 29) that share the code-page number space.
#pragma once

// The encoding's name; "base64" for a number without one.
const char *encodingCodeToName(int code);
