// The typed-constant data: one block per CONST DSeg map entry, captioned by
// its offset, or by its object type when it is a VMT skeleton.
#include "dictionary/dictionary_report.h"
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/annotation.h"
#include "reports/sections.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using ListingWriter::NEWTXTLINE;
using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;

void FORMATDATAAREAS(UNITHEADPTR U) {
  NOTEBEGIN("Formatting CONST Data Segments");
  int16_t savedtab = FRAME->TABSTOP;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  if (H.ULTCON != 0) {
    PRINTTITLEBLK("CONST Data Segments Follow", 5);
    int16_t count = UnitImage::COUNTDMAPSLOTS(U);
    for (int16_t i = 0; i < count; ++i) {
      UnitImage::DSEGMAPREC e = UnitImage::GETDSEGMAPREC(U, static_cast<LL>(H.UHDST + 8 * i));
      NEWTXTLINE();
      SETCOL(7);
      if (e.DSEGOWN != 0) {
        SHORTTEXT caption;
        ADDTEXT(caption, {"VMT Skeleton for \"", NAMEOFOBJECT(U, e.DSEGOWN), "\""});
        PUTTXT(TEXTOF(caption));
      } else {
        SHORTTEXT caption;
        ADDTEXT(caption, "Data Area Begins at ");
        ADDADDRESS(caption, FRAME->NEXTLL);
        PUTTXT(TEXTOF(caption));
      }
      SETCOL(1);
      NEWTXTLINE();
      if (Annotation::CURRENT == nullptr) {
        PRINTBYTES(U, e.DSEGCNT, 16);
      } else {
        // Row by row, each with the targets of the pointers patched in it.
        for (uint32_t left = e.DSEGCNT; left > 0;) {
          uint32_t from = FRAME->NEXTLL, n = left < 16 ? left : 16;
          PRINTBYTES(U, n, 16);
          left -= n;
          std::string note = Annotation::TARGETSIN(*Annotation::CURRENT, from, from + n);
          if (!note.empty()) {
            SHORTTEXT t;
            ADDTEXT(t, {"; ", note});
            PUTTXT(TEXTOF(t));
          }
        }
      }
      SETCOL(1);
    }
    NEWTXTLINE();
    PUTTXT("----  END OF ALL DATA SEGMENTS");
    NEWTXTLINE();
    NEWTXTLINE();
  }
  FRAME->TABSTOP = savedtab;
  BOUNDARYALIGN(U);
  NOTEEND();
}

void FORMATTRAILINGBYTES(UNITHEADPTR U) {
  if (FRAME->NEXTLL < U->SIZ) PRINTUNKNOWNS(U, U->SIZ);
}

}  // namespace Documenter
