// Deterministic "realistic" input for the compression benchmarks: timestamped log lines mixed
// with small XML records, from a fixed seed, so every run and every peer sees the same bytes.
#pragma once
#include <cstddef>
#include <string>

std::string realisticLogText(size_t n);
