// The python3 peer runner now lives with the shared test support; this name stays for the
// text tests that include it from here.
#pragma once
#include "support/PythonPeer.h"
