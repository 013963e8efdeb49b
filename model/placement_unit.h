// What placing a unit's code and data in a program needs of the unit, taken
// from its model and the structures of its file: its code blocks (the CSeg
// map's segments) and typed-constant blocks with their bytes, the bytes
// their relocation entries patch and what each entry refers to; the sizes of
// its variable blocks; its PROC map; the names of its interface (routines,
// variables, typed constants, absolute variables); its line numbers; the
// units it uses with the check values it recorded for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/unit_model.h"

namespace Model {

enum PATCHKIND : uint8_t { PK_RELATIVE, PK_OFFSET, PK_SEGMENT, PK_FAR };
enum TARGETMAP : uint8_t { TM_PROC, TM_CSEG, TM_VAR, TM_CONST };

struct PLACERELOC {
  uint16_t SITE = 0;     // the patched offset in the block
  PATCHKIND KIND = PK_RELATIVE;
  TARGETMAP MAP = TM_PROC;
  std::string UNIT;      // the target's unit, upper case
  uint16_t INDEX = 0;    // the target's record in its map
  int16_t DISP = 0;      // added to the target's address
  int32_t SEGAT = -1;    // the segment word the DOS loader relocates (in the block), -1 none
};

// A line of source that produced code: its number and the offset of its
// code in the block.
struct PLACELINE {
  uint16_t LINE = 0;
  uint32_t AT = 0;
};

struct PLACEBLOCK {
  uint32_t INDEX = 0;              // its place in its map
  uint32_t SIZE = 0;
  const uint8_t* DATA = nullptr;   // its bytes (in the unit's image)
  std::vector<std::pair<uint32_t, uint32_t>> FIXED;  // runs [from, to) no relocation patches
  std::vector<PLACERELOC> RELOCS;
  std::vector<uint32_t> SEGWORDS;  // ascending
  bool HASTRACE = false;
  std::string SOURCE;              // the source file of its lines
  std::vector<PLACELINE> LINES;
};

enum PLACENAMEKIND : uint8_t { PN_ROUTINE, PN_VARIABLE, PN_TYPEDCONST, PN_ABSOLUTE };

struct PLACENAME {
  std::string NAME;
  PLACENAMEKIND KIND = PN_ROUTINE;
  uint32_t SLOT = 0;      // routines: the PROC map slot
  uint32_t BLOCK = 0;     // data: the VAR or CONST block
  uint16_t OFFSET = 0;    // data: the offset in the block
  uint32_t STUB = 0;      // data: its entry's stub (what absolute variables name)
  std::string ABSUNIT;    // absolute: the unit of the variable it overlays (upper case)
  uint32_t ABSSTUB = 0;   // absolute: that variable's stub
};

struct PLACEUNIT {
  std::shared_ptr<const UNITMODEL> MODEL;  // holds the bytes
  std::string WHERE;                       // the file (and member) it was read from
  std::string NAME;                        // as the unit spells it
  std::string KEY;                         // upper case
  uint16_t FLAGS = 0;                      // the header's flags
  uint16_t SIG = 0;                        // own interface check value
  std::vector<std::pair<std::string, bool>> USES;     // units used (upper case), true: by the interface
  std::vector<std::pair<std::string, uint16_t>> SIGS; // the check values recorded, own first
  std::vector<PLACEBLOCK> CODE;            // in CSeg map order
  std::vector<PLACEBLOCK> CONSTS;          // in CONST map order
  std::vector<uint32_t> VARS;              // sizes, in VAR map order
  std::vector<std::pair<int32_t, uint16_t>> PROCS;  // by slot: code block (-1 none) and entry
  std::vector<PLACENAME> NAMES;            // the interface's, in the unit's order
  std::string FAULT;                       // why it cannot be placed ("" when it can)
};

inline constexpr uint16_t UNITFLAG_OVERLAY = 0x0002;
inline constexpr uint16_t UNITFLAG_PROTECTED = 0x0100;
inline constexpr uint16_t UNITFLAG_WINDOWS = 0x0200;

// The facts of the unit of model M (read with its structures S).
PLACEUNIT PLACEFACTSOF(std::shared_ptr<const UNITMODEL> M, const STRUCTURE& S, std::string WHERE);

std::string UPPERNAME(std::string_view NAME);

}  // namespace Model
