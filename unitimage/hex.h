// Hexadecimal renderers shared by every module: two, four or five
// upper-case digits, leading zeros kept. Header-only so that the disassembler can use
// them without depending on the rest of the unit-image module. Five digits
// for the offsets of a file over 64 KiB.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace UnitImage {

inline constexpr char HEXTAB[] = "0123456789ABCDEF";

// The two digits of every byte value, one after the other.
struct HEXPAIRTABLE {
  char PAIR[512];
};
inline constexpr HEXPAIRTABLE HEXPAIRS = [] {
  HEXPAIRTABLE t{};
  for (int b = 0; b < 256; ++b) {
    t.PAIR[2 * b] = HEXTAB[b >> 4];
    t.PAIR[2 * b + 1] = HEXTAB[b & 15];
  }
  return t;
}();

// Writes the two digits of ARG at OUT[0..1]; returns OUT + 2.
inline char* PUTHEXB(char* OUT, uint8_t ARG) {
  std::memcpy(OUT, HEXPAIRS.PAIR + 2 * ARG, 2);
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

// Five digits: an offset in a file of more than 65535 bytes.
inline std::string HEXL5(uint32_t ARG) {
  char buf[5];
  buf[0] = HEXTAB[(ARG >> 16) & 15];
  PUTHEXW(buf + 1, static_cast<uint16_t>(ARG & 0xFFFF));
  return std::string(buf, 5);
}

}  // namespace UnitImage
