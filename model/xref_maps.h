// Cross-reference tables built after the dictionary report: one record per
// code segment and one per procedure (sorted by entry point), joining the
// PROC map, the CSeg map, the dictionary, the source-file list and the trace
// table.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/zeroed_array.h"
#include "unitimage/image_access.h"

namespace Model {

struct CMAPREFREC {
  int16_t CMNDXC;   // index of the CSeg map slot
  uint16_t CMNDXF;  // offset of the segment's source or object file entry from USRCF
  uint32_t CMSEGL;  // file offset of the segment's first code byte
  uint16_t CMSEGS;  // size of the segment's code
  // The running index of the relocation entries is wider than a word: a
  // damaged map may count more than 32 767 entries before a segment.
  int32_t CMNDXR;   // index of its first relocation entry
  int32_t CMCNTR;   // index of its last one; CMNDXR - 1 when it has none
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

// The marks of the scans of the hash tables, kept from one building to the
// next by their owner (a batch job): each building marks with a stamp of
// its own, so that it need not clear 64 K marks of each kind first.
struct SCANMARKS {
  Platform::ZEROEDARRAY<uint32_t> ENTRY, TABLE;
  uint32_t STAMP = 0;
  std::size_t WRITTEN = 0;  // how far the zeroes of both are written
};

// Builds both tables for the image U; the scans take their marks from
// SPARE (their own when null).
XREFTABLES XREFMAPS(UnitImage::UNITHEADPTR U, SCANMARKS* SPARE = nullptr);

}  // namespace Model
