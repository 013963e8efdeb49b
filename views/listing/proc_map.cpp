// The PROC map section: every PROC map entry in file order, with the entry
// point, size and name that the cross-reference table found for it.
#include <vector>

#include "views/listing/dictionary_report.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "views/listing/report_common.h"
#include "views/listing/sections.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;


namespace {

// The column headings of the 4-byte records (TPU6) and of the 8-byte ones
// (PMW0, PMFLG and PMB3 before CSEGOFS and CSEGJMP).
constexpr const char* SHORTHEADINGS[3] = {"Entry   CSeg  PROC  : Jump Byte   Name Of",
                                          "Offset  Map^  Ofset : Addr Cnt   Procedure",
                                          "------  ----- ----- : ---- ----  ----------"};
constexpr const char* WIDEHEADINGS[3] = {"Entry   Zero  Fl Zr CSeg  PROC  : Jump Byte  Name Of",
                                         "Offset  Wd0   ag B3 Map^  Ofset : Addr Cnt   Procedure",
                                         "------  ----- -- -- ----- ----- : ---- ----  ----------"};

}  // namespace

void PROCHEADINGS(REPORT& R) {
  for (int i = 0; i < 3; ++i) {
    SETCOL(R, 8);
    PUTTXT(R, (R.F.PROCHEADINGLINES ? R.F.PROCHEADINGLINES : SHORTHEADINGS)[i]);
  }
}

namespace {

// Element k is the position in the sorted table of the record of PROC map
// slot k.
std::vector<uint16_t> UNRAVELPMAPSORT(const Model::XREFTABLES& X) {
  std::vector<uint16_t> vector;
  if (X.PMAPP.empty()) return vector;
  vector.assign(static_cast<std::size_t>(X.NMAPP), 0);
  for (int16_t i = 0; i < X.NMAPP; ++i) vector[X.PMAPP[i].PMNDXP] = static_cast<uint16_t>(i);
  return vector;
}

}  // namespace

void FORMATPROCMAP(REPORT& R) {
  const XREFTABLES& X = R.M->STRUCTURES.XREF;
  UNITHEADPTR UPT = R.U;
  NOTEBEGIN(R, "Formatting PROC Map");
  int16_t savedtab = R.F.TABSTOP;
  const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(UPT);
  uint16_t rs = f.PROCRECSIZE;
  bool wide = rs > UnitImage::PROCMAPRECSIZE;
  R.F.PROCHEADINGLINES = wide ? WIDEHEADINGS : SHORTHEADINGS;
  // The caption follows the record's bytes.
  R.F.TABSTOP = wide ? 42 : 30;
  SETCOL(R, 1);
  std::vector<uint16_t> vector = UNRAVELPMAPSORT(X);
  if (UnitImage::COUNTPMAPSLOTS(UPT) > 0) {
    UnitImage::UNITHEADER H = UnitImage::GETHEADER(UPT);
    PRINTTITLEBLKAT(R, "PROC Map Table Begins Here", UnitImage::HF_UHPRC, 7);
    R.F.NEXTLL = H.UHPRC;
    PROCHEADINGS(R);
    int32_t i = 0;
    while (R.F.NEXTLL < H.UHCSG && i < X.NMAPP && static_cast<uint32_t>(R.F.NEXTLL) + rs <= H.UHCSG) {
      PAGEOVERFLOW(R, 3, PROCHEADINGS);
      UnitImage::PROCMAPREC rec = UnitImage::GETPROCMAPREC(UPT, static_cast<LL>(R.F.NEXTLL));
      PRINTCODEBYTES(R, rs, rs, H.UHPRC);
      SETCOL(R, R.F.TABSTOP);
      const Model::PMAPREFREC& r = X.PMAPP[vector[i]];
      SHORTTEXT name;
      if (i == 0) {
        ADDTEXT(name, UnitImage::GETWORD(UPT, H.UHPRC + f.PROCCSEGAT) == 0xFFFF ? "Not Used (No Unit Init Code)"
                                                                              : "Unit Initialization Code");
      } else {
        ADDNAMEOFMETHOD(name, UPT, r.PMDIRN);
      }
      SHORTTEXT caption;
      if (rec.PMFLG & UnitImage::PMFLG_DLLIMPORT) {
        // An import: the DLL's record in the DLL list and the ordinal.
        uint32_t dll = static_cast<uint32_t>(H.UHDLL) + rec.CSEGOFS;
        std::string_view lib = dll + 4 < H.URULT ? UnitImage::GETSTRINGVIEW(UPT, static_cast<LL>(dll + 4), 63) : "???";
        ADDTEXT(caption, {"Import ", lib, "."});
        ADDDECIMAL(caption, rec.CSEGJMP);
      } else {
        if (r.PMENTP == Model::NOENTRY) {
          ADDHEXW(caption, 0xFFFF);
        } else {
          ADDADDRESS(R, caption, r.PMENTP);
        }
        ADDTEXT(caption, " ");
        ADDHEXW(caption, r.PMSIZP);
      }
      ADDTEXT(caption, {"  ", TEXTOF(name)});
      PUTTXT(R, TEXTOF(caption));
      ++i;
    }
    PRINTPARTIALENTRY(R, H.UHCSG, 3, PROCHEADINGS);
  }
  R.F.TABSTOP = savedtab;
  NOTEEND(R);
}

}  // namespace Documenter
