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

void PROCHEADINGS() {
  for (int i = 0; i < 3; ++i) {
    SETCOL(8);
    PUTTXT((FRAME->PROCHEADINGLINES ? FRAME->PROCHEADINGLINES : SHORTHEADINGS)[i]);
  }
}

namespace {

// Element k is the position in the sorted table of the record of PROC map
// slot k.
std::vector<uint16_t> UNRAVELPMAPSORT(const UnitImage::XREFTABLES& X) {
  std::vector<uint16_t> vector;
  if (X.PMAPP.empty()) return vector;
  vector.assign(static_cast<std::size_t>(X.NMAPP), 0);
  for (int16_t i = 0; i < X.NMAPP; ++i) vector[X.PMAPP[i].PMNDXP] = static_cast<uint16_t>(i);
  return vector;
}

}  // namespace

void FORMATPROCMAP(UNITHEADPTR UPT, UnitImage::PTR, int16_t, const UnitImage::XREFTABLES& X) {
  NOTEBEGIN("Formatting PROC Map");
  int16_t savedtab = FRAME->TABSTOP;
  const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(UPT);
  uint16_t rs = f.PROCRECSIZE;
  bool wide = rs > UnitImage::PROCMAPRECSIZE;
  FRAME->PROCHEADINGLINES = wide ? WIDEHEADINGS : SHORTHEADINGS;
  // The caption follows the record's bytes.
  FRAME->TABSTOP = wide ? 42 : 30;
  SETCOL(1);
  std::vector<uint16_t> vector = UNRAVELPMAPSORT(X);
  if (UnitImage::COUNTPMAPSLOTS(UPT) > 0) {
    UnitImage::UNITHEADER H = UnitImage::GETHEADER(UPT);
    PRINTTITLEBLKAT("PROC Map Table Begins Here", UPT, UnitImage::HF_UHPRC, 7);
    FRAME->NEXTLL = H.UHPRC;
    PROCHEADINGS();
    int32_t i = 0;
    while (FRAME->NEXTLL < H.UHCSG && i < X.NMAPP && static_cast<uint32_t>(FRAME->NEXTLL) + rs <= H.UHCSG) {
      PAGEOVERFLOW(3, PROCHEADINGS);
      UnitImage::PROCMAPREC rec = UnitImage::GETPROCMAPREC(UPT, static_cast<LL>(FRAME->NEXTLL));
      PRINTCODEBYTES(UPT, rs, rs, H.UHPRC);
      SETCOL(FRAME->TABSTOP);
      const UnitImage::PMAPREFREC& r = X.PMAPP[vector[i]];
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
        if (r.PMENTP == UnitImage::NOENTRY) {
          ADDHEXW(caption, 0xFFFF);
        } else {
          ADDADDRESS(caption, r.PMENTP);
        }
        ADDTEXT(caption, " ");
        ADDHEXW(caption, r.PMSIZP);
      }
      ADDTEXT(caption, {"  ", TEXTOF(name)});
      PUTTXT(TEXTOF(caption));
      ++i;
    }
    PRINTPARTIALENTRY(UPT, H.UHCSG, 3, PROCHEADINGS);
  }
  FRAME->TABSTOP = savedtab;
  NOTEEND();
}

}  // namespace Documenter
