// The PROC map section: every PROC map entry in file order, with the entry
// point, size and name that the cross-reference table found for it.
#include <vector>

#include "dictionary/dictionary_report.h"
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/report_common.h"
#include "reports/sections.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;
using UnitImage::HEXW;
using UnitImage::NMAPP;
using UnitImage::PMAPP;

void PROCHEADINGS() {
  SETCOL(8);
  PUTTXT("Entry   CSeg  PROC  : Jump Byte   Name Of");
  SETCOL(8);
  PUTTXT("Offset  Map^  Ofset : Addr Cnt   Procedure");
  SETCOL(8);
  PUTTXT("------  ----- ----- : ---- ----  ----------");
}

namespace {

// Element k is the position in the sorted table of the record of PROC map
// slot k.
std::vector<uint16_t> UNRAVELPMAPSORT() {
  std::vector<uint16_t> vector;
  if (PMAPP == nullptr) return vector;
  vector.assign(static_cast<std::size_t>(NMAPP), 0);
  for (int16_t i = 0; i < NMAPP; ++i) vector[PMAPP[i].PMNDXP] = static_cast<uint16_t>(i);
  return vector;
}

}  // namespace

void FORMATPROCMAP(UNITHEADPTR UPT, UnitImage::PTR, int16_t) {
  NOTEBEGIN("Formatting PROC Map");
  int16_t savedtab = TABSTOP;
  TABSTOP = 30;
  SETCOL(1);
  std::vector<uint16_t> vector = UNRAVELPMAPSORT();
  if (UnitImage::COUNTPMAPSLOTS(UPT) > 0) {
    UnitImage::UNITHEADER H = UnitImage::GETHEADER(UPT);
    PRINTTITLEBLK("PROC Map Table Begins Here (LL at 000C)", 7);
    NEXTLL = H.UHPRC;
    PROCHEADINGS();
    int32_t i = 0;
    while (NEXTLL < H.UHCSG && i < NMAPP && static_cast<uint32_t>(NEXTLL) + 4 <= H.UHCSG) {
      PAGEOVERFLOW(3, PROCHEADINGS);
      PRINTCODEBYTES(UPT, 4, 4, H.UHPRC);
      SETCOL(TABSTOP);
      const UnitImage::PMAPREFREC& r = PMAPP[vector[i]];
      std::string name;
      if (i == 0) {
        name = UnitImage::GETWORD(UPT, H.UHPRC) == 0xFFFF ? "Not Used (No Unit Init Code)" : "Unit Initialization Code";
      } else {
        name = NAMEOFMETHOD(UPT, r.PMDIRN);
      }
      PUTTXT(SHORTSTR(HEXW(r.PMENTP) + " " + HEXW(r.PMSIZP) + "  " + name));
      ++i;
    }
    PRINTPARTIALENTRY(UPT, H.UHCSG, 3, PROCHEADINGS);
  }
  TABSTOP = savedtab;
  NOTEEND();
}

}  // namespace Documenter
