// Naming the target of a relocation entry: the procedure, code segment,
// variable or typed constant of the unit it refers to, read from that
// unit's model. The annotated disassembly, the relocation lists and the
// JSON document name targets through this one function.
#pragma once

#include <cstdint>
#include <string>

#include "model/resolver.h"
#include "model/unit_model.h"

namespace Model {

// The map a relocation entry refers to (bits 7-6 of its flag byte).
enum RELOCMAP : uint8_t { RM_PROC = 0, RM_CSEG = 1, RM_DATA = 2, RM_CONST = 3 };

// TEXT, the target as the annotated listing shows it:
//   a routine, variable or typed constant: UNIT.NAME, with "+n" (or "-n",
//     decimal) when the target lies n bytes after (before) the item's start;
//     a helper routine of a System build that its dictionary does not name
//     by the name of the helper table (SYSTEM.WriteStr);
//   a code segment place: UNIT CSeg SSSS+OOOO (CSeg map offset and offset in
//     the segment), then " in UNIT.ROUTINE+n" for the routine whose code holds
//     it, or " before UNIT.ROUTINE" for data in front of a routine's code;
//   a virtual method table: VMT of UNIT.OBJECT, with "+n";
//   anything else: UNIT MAP RRRR+DDDD (the map as the relocation list calls it,
//     the record offset and the displacement), for a routine its unit does
//     not name followed by " at CSeg SSSS+EEEE", where its code lies; a place
//     in an object file's code (a System helper the table does not name) ends with
//     the object file's name in parentheses.
struct RELOCTARGET {
  bool FOUND = false;   // a named item of the unit holds the target
  std::string NAME;     // the item (a method as OBJECT.METHOD; "" when not found)
  uint16_t PLUS = 0;    // the target's distance from the item's start
  std::string TEXT;
};

// The target of a reference into map MAP of unit TARGET (named UNITNAME; a
// null TARGET: that unit could not be read) at record offset RECORD within
// the map plus DISP.
RELOCTARGET NAMERELOCTARGET(const UNITMODEL* TARGET, const std::string& UNITNAME, uint8_t MAP, uint16_t RECORD,
                            uint16_t DISP);

// The targets of the relocation entries of M (its STRUCTURES), each named
// once however many entries refer to it: NAMES holds the texts (TEXT of
// NAMERELOCTARGET), OF the place in NAMES of each entry's target, by the
// entry's place in M.STRUCTURES.RELOCATIONS (-1: not named, for an entry
// of unknown flag bits or of no record of the unit list). The other units
// are looked for through R, from HOMEDIR (and first in HOMELIBRARY), each
// once, in the order of the entries that first refer to them. CUT: a
// donor's name could not be read (the unit list runs outside the file).
struct RELOCNAMES {
  std::vector<std::string> NAMES;
  std::vector<int32_t> OF;
  bool CUT = false;
};
RELOCNAMES NAMERELOCATIONS(const UNITMODEL& M, RESOLVER& R, const std::string& HOMEDIR,
                           const std::string& HOMELIBRARY = std::string());

}  // namespace Model
