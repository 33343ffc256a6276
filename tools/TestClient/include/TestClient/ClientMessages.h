#pragma once
// The digests of the game-file check as the client side computes them.
#include "Multiplayer/ElementMessages.h"
#include "Multiplayer/GameMessages.h"
#include "Multiplayer/Message.h"
#include "Multiplayer/SessionMessages.h"

#include <array>
#include <string>
#include <vector>

// A file's MD5 digest as the game-file check answer carries it: the 16 bytes read as four
// little-endian words.
using CFileDigest = std::array<uint32_t, 4>;

CFileDigest MakeFileDigest(const uint8_t md5[16]);
// The digest of a file's whole contents.
CFileDigest ComputeFileDigest(const void* pData, size_t size);

