// CRC-64 of block data with a table built once, on first use.
#include "blocks/crc64.h"

#include <array>

namespace {

// The polynomial is applied as written with a right-shifting register, not bit-reversed: volumes
// already on disk carry checksums computed this way.
constexpr uint64_t kPoly = 0x42F0E1EBA9EA3693ull;

std::array<uint64_t, 256> build_table() {
    std::array<uint64_t, 256> t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
        t[i] = r;
    }
    return t;
}

}  // namespace

uint64_t crc64(const void* data, size_t len) {
    if (!data || len == 0) return 0;
    static const std::array<uint64_t, 256> table = build_table();
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t reg = ~0ull;
    for (size_t i = 0; i < len; ++i) reg = table[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    return ~reg;
}
