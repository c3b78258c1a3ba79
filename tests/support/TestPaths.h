// Folders the tests read from, as pointers defined once in TestPaths.cpp. Every test file sees
// this header (forced include), so no compile command carries a folder and the compiler cache
// serves the same objects to every checkout of the tree.
#pragma once

extern const char *const kOrvaneSourceDir;
extern const char *const kOrvaneBinaryDir;
extern const char *const kOrvaneTestdataDir;

#define ORVANE_SOURCE_DIR kOrvaneSourceDir
#define ORVANE_BINARY_DIR kOrvaneBinaryDir
#define ORVANE_TESTDATA_DIR kOrvaneTestdataDir
