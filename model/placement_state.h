// The state of placing the units of a program (model/program_placement):
// the segments as they are worked out, the units each is given, the
// typed-constant and variable blocks placed in DATA, and the steps the
// placement's files share: the checks of the placed blocks' relocations
// (placement_checks.cpp) and the layout of DATA (data_layout.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "model/block_match.h"
#include "model/program_placement.h"

namespace Model::Placement {

inline uint32_t R16(uint32_t N) { return (N + 15) & ~15u; }

// Bounds of the work: states of a layout search, typed-constant layouts
// kept, ways of filling a gap between variable blocks, block comparisons of
// a whole placement, blocks of one layout search.
inline constexpr std::size_t MAXSEARCHSTATES = std::size_t{1} << 21;
inline constexpr std::size_t MAXLAYOUTS = 64;
inline constexpr std::size_t MAXFILLS = 16;
inline constexpr uint64_t MAXCOMPARISONS = uint64_t{1} << 27;
// The most blocks a search of DATA's layout goes through (one call deeper
// per block).
inline constexpr std::size_t MAXRUNBLOCKS = 16384;

// An overlay stub: where its code lies in the overlay file, the code's
// size and its relocations', its entries' offsets in the code.
struct STUB {
  uint32_t OVROFS = 0;
  uint16_t CODESIZE = 0, RELSIZE = 0;
  std::vector<uint16_t> ENTRIES;
  uint32_t LENGTH = 0;
};

// A segment as it is worked out: its extent (END: where the next one
// starts), the unit given it with its blocks, the other tilings of that
// unit and the units that tile it at all, why it is not named.
struct SEG {
  uint32_t START = 0, END = 0, LENGTH = 0;
  MAPSEGKIND KIND = MS_CODE;
  std::string NAME;
  int32_t UNIT = -1;
  bool TILED = false;  // TILING holds its blocks (else another build, or a stub without code)
  TILING TILES;
  std::vector<TILING> ALTS;
  std::vector<std::pair<int32_t, std::vector<TILING>>> CANDS;
  std::string STATUS;
  bool HASSTUB = false;
  STUB ST;
  bool LENGTHGUESSED = false;
  std::set<TILE> UNCERTAIN;
  bool HASOVRCODE = false;
  std::vector<uint8_t> OVRCODE;
  std::vector<uint32_t> OVRRELOCS;
  std::vector<int64_t> ADDR;  // by code block: its address, -1 not placed
  uint32_t PARA() const { return START >> 4; }
};

using DATAKEY = std::pair<std::string, uint32_t>;             // unit, block
using ANCHORKEY = std::tuple<std::string, uint8_t, uint32_t>;  // unit, map, block
using ANCHORS = std::map<ANCHORKEY, std::set<uint16_t>>;

// Where a relocation's target lies, as far as the placement tells.
struct TARGET {
  bool KNOWN = false;
  uint16_t PARA = 0;
  enum { OFF_NONE, OFF_VALUE, OFF_DROPPED } OFFKIND = OFF_NONE;
  uint32_t OFF = 0;
};

// A placed block seen with the words at its place.
struct PLACEDBLOCK {
  const PLACEUNIT* U;
  const PLACEBLOCK* B;
  MEMVIEW MEM;
  uint32_t BASE;
};

// The placement of one program: its input, the segments, the units given
// them by name, the data blocks placed, what could not be told.
struct PLACER {
  const PROGRAMINPUT& IN;
  const UnitImage::EXEIMAGE& E;
  MEMVIEW MEM;
  std::vector<std::unique_ptr<SEG>> SEGS;
  std::vector<std::string> NOTES;
  std::map<std::string, SEG*> TAKEN;
  std::map<std::string, int32_t> BYNAME;  // the first unit at hand of each name
  std::set<std::string> CONSTDIFFERS, IFACEDIFFERS;
  std::map<DATAKEY, uint32_t> CONSTPLACE, VARPLACE;
  std::set<DATAKEY> CONSTANCHORED, VARANCHORED;
  ANCHORS ANC;
  uint32_t DATASTART = 0, CONSTSEND = 0, DATALENGTH = 0;
  std::map<const SEG*, uint32_t> BAD;
  bool CAPPED = false;
  uint64_t BUDGET = MAXCOMPARISONS;
};


inline const PLACEUNIT& UNITOF(const PLACER& P, const SEG& S) { return P.IN.UNITS[static_cast<std::size_t>(S.UNIT)]; }
// The unit placed under KEY, or nullptr.
const PLACEUNIT* PLACEDUNIT(const PLACER& P, const std::string& KEY);
// The place of S among the segments.
std::size_t INDEXOF(const PLACER& P, const SEG* S);
// Gives S the blocks T.
void SETTILING(PLACER& P, SEG& S, const TILING& T);
std::string HEX4(uint32_t V);

// ---- placement_checks.cpp
// Where a relocation's target lies, as far as the placement tells.
TARGET TARGETOF(const PLACER& P, const std::string& UNIT, TARGETMAP MAP, uint32_t INDEX);
// The relocations of block B (at A, words read from MEM) whose patched
// words are not what the placement implies; GOOD counts those that are.
// ONLY: just those into that unit ("" all).
uint32_t CHECKBLOCK(const PLACER& P, const PLACEBLOCK& B, uint32_t A, const MEMVIEW& MEM, uint32_t SEGSTART,
                    const std::string& ONLY, uint32_t* GOOD = nullptr);
// Checks every placed block's relocations; of a segment's equally good
// tilings, keeps the one that agrees best with the rest of the program.
void VERIFY(PLACER& P);

// ---- data_layout.cpp
// Places the typed-constant and variable blocks in DATA.
void LAYOUTDATA(PLACER& P);

}  // namespace Model::Placement
