// The process's ANSI and OEM code pages. On this platform layer they are fixed values, the
// Western European pair, so text in "ansi" or "oem" means the same bytes on every host.
#pragma once

int systemAnsiCodePage();  // 1252
int systemOemCodePage();  // 437
