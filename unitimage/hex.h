// Hexadecimal renderers shared by every module: two or four upper-case
// digits, leading zeros kept. Header-only so that the disassembler can use
// them without depending on the rest of the unit-image module.
#pragma once

#include <cstdint>
#include <string>

namespace UnitImage {

inline constexpr char HEXTAB[] = "0123456789ABCDEF";

// Writes the two digits of ARG at OUT[0..1]; returns OUT + 2.
inline char* PUTHEXB(char* OUT, uint8_t ARG) {
  OUT[0] = HEXTAB[ARG >> 4];
  OUT[1] = HEXTAB[ARG & 15];
  return OUT + 2;
}

// Writes the four digits of ARG at OUT[0..3]; returns OUT + 4.
inline char* PUTHEXW(char* OUT, uint16_t ARG) {
  return PUTHEXB(PUTHEXB(OUT, static_cast<uint8_t>(ARG >> 8)), static_cast<uint8_t>(ARG & 0xFF));
}

inline std::string HEXB(uint8_t ARG) {
  char buf[2];
  PUTHEXB(buf, ARG);
  return std::string(buf, 2);
}

inline std::string HEXW(uint16_t ARG) {
  char buf[4];
  PUTHEXW(buf, ARG);
  return std::string(buf, 4);
}

}  // namespace UnitImage
