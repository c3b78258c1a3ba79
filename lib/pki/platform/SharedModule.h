// Shared libraries loaded by path at run time and their functions resolved by name: the one
// place that speaks to the dynamic loader, so the signing routes never include its header.
#pragma once

namespace orvane {
class StringBuffer;
}

using SharedModule = void *;  // null: nothing loaded

// Loads the library at path. On failure returns null, sets reason to the loader's text and
// wrongFormat when the file is a library built for another architecture.
SharedModule sharedModuleLoad(const char *path, orvane::StringBuffer &reason, bool &wrongFormat);
// The address of the exported symbol, or null.
void *sharedModuleSymbol(SharedModule module, const char *name);
void sharedModuleFree(SharedModule module);
