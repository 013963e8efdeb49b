// The typed-constant data: one block per CONST DSeg map entry, captioned by
// its offset, or by its object type when it is a VMT skeleton.
#include "views/listing/dictionary_report.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "views/listing/annotation.h"
#include "views/listing/sections.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;


// Dumps the typed constants block by block, taking each length from the CONST DSeg map and the
// bytes from wherever NEXTLL stands. Nothing here seeks to the data, so the sections printed
// before must have left NEXTLL at its start. FORMATTRAILINGBYTES prints from NEXTLL to the unit's
// end and so belongs after everything else.
void FORMATDATAAREAS(REPORT& R) {
  UNITHEADPTR U = R.U;
  NOTEBEGIN(R, "Formatting CONST Data Segments");
  int16_t savedtab = R.F.TABSTOP;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  if (H.ULTCON != 0) {
    PRINTTITLEBLK(R, "CONST Data Segments Follow", 5);
    int16_t count = UnitImage::COUNTDMAPSLOTS(U);
    for (int16_t i = 0; i < count; ++i) {
      UnitImage::DSEGMAPREC e = UnitImage::GETDSEGMAPREC(U, static_cast<LL>(H.UHDST + 8 * i));
      NEWTXTLINE(R);
      SETCOL(R, 7);
      if (e.DSEGOWN != 0) {
        SHORTTEXT caption;
        ADDTEXT(caption, {"VMT Skeleton for \"", NAMEOFOBJECT(U, e.DSEGOWN), "\""});
        PUTTXT(R, TEXTOF(caption));
      } else {
        SHORTTEXT caption;
        ADDTEXT(caption, "Data Area Begins at ");
        ADDADDRESS(R, caption, R.F.NEXTLL);
        PUTTXT(R, TEXTOF(caption));
      }
      SETCOL(R, 1);
      NEWTXTLINE(R);
      if (R.NOTES == nullptr) {
        PRINTBYTES(R, e.DSEGCNT, 16);
      } else {
        // Row by row, each with the targets of the pointers patched in it.
        Annotation::NOTECURSOR place;
        std::string note;
        // A DSEGCNT of 40 gives rows of 16, 16 and 8 bytes; 0 gives none.
        for (uint32_t left = e.DSEGCNT; left > 0;) {
          // Taken before PRINTBYTES moves NEXTLL on, since the look-up below needs the row's own
          // first byte.
          uint32_t from = R.F.NEXTLL, n = left < 16 ? left : 16;
          PRINTBYTES(R, n, 16);
          left -= n;
          // ADDTARGETSIN appends, so the text is reset for each row; a length still at 2 means no
          // patch starts in it.
          note.assign("; ");
          Annotation::ADDTARGETSIN(*R.NOTES, from, from + n, place, note);
          if (note.size() > 2) ListingWriter::PUTWORDS(R.W, std::string_view(note).substr(0, 255));
        }
      }
      SETCOL(R, 1);
    }
    NEWTXTLINE(R);
    PUTTXT(R, "----  END OF ALL DATA SEGMENTS");
    NEWTXTLINE(R);
    NEWTXTLINE(R);
  }
  R.F.TABSTOP = savedtab;
  BOUNDARYALIGN(R);
  NOTEEND(R);
}

void FORMATTRAILINGBYTES(REPORT& R) {
  UNITHEADPTR U = R.U;
  // Prints nothing when the sections have already reached SIZ.
  if (R.F.NEXTLL < U->SIZ) PRINTUNKNOWNS(R, U->SIZ);
}

}  // namespace Documenter
