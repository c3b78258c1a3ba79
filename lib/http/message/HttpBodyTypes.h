// Small helpers of request bodies: the content type a file's extension implies, the test for
// text content types, and the random (version 4) UUID used as an idempotency key.
#pragma once

namespace orvane {
class StringBuffer;
}

// The table's type for the extension (ASCII case ignored), "application/octet-stream" when none.
const char *contentTypeForExtension(const char *extension);
// The type for a local file path: the extension after the last '.' of the file name (the part
// after the last '/' or '\'), so dots in folder names and ".tar.gz" choose correctly.
const char *contentTypeForFilePath(const char *path);
bool isTextContentType(const char *contentType);
// Appends a lower-case 8-4-4-4-12 hex UUID with the version and variant bits set.
bool genUuidV4(orvane::StringBuffer &out);
