// CRC-64 of block data, as stored in each block's metadata record.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-64 with polynomial 0x42F0E1EBA9EA3693 fed to a right-shifting table, register starting at all
// ones, result complemented ("abc" -> 0xE11E20057089DB01). len 0 or a null data gives 0.
uint64_t crc64(const void* data, size_t len);
