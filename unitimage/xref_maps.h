// Cross-reference tables built after the dictionary report: one record per
// code segment and one per procedure (sorted by entry point), joining the
// PROC map, the CSeg map, the dictionary, the source-file list and the trace
// table.
#pragma once

#include <cstdint>
#include <vector>

#include "unitimage/image_access.h"

namespace UnitImage {

struct CMAPREFREC {
  int16_t CMNDXC;   // index of the CSeg map slot
  uint16_t CMNDXF;  // offset of the segment's source or object file entry from USRCF
  uint32_t CMSEGL;  // file offset of the segment's first code byte
  uint16_t CMSEGS;  // size of the segment's code
  int16_t CMNDXR;   // index of its first relocation entry
  int16_t CMCNTR;   // index of its last one; CMNDXR - 1 when it has none
};

struct PMAPREFREC {
  uint16_t PMNDXP;  // index of the PROC map slot
  uint16_t PMNDXC;  // index of the CSeg map slot; FFFFh = no code
  uint16_t PMDIRN;  // LL of the procedure's dictionary entry; FFFFh = none found
  uint32_t PMENTP;  // file offset of the entry point; NOENTRY = none
  uint16_t PMSIZP;  // size of the code; 0 without an entry point
};

inline constexpr uint16_t NOREF = 0xFFFF;
// No entry point (sorts after every real one).
inline constexpr uint32_t NOENTRY = 0xFFFFFFFF;

// The tables of one image: empty (and a count of 0) when absent.
struct XREFTABLES {
  std::vector<CMAPREFREC> PMAPC;  // the CSeg cross-reference table, one record per CSeg map slot
  int16_t NMAPC = 0;
  std::vector<PMAPREFREC> PMAPP;  // the PROC cross-reference table, by entry point
  int16_t NMAPP = 0;
};

// Builds both tables for the image U.
XREFTABLES XREFMAPS(UNITHEADPTR U);

}  // namespace UnitImage
