#include "Crc32.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Slicing by 8: table[k][b] is the CRC of byte b followed by k zero bytes, so eight bytes take eight
// table loads instead of eight dependent steps.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr CrcTables kTables = MakeTables();

// Multiplication of two polynomials modulo the CRC polynomial, in the CRC's reflected bit order
// (bit 31 is x^0).
uint32_t MultiplyModulo(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  uint32_t mask = 0x80000000u;
  for (;;) {
    if ((a & mask) != 0) {
      product ^= b;
      if ((a & (mask - 1)) == 0) break;
    }
    mask >>= 1;
    b = (b & 1u) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(8 * bytes) modulo the CRC polynomial: appending that many zero bytes multiplies a CRC by it.
uint32_t PowerOfZeroBytes(uint64_t bytes) {
  uint32_t result = 0x80000000u;  // x^0
  uint32_t square = 0x00800000u;  // x^8, one zero byte
  while (bytes != 0) {
    if ((bytes & 1u) != 0) result = MultiplyModulo(result, square);
    square = MultiplyModulo(square, square);
    bytes >>= 1;
  }
  return result;
}

}  // namespace

void CCrc32::Update(const void* bytes, std::size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  uint32_t crc = ~m_value;
  for (; size >= 8; size -= 8, at += 8) {
    const uint32_t low = crc ^ (static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
    crc = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^ kTables[5][(low >> 16) & 0xFFu] ^
          kTables[4][low >> 24] ^ kTables[3][at[4]] ^ kTables[2][at[5]] ^ kTables[1][at[6]] ^ kTables[0][at[7]];
  }
  for (; size > 0; --size, ++at) crc = (crc >> 8) ^ kTables[0][(crc ^ *at) & 0xFFu];
  m_value = ~crc;
}

uint32_t CCrc32::Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
  return MultiplyModulo(PowerOfZeroBytes(secondLength), first) ^ second;
}

uint32_t CCrc32::Of(const void* bytes, std::size_t size) {
  CCrc32 crc;
  crc.Update(bytes, size);
  return crc.Value();
}
