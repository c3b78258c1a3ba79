// Where the HTTP client reads the system's proxy setting. The default source is the registry
// reader of the services layer; this host has no registry, so it finds none. Tests install
// a source of their own through setSystemProxySource.
#pragma once
#include "foundation/StringBuffer.h"

class LogBase;

// Fills the proxy text for the scheme ("http" or "https") and whether it is enabled; false when
// no setting could be read.
using SystemProxySource = bool (*)(const char *scheme, orvane::StringBuffer &proxy, bool &enabled, LogBase &log);

// Installs a source (null restores the default) and returns the one it replaces.
SystemProxySource setSystemProxySource(SystemProxySource source);
bool readSystemProxy(const char *scheme, orvane::StringBuffer &proxy, bool &enabled, LogBase &log);
