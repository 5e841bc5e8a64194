/*
 * Computes the reflected CRC-32 used by zlib, one byte per table lookup, with the 256-entry table
 * built at compile time.
 */
#include "platform/Crc32.h"

#include <array>

namespace platform {
namespace {
namespace crc32 {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();
// Pins two entries so that any change to the table generator fails the build.
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

}  // namespace crc32
}  // namespace

uint32_t crc32(uint32_t crc, const void* buf, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(buf);
  // Inverting on entry and exit lets a caller chain buffers by passing the previous result back
  // in, starting from 0. A size of 0 returns crc unchanged.
  crc = ~crc;
  for (uint32_t i = 0; i < size; ++i) crc = crc32::kTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

}  // namespace platform
