// Log levels of the TLS engine: lines marked debug are written only when the log's detail
// switch (copied from the process-wide debug default, off unless set) is on.
#pragma once
#include "foundation/LogBase.h"

inline bool tlsDebug(const LogBase &log) { return log.m_extraDetail; }
