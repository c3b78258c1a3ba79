// The one place the build's folders enter the tests (see TestPaths.h).
const char *const kOrvaneSourceDir = ORVANE_SOURCE_DIR_VALUE;
const char *const kOrvaneBinaryDir = ORVANE_BINARY_DIR_VALUE;
const char *const kOrvaneTestdataDir = ORVANE_TESTDATA_DIR_VALUE;
