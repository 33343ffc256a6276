#pragma once
// Helpers for expected-byte tables in tests.
#include "HexBytes.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const uint8_t* p, size_t n) { return Bytes(p, p + n); }
