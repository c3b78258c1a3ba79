// The one way to zero memory that held secrets (keys, passwords, digest state) before it is
// freed or reused. Usage: `secureWipe(key, sizeof key);` The stores survive dead-store
// elimination, also right before a free.
#pragma once
#include <cstddef>

void secureWipe(void *p, size_t n);

// Test hook: when set, called with each wiped range just before it is zeroed (null p or n 0
// ranges are not reported). Pass null to remove.
using SecureWipeObserver = void (*)(const void *p, size_t n);
void setSecureWipeObserver(SecureWipeObserver observer);
