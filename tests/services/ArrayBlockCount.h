// Test aid: array new/delete of this test program are replaced by counting pass-throughs, so a
// test can see whether an operation leaves more array blocks alive than before (byte and string
// buffers take their blocks through array new).
#pragma once

// Array blocks allocated and not yet released, over the whole program.
long liveArrayBlocks();
