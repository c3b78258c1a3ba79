// Fixed ANSI and OEM code pages of this platform layer.
#include "text/platform/SystemCodePages.h"

int systemAnsiCodePage() { return 1252; }
int systemOemCodePage() { return 437; }
