/*
 * Splits the bytes of a DOS program into header fields, load image, relocation addresses and
 * trailing bytes. READEXE checks the signature, the image's bounds and the relocation table's
 * bounds before it copies anything, and returns at the first failure with WHY set and EXE only
 * partly filled.
 */
#include "unitimage/exe_image.h"

#include <algorithm>

namespace UnitImage {

namespace {

uint16_t WORDAT(const uint8_t* B, std::size_t N, std::size_t AT) {
  if (AT + 2 > N) return 0;
  return static_cast<uint16_t>(B[AT] | (B[AT + 1] << 8));
}

}  // namespace

EXEREAD READEXE(const uint8_t* B, std::size_t N) {
  EXEREAD r;
  EXEIMAGE& e = r.EXE;
  // The length is tested first, so that neither signature byte is read from a shorter input.
  if (N < 0x1C || !((B[0] == 'M' && B[1] == 'Z') || (B[0] == 'Z' && B[1] == 'M'))) {
    r.WHY = "not a DOS program (no MZ header)";
    return r;
  }
  e.LASTPAGE = WORDAT(B, N, 2);
  e.PAGES = WORDAT(B, N, 4);
  e.RELOCCOUNT = WORDAT(B, N, 6);
  e.HEADERPARAS = WORDAT(B, N, 8);
  e.MINALLOC = WORDAT(B, N, 0x0A);
  e.MAXALLOC = WORDAT(B, N, 0x0C);
  e.SS = WORDAT(B, N, 0x0E);
  e.SP = WORDAT(B, N, 0x10);
  e.IP = WORDAT(B, N, 0x14);
  e.CS = WORDAT(B, N, 0x16);
  e.RELOCTABLE = WORDAT(B, N, 0x18);
  // A newer format's header: its offset at 3Ch, with the relocation table
  // at 40h or later (a plain DOS program may have its table there).
  if (e.RELOCTABLE >= 0x40 && N >= 0x40) {
    uint32_t ne = static_cast<uint32_t>(WORDAT(B, N, 0x3C)) | (static_cast<uint32_t>(WORDAT(B, N, 0x3E)) << 16);
    if (ne > 0 && ne + 2 <= N) {
      std::string sig(reinterpret_cast<const char*>(B) + ne, 2);
      if (sig == "NE" || sig == "LE" || sig == "LX" || sig == "PE") e.NEWEXE = sig;
    }
  }
  // The size counts the header too. PAGES 3 and LASTPAGE 100 give 1536 - 412 = 1124 bytes;
  // LASTPAGE 0 means a full last page.
  uint64_t size = uint64_t{e.PAGES} * 512;
  if (e.LASTPAGE != 0) size -= 512 - (e.LASTPAGE % 512);
  uint64_t start = uint64_t{e.HEADERPARAS} * 16;
  if (e.PAGES == 0 || size > N || start > size) {
    r.WHY = "its MZ header gives an image of " + std::to_string(size) + " bytes from " + std::to_string(start) +
            " that does not fit the file's " + std::to_string(N);
    return r;
  }
  if (uint64_t{e.RELOCTABLE} + 4ull * e.RELOCCOUNT > N) {
    r.WHY = "its relocation table runs past the end of the file";
    return r;
  }
  e.IMAGE.assign(B + start, B + size);
  e.EXTRA.assign(B + size, B + N);
  e.RELOCS.reserve(e.RELOCCOUNT);
  for (uint32_t i = 0; i < e.RELOCCOUNT; ++i) {
    std::size_t at = e.RELOCTABLE + 4u * i;
    // An entry holds the offset, then the segment: 0010h:0004h becomes 16 * 16 + 4 = 260.
    uint32_t lin = uint32_t{WORDAT(B, N, at + 2)} * 16 + WORDAT(B, N, at);
    if (lin + 2 > e.IMAGE.size()) {
      ++e.RELOCSOUTSIDE;
      continue;
    }
    e.RELOCS.push_back(lin);
  }
  // Sorting must come first, since unique drops only adjacent duplicates. RELOCS may thus hold
  // fewer than RELOCCOUNT entries.
  std::sort(e.RELOCS.begin(), e.RELOCS.end());
  e.RELOCS.erase(std::unique(e.RELOCS.begin(), e.RELOCS.end()), e.RELOCS.end());
  return r;
}

}  // namespace UnitImage
