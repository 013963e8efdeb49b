// A DOS program file (MZ) as data: its header, its load image, the places
// of the words the loader relocates, and the bytes past the image (an
// overlay file appended, debug information). Every read is checked against
// the file's size; a header that does not fit the file is refused with the
// reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace UnitImage {

struct EXEIMAGE {
  // The header's fields.
  uint16_t LASTPAGE = 0, PAGES = 0, RELOCCOUNT = 0, HEADERPARAS = 0;
  uint16_t MINALLOC = 0, MAXALLOC = 0, SS = 0, SP = 0, IP = 0, CS = 0, RELOCTABLE = 0;
  std::vector<uint8_t> IMAGE;      // the load image (the program's first byte is 0)
  std::vector<uint32_t> RELOCS;    // linear addresses of the relocated words, ascending, each inside IMAGE
  uint32_t RELOCSOUTSIDE = 0;      // relocation entries that point outside the image (left out)
  std::vector<uint8_t> EXTRA;      // the bytes past the load image
  std::string NEWEXE;              // "NE", "LE", "LX" or "PE" when a header of a newer format follows
};

// What reading a program gave: WHY is empty when EXE holds it.
struct EXEREAD {
  EXEIMAGE EXE;
  std::string WHY;
};

// Reads the program whose bytes are BYTES[0, COUNT).
EXEREAD READEXE(const uint8_t* BYTES, std::size_t COUNT);

// The little-endian word at AT of IMAGE; 0 past its end.
inline uint16_t IMAGEWORD(const std::vector<uint8_t>& IMAGE, uint32_t AT) {
  if (AT >= IMAGE.size() || IMAGE.size() - AT < 2) return 0;
  return static_cast<uint16_t>(IMAGE[AT] | (IMAGE[AT + 1] << 8));
}

}  // namespace UnitImage
