// The path-control fuzz input format, run once on a fresh node.
#pragma once
#include <cstddef>
#include <cstdint>

int fuzz_pc_one(const uint8_t* data, size_t size);
