// CCrc32: the CRC-32 of ZIP archives (polynomial 0xEDB88320, reflected, initial and final value all
// ones). A value object: each instance belongs to the thread that updates it.
//
// Combine joins the checksums of two pieces written apart, so that a ZIP member whose header is known
// only at the end of a run can have its checksum without reading its data a second time.
#pragma once

#include <cstddef>
#include <cstdint>

class CCrc32 {
 public:
  void Update(const void* bytes, std::size_t size);
  uint32_t Value() const { return m_value; }

  // The checksum of A followed by B, from the checksum of A, that of B and the length of B.
  static uint32_t Combine(uint32_t first, uint32_t second, uint64_t secondLength);
  static uint32_t Of(const void* bytes, std::size_t size);

 private:
  uint32_t m_value = 0;
};
