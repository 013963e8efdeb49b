// Pieces shared by the map and list sections.
#pragma once

#include <string>

#include "framing/print_helpers.h"

namespace Documenter {

// The bytes of a map from NEXTLL up to TABLEEND that do not make a whole
// entry: shown 8 to a line with the caption "Partial Entry", after the page
// check that precedes every entry (LINES lines, HEADINGS repeated).
void PRINTPARTIALENTRY(UNITHEADPTR U, LL TABLEEND, uint16_t LINES, HEADPROC HEADINGS);

// The name of the donor unit whose record starts at OFFSET from URULT, or
// "???" when no record of the list starts there.
std::string DONORNAMEAT(UNITHEADPTR U, uint16_t OFFSET);

void PROCHEADINGS();
void CSEGHEADINGS();
void CONSTHEADINGS();
void VARHEADINGS();
void RELOHEADINGS();

}  // namespace Documenter
