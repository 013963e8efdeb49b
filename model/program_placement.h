// Where the units of a DOS program built by Turbo Pascal lie in it: the
// program's segments (split by the paragraphs its relocated words hold),
// which unit owns each code segment and where each of its kept code blocks
// lies, the overlay stubs and the overlaid code, the typed-constant and
// variable blocks in DATA, the public names at their seg:ofs and the line
// numbers. Nothing is named where the bytes and relocations do not match; a
// segment that cannot be told carries the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/placement_unit.h"
#include "unitimage/exe_image.h"

namespace Model {

enum MAPSEGKIND : uint8_t { MS_PROGRAM, MS_CODE, MS_STUB, MS_EMPTY };

struct MAPSEGMENT {
  uint32_t START = 0;       // linear address in the load image
  uint32_t LENGTH = 0;
  MAPSEGKIND KIND = MS_CODE;
  std::string NAME;         // the map's name: the unit's, the program's, or ?PPPP (its paragraph)
  int32_t UNIT = -1;        // the unit placed there (index in the input's units), -1 none
  std::string STATUS;       // why nothing (or not all) is named in it; "" when all is
  bool LENGTHGUESSED = false;
  uint32_t BLOCKS = 0;      // code blocks placed
  uint32_t OVERLAYAT = 0;   // a stub: its code's offset in the overlay file
  uint32_t OVERLAYSIZE = 0; // and size
};

enum MAPNAMEKIND : uint8_t { MN_ENTRY, MN_INIT, MN_ROUTINE, MN_VARIABLE, MN_TYPEDCONST, MN_ABSOLUTE };

struct MAPPUBLIC {
  uint16_t SEG = 0, OFS = 0;  // paragraph and offset, as the compiler's map writes them
  std::string NAME;
  MAPNAMEKIND KIND = MN_ROUTINE;
  int32_t UNIT = -1;          // -1: the program
  std::string UNITNAME;       // the unit's (or the program's) name
  int64_t FILEAT = -1;        // its first byte in the program file (in the overlay file when INOVERLAY); -1 none
  bool INOVERLAY = false;
  uint32_t SIZE = 0;          // routines: bytes from the entry to the end of its code block; data: the name's block
  uint32_t BLOCK = 0;         // the code, CONST or VAR block it lies in
  const char* MATCH = "";     // how its place was found
};

// A placed typed-constant or variable block.
struct MAPDATABLOCK {
  int32_t UNIT = -1;
  uint32_t BLOCK = 0;
  bool CONST = true;
  uint16_t OFS = 0;           // offset in DATA
  uint32_t SIZE = 0;
  const char* MATCH = "";
};

struct MAPLINE {
  uint16_t LINE = 0, SEG = 0, OFS = 0;
};
struct MAPLINEBLOCK {
  std::string UNIT, SOURCE, SEGMENT;
  std::vector<MAPLINE> LINES;
};

struct PROGRAMINPUT {
  const UnitImage::EXEIMAGE* EXE = nullptr;
  uint32_t HEADERBYTES = 0;            // where the load image starts in the file
  std::vector<uint8_t> OVERLAY;        // the overlay file ("FBOV"), empty when none
  std::vector<PLACEUNIT> UNITS;        // the units at hand
  std::string PROGRAMNAME;             // the map's name of the program's segment
  std::vector<std::string> USES;       // the program's uses clause (upper case), when its source is at hand
};

struct PROGRAMMAP {
  std::string REFUSED;                 // why the program cannot be mapped ("" when it is)
  std::vector<MAPSEGMENT> SEGMENTS;    // the code segments in address order
  uint32_t DATASTART = 0, DATALENGTH = 0, STACKSTART = 0, STACKLENGTH = 0;
  std::vector<MAPPUBLIC> PUBLICS;      // sorted by segment and offset
  std::vector<MAPDATABLOCK> DATA;      // by offset
  std::vector<MAPLINEBLOCK> LINES;
  uint16_t ENTRYCS = 0, ENTRYIP = 0;
  std::vector<std::string> NOTES;      // what could not be told, one sentence each
  std::vector<std::string> UNITNAMES;  // by unit index: the unit's name
  std::vector<std::string> UNITFILES;  // and the file it was read from
};

// Places the units of IN in its program.
PROGRAMMAP PLACEPROGRAM(const PROGRAMINPUT& IN);

}  // namespace Model
