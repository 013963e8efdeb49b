// The CSeg map section: every code segment's entry, with its source or
// object file, load address and the LLs of its first and last relocation
// entries.
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/report_common.h"
#include "reports/sections.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;

// Also handed to PAGEOVERFLOW and PRINTPARTIALENTRY as the routine that writes the headings, so it
// takes no arguments and sets its own columns.
void CSEGHEADINGS() {
  SETCOL(8);
  PUTTXT("Entry   Turbo Segmt Relo  Trace : Source File   Load 1'st n'th");
  SETCOL(8);
  PUTTXT("Offset  Work? Bytes Bytes Entry : For CODE Seg  ADDR Relo Relo");
  SETCOL(8);
  PUTTXT("------  ----- ----- ----- ----- : ------------  ---- ---- ----");
}

// The caller passes the map as CE with CELIM entries; a count of zero prints nothing. TABSTOP
// belongs to the shared FRAME, so it is saved here and put back at the end.
void FORMATCSEGMAP(UNITHEADPTR UPT, const UnitImage::PMAPREFREC*, int16_t, const UnitImage::CMAPREFREC* CE,
                   int16_t CELIM) {
  NOTEBEGIN("Formatting CSeg Map");
  int16_t savedtab = FRAME->TABSTOP;
  FRAME->TABSTOP = 42;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(UPT);
  // The relocation entries follow the code and the typed constants, each rounded up to 16 bytes:
  // with code at $400, $123 code bytes and $18 constant bytes, rbase is $400 + $130 + $20 = $550.
  uint32_t rbase = UnitImage::CODESTART(H) + UnitImage::ROUNDUP16(H.ULCOD) + UnitImage::ROUNDUP16(H.ULTCON);
  if (CELIM > 0) {
    PRINTTITLEBLKAT("CSeg Map Table Begins Here", UPT, UnitImage::HF_UHCSG, 7);
    FRAME->NEXTLL = H.UHCSG;
    CSEGHEADINGS();
    for (int16_t i = 0; i < CELIM; ++i) {
      const UnitImage::CMAPREFREC& c = CE[i];
      PAGEOVERFLOW(6, CSEGHEADINGS);
      PRINTCODEBYTES(UPT, 8, 8, H.UHCSG);
      SETCOL(FRAME->TABSTOP);
      PUTTXT(UnitImage::SRCNAMEVIEW(UPT, c.CMNDXF));
      SETCOL(static_cast<int16_t>(FRAME->TABSTOP + 14));
      SHORTTEXT tail;
      ADDADDRESS(tail, c.CMSEGL);
      ADDTEXT(tail, " ");
      // A first index above the last marks a segment without relocation entries, whose two columns
      // stay blank. Entries take 8 bytes, so index 2 lies at rbase + 16.
      if (c.CMNDXR <= c.CMCNTR) {
        ADDADDRESS(tail, rbase + 8u * static_cast<uint32_t>(c.CMNDXR));
        ADDTEXT(tail, " ");
        ADDADDRESS(tail, rbase + 8u * static_cast<uint32_t>(c.CMCNTR));
      }
      PUTTXT(TEXTOF(tail));
    }
    PRINTPARTIALENTRY(UPT, H.UHDST, 6, CSEGHEADINGS);
  }
  FRAME->TABSTOP = savedtab;
  NOTEEND();
}

}  // namespace Documenter
