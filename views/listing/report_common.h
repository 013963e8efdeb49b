// Pieces shared by the map and list sections.
#pragma once

#include <string>
#include <vector>

#include "views/listing/print_helpers.h"

namespace Documenter {

// A source line of a trace record that produced code: its number, its
// count of code bytes, and which remark its marker carries.
struct CODELINE {
  uint16_t LINE;
  uint16_t COUNT;
  char REMARK;  // 'B' BEGIN, 'E' END, 0 none
};

// The lines of the trace record at T that produced code, in order (lines
// without code only advance the line number, so a walk of the record's
// code needs only these).
std::vector<CODELINE> TRACECODELINES(UNITHEADPTR U, UnitImage::PTR T);

// The offset from URULT of the unit-list record that relocation entry E
// refers to (the later formats keep its bits 11-8 in RLOFLG), and whether
// its flag bits are of a known form.
uint16_t RELODONOR(UNITHEADPTR U, const UnitImage::RELOLISTENTRY& E);
bool RELOFLAGSKNOWN(UNITHEADPTR U, const UnitImage::RELOLISTENTRY& E);

// The bytes of a map from NEXTLL up to TABLEEND that do not make a whole
// entry: shown 8 to a line with the caption "Partial Entry", after the page
// check that precedes every entry (LINES lines, HEADINGS repeated).
void PRINTPARTIALENTRY(REPORT& R, LL TABLEEND, uint16_t LINES, HEADPROC HEADINGS);

// The name of the donor unit whose record starts at OFFSET from URULT, or
// "???" when no record of the list starts there (seen in place in the
// image).
std::string_view DONORNAMEAT(UNITHEADPTR U, uint16_t OFFSET);

void PROCHEADINGS(REPORT& R);
void CSEGHEADINGS(REPORT& R);
void CONSTHEADINGS(REPORT& R);
void VARHEADINGS(REPORT& R);
void RELOHEADINGS(REPORT& R);

}  // namespace Documenter
