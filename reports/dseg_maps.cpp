// The two DSeg map sections: the blocks of typed constants (with the object
// type whose VMT a block is) and the blocks of global variables.
#include "dictionary/dictionary_report.h"
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/report_common.h"
#include "reports/sections.h"
#include "unitimage/layout.h"

namespace Documenter {

using ListingWriter::NEWTXTLINE;
using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;

void CONSTHEADINGS() {
  SETCOL(8);
  PUTTXT("Entry   Turbo Segmt Relo   VMT ");
  SETCOL(8);
  PUTTXT("Offset  Work? Bytes Bytes Owner");
  SETCOL(8);
  PUTTXT("------  ----- ----- ----- -----");
}

void VARHEADINGS() {
  SETCOL(8);
  PUTTXT("Entry   Turbo Segmt Usage Usage");
  SETCOL(8);
  PUTTXT("Offset  Work? Bytes  ???   ??? ");
  SETCOL(8);
  PUTTXT("------  ----- ----- ----- -----");
}

void FORMATTYPEDCONMAP(UNITHEADPTR U) {
  NOTEBEGIN("Formatting CONST DSeg Map");
  int16_t count = UnitImage::COUNTDMAPSLOTS(U);
  if (count > 0) {
    UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
    PRINTTITLEBLKAT("CONST DSeg Map Begins Here", U, UnitImage::HF_UHDST, 7);
    int16_t savedtab = FRAME->TABSTOP;
    FRAME->TABSTOP = 42;
    FRAME->NEXTLL = H.UHDST;
    CONSTHEADINGS();
    for (int16_t i = 0; i < count; ++i) {
      UnitImage::DSEGMAPREC e = UnitImage::GETDSEGMAPREC(U, static_cast<LL>(H.UHDST + 8 * i));
      PAGEOVERFLOW(7, CONSTHEADINGS);
      PRINTCODEBYTES(U, 8, 8, H.UHDST);
      SETCOL(FRAME->TABSTOP);
      SHORTTEXT owner;
      ADDTEXT(owner, {"Owned By ", e.DSEGOWN != 0 ? NAMEOFOBJECT(U, e.DSEGOWN) : std::string_view("???")});
      PUTTXT(TEXTOF(owner));
      NEWTXTLINE();
    }
    PRINTPARTIALENTRY(U, H.UHDSV, 7, CONSTHEADINGS);
    FRAME->TABSTOP = savedtab;
  }
  NOTEEND();
}

void FORMATGLOBALVARMAP(UNITHEADPTR U) {
  NOTEBEGIN("Formatting Global VAR Map");
  int16_t savedtab = FRAME->TABSTOP;
  FRAME->TABSTOP = 42;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  if (H.UHDSV != H.UHDLL) {
    PRINTTITLEBLKAT("Global VAR DSeg Map Begins Here", U, UnitImage::HF_UHDSV, 5);
    VARHEADINGS();
    FRAME->NEXTLL = H.UHDSV;
    int32_t i = 0;
    // Whole entries only: nothing at or beyond the next list belongs to the map.
    bool slots = UnitImage::FORMATOF(U).ID == UnitImage::FMT_TPU6;
    while (static_cast<uint32_t>(FRAME->NEXTLL) + 8 <= H.UHDLL) {
      PAGEOVERFLOW(5, VARHEADINGS);
      PRINTCODEBYTES(U, 8, 8, H.UHDSV);
      SETCOL(FRAME->TABSTOP);
      // TPU6 keeps the interface's variables in the first block and the
      // implementation's in the second; the later formats have any number.
      if (slots) {
        PUTTXT(i == 0 ? "Owner: INTERFACE" : i == 1 ? "Owner: IMPLEMENTATION" : "Owner: ???");
      } else {
        SHORTTEXT block;
        ADDTEXT(block, "Global VARs Block ");
        ADDDECIMAL(block, i);
        PUTTXT(TEXTOF(block));
      }
      ++i;
      SETCOL(1);
    }
    PRINTPARTIALENTRY(U, H.UHDLL, 5, VARHEADINGS);
  }
  FRAME->TABSTOP = savedtab;
  NOTEEND();
}

}  // namespace Documenter
