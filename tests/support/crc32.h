// The CRC-32 of ZIP, RAR and ARJ archives (reflected polynomial
// 0xEDB88320), for the tests' archives and the stand-in archivers.
#ifndef KESTRON_TESTS_CRC32_H_
#define KESTRON_TESTS_CRC32_H_

#include <cstdint>
#include <string>

namespace kestron {

inline uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace kestron

#endif  // KESTRON_TESTS_CRC32_H_
