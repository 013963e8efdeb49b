// The CSeg map section: every code segment's entry, with its source or
// object file, load address and the LLs of its first and last relocation
// entries.
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "views/listing/report_common.h"
#include "views/listing/sections.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;


// Prints the CSeg map's column headings, at the start and through the callback given to
// PAGEOVERFLOW and PRINTPARTIALENTRY. FORMATCSEGMAP takes names, load addresses and relocation
// indices from the model's cross-reference, but the raw eight-byte entries from the image at
// NEXTLL. The two walks share no index, so the records must be in map order, one per entry.
void CSEGHEADINGS(REPORT& R) {
  const char* const* zero = UnitImage::FORMATOF(R.U).ZEROHEADING;
  SETCOL(R, 8);
  PUTTXT(R, std::string("Entry   ") + zero[0] + " Segmt Relo  Trace : Source File   Load 1'st n'th");
  SETCOL(R, 8);
  PUTTXT(R, std::string("Offset  ") + zero[1] + " Bytes Bytes Entry : For CODE Seg  ADDR Relo Relo");
  SETCOL(R, 8);
  PUTTXT(R, "------  ----- ----- ----- ----- : ------------  ---- ---- ----");
}

void FORMATCSEGMAP(REPORT& R) {
  UNITHEADPTR UPT = R.U;
  const CMAPREFREC* CE = R.M->STRUCTURES.XREF.PMAPC.data();
  const int16_t CELIM = R.M->STRUCTURES.XREF.NMAPC;
  NOTEBEGIN(R, "Formatting CSeg Map");
  int16_t savedtab = R.F.TABSTOP;
  R.F.TABSTOP = 42;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(UPT);
  // Relocation entries are addressed past the code and typed constants, each rounded up to 16:
  // CODESTART 400h, ULCOD 123h and ULTCON 20h give 400h + 130h + 20h = 550h.
  uint32_t rbase = UnitImage::CODESTART(H) + UnitImage::ROUNDUP16(H.ULCOD) + UnitImage::ROUNDUP16(H.ULTCON);
  if (CELIM > 0) {
    PRINTTITLEBLKAT(R, "CSeg Map Table Begins Here", UnitImage::HF_UHCSG, 7);
    R.F.NEXTLL = H.UHCSG;
    CSEGHEADINGS(R);
    for (int16_t i = 0; i < CELIM; ++i) {
      const Model::CMAPREFREC& c = CE[i];
      PAGEOVERFLOW(R, 6, CSEGHEADINGS);
      PRINTCODEBYTES(R, 8, 8, H.UHCSG);
      SETCOL(R, R.F.TABSTOP);
      PUTTXT(R, UnitImage::SRCNAMEVIEW(UPT, c.CMNDXF));
      SETCOL(R, static_cast<int16_t>(R.F.TABSTOP + 14));
      SHORTTEXT tail;
      ADDADDRESS(R, tail, c.CMSEGL);
      ADDTEXT(tail, " ");
      // Both indices are inclusive: 2 and 4 give rbase + 10h and rbase + 20h. A first index above
      // the last leaves both columns blank.
      if (c.CMNDXR <= c.CMCNTR) {
        ADDADDRESS(R, tail, rbase + 8u * static_cast<uint32_t>(c.CMNDXR));
        ADDTEXT(tail, " ");
        ADDADDRESS(R, tail, rbase + 8u * static_cast<uint32_t>(c.CMCNTR));
      }
      PUTTXT(R, TEXTOF(tail));
    }
    PRINTPARTIALENTRY(R, H.UHDST, 6, CSEGHEADINGS);
  }
  R.F.TABSTOP = savedtab;
  NOTEEND(R);
}

}  // namespace Documenter
