// The map of a program in the layout of the compiler's detailed map (/GD):
// the segment table, the publics by value, the line numbers and the entry
// point, after a heading that says what made the map and what it could not
// tell. Lines end in CR LF.
#pragma once

#include <string>

#include "model/program_placement.h"

namespace Documenter {

// The map of the program in file PROGRAMFILE (its base name is shown).
std::string MAPTEXT(const Model::PROGRAMMAP& MAP, const std::string& PROGRAMFILE);

// The symbol list: one "NAME SSSS:OOOO" line per public, the segment being
// the map's plus BASE (the paragraph the program is loaded at).
std::string SYMBOLSTEXT(const Model::PROGRAMMAP& MAP, uint16_t BASE);

}  // namespace Documenter
