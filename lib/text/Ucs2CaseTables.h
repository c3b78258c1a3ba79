// Bucketed case-pair tables behind ucs2ToUpper and ucs2ToLower (generated data).
#pragma once
#include <cstdint>

extern const uint16_t kUcs2LowerToUpper[100][50][2];
extern const uint16_t kUcs2UpperToLower[100][50][2];
