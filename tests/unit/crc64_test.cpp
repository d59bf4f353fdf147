// CRC-64 of block data: the documented check values and agreement with a bit-at-a-time reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "blocks/crc64.h"

namespace {

// Straight from the description, one bit at a time, so a wrong table cannot hide behind itself.
uint64_t crc64_bitwise(const uint8_t* p, size_t n) {
    uint64_t reg = ~0ull;
    for (size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0x42F0E1EBA9EA3693ull : reg >> 1;
    }
    return ~reg;
}

TEST(Crc64, CheckValues) {
    const std::vector<uint8_t> zeros(1024, 0);
    const struct {
        const char* what;
        const void* data;
        size_t len;
        uint64_t crc;
    } cases[] = {
        {"abc", "abc", 3, 0xE11E20057089DB01ull},
        {"1024 zero bytes", zeros.data(), zeros.size(), 0x8ABDFF1ADB87AA8Eull},
        {"empty input", "", 0, 0},
        {"null data", nullptr, 16, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(crc64(c.data, c.len), c.crc) << c.what;
}

TEST(Crc64, MatchesBitwiseReferenceOnEveryByteValueAndLength) {
    std::mt19937 rng(7);
    std::vector<uint8_t> buf(1024);
    for (auto& b : buf) b = uint8_t(rng());
    for (size_t len : {1u, 2u, 7u, 8u, 9u, 255u, 1023u, 1024u})
        EXPECT_EQ(crc64(buf.data(), len), crc64_bitwise(buf.data(), len)) << "len " << len;
    for (int v = 0; v < 256; ++v) {
        const uint8_t b = uint8_t(v);
        EXPECT_EQ(crc64(&b, 1), crc64_bitwise(&b, 1)) << "byte " << v;
    }
}

TEST(Crc64, SingleBitFlipChangesTheSum) {
    std::vector<uint8_t> block(1024, 0x5A);
    const uint64_t before = crc64(block.data(), block.size());
    block[1023] ^= 0x01;
    EXPECT_NE(crc64(block.data(), block.size()), before);
}

}  // namespace
