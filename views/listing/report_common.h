// Pieces shared by the map and list sections.
#pragma once

#include <string>
#include <vector>

#include "views/listing/print_helpers.h"

namespace Documenter {

// The bytes of a map from NEXTLL up to TABLEEND that do not make a whole
// entry: shown 8 to a line with the caption "Partial Entry", after the page
// check that precedes every entry (LINES lines, HEADINGS repeated).
void PRINTPARTIALENTRY(REPORT& R, LL TABLEEND, uint16_t LINES, HEADPROC HEADINGS);

void PROCHEADINGS(REPORT& R);
void CSEGHEADINGS(REPORT& R);
void CONSTHEADINGS(REPORT& R);
void VARHEADINGS(REPORT& R);
void RELOHEADINGS(REPORT& R);

}  // namespace Documenter
