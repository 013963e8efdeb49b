// The signature patterns of a unit (NAME.PAT): one line per code block that
// holds a routine's entry point, in the text form that signature makers
// read and that signature appliers match against programs. A line holds the
// block's first 32 bytes (each byte a relocation entry patches, and each
// byte past the block's end, as ".."), the count and CRC16 of the fixed
// bytes after them, the block's length, the names of the routines whose
// entry points lie in the block (at their offsets; a routine outside the
// interface marked local), the names of what the relocated places refer to,
// and, where two blocks of the unit would otherwise have the same pattern,
// fixed bytes further on that tell them apart. The file ends with "---".
//
// Names are those the annotated listing gives (UNIT.NAME, UNIT.OBJECT.METHOD,
// SYSTEM.WriteStr, ...), so that a reference and the routine it refers to
// carry the same name; a blank becomes '_', and a byte a pattern line cannot
// carry (a control code, a byte past 7Eh) is written as \xHH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/reloc_target.h"
#include "model/unit_model.h"

namespace Documenter {

// The CRC16 of the pattern lines: the X.25 form (1021h bit-reversed, from
// FFFFh, complemented), its two bytes swapped; 0 for no bytes.
uint16_t PATCRC16(const uint8_t* BYTES, std::size_t COUNT);

// NAME as a pattern line carries it (see above); "?" for an empty name.
std::string PATNAME(std::string_view NAME);

struct PATTEXTRESULT {
  std::string TEXT;       // lines ended by CR LF, the last one "---"
  uint32_t LINES = 0;     // pattern lines written
  uint32_t LEFTOUT = 0;   // blocks with an entry point that could not be read whole (code or relocation entries outside the file)
  bool CUT = false;       // the unit's code segments could not be told (their tables lead outside the file)
};

// The patterns of model M (read with its structures), the relocations'
// targets named by NAMES (NAMERELOCATIONS of M).
PATTEXTRESULT PATTEXT(const Model::UNITMODEL& M, const Model::RELOCNAMES& NAMES);

}  // namespace Documenter
