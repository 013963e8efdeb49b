// The two DSeg map sections: the blocks of typed constants (with the object
// type whose VMT a block is) and the blocks of global variables.
#include "views/listing/dictionary_report.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "views/listing/report_common.h"
#include "views/listing/sections.h"
#include "unitimage/layout.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;


void CONSTHEADINGS(REPORT& R) {
  const char* const* zero = UnitImage::FORMATOF(R.U).ZEROHEADING;
  SETCOL(R, 8);
  PUTTXT(R, std::string("Entry   ") + zero[0] + " Segmt Relo   VMT ");
  SETCOL(R, 8);
  PUTTXT(R, std::string("Offset  ") + zero[1] + " Bytes Bytes Owner");
  SETCOL(R, 8);
  PUTTXT(R, "------  ----- ----- ----- -----");
}

void VARHEADINGS(REPORT& R) {
  const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(R.U);
  SETCOL(R, 8);
  PUTTXT(R, std::string("Entry   ") + f.ZEROHEADING[0] + " Segmt " + f.VARTAILHEADING[0]);
  SETCOL(R, 8);
  PUTTXT(R, std::string("Offset  ") + f.ZEROHEADING[1] + " Bytes " + f.VARTAILHEADING[1]);
  SETCOL(R, 8);
  PUTTXT(R, "------  ----- ----- ----- -----");
}

void FORMATTYPEDCONMAP(REPORT& R) {
  UNITHEADPTR U = R.U;
  NOTEBEGIN(R, "Formatting CONST DSeg Map");
  int16_t count = UnitImage::COUNTDMAPSLOTS(U);
  if (count > 0) {
    UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
    PRINTTITLEBLKAT(R, "CONST DSeg Map Begins Here", UnitImage::HF_UHDST, 7);
    int16_t savedtab = R.F.TABSTOP;
    R.F.TABSTOP = 42;
    R.F.NEXTLL = H.UHDST;
    CONSTHEADINGS(R);
    for (int16_t i = 0; i < count; ++i) {
      UnitImage::DSEGMAPREC e = UnitImage::GETDSEGMAPREC(U, static_cast<LL>(H.UHDST + 8 * i));
      PAGEOVERFLOW(R, 7, CONSTHEADINGS);
      PRINTCODEBYTES(R, 8, 8, H.UHDST);
      SETCOL(R, R.F.TABSTOP);
      SHORTTEXT owner;
      if (e.DSEGOWN != 0) {
        ADDTEXT(owner, {"Owned By ", NAMEOFOBJECT(U, e.DSEGOWN)});
      } else {
        ADDTEXT(owner, UnitImage::FORMATOF(U).UNOWNEDBLOCK);
      }
      PUTTXT(R, TEXTOF(owner));
      NEWTXTLINE(R);
    }
    PRINTPARTIALENTRY(R, H.UHDSV, 7, CONSTHEADINGS);
    R.F.TABSTOP = savedtab;
  }
  NOTEEND(R);
}

void FORMATGLOBALVARMAP(REPORT& R) {
  UNITHEADPTR U = R.U;
  NOTEBEGIN(R, "Formatting Global VAR Map");
  int16_t savedtab = R.F.TABSTOP;
  R.F.TABSTOP = 42;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  if (H.UHDSV != H.UHDLL) {
    PRINTTITLEBLKAT(R, "Global VAR DSeg Map Begins Here", UnitImage::HF_UHDSV, 5);
    VARHEADINGS(R);
    R.F.NEXTLL = H.UHDSV;
    int32_t i = 0;
    // Whole entries only: nothing at or beyond the next list belongs to the map.
    bool slots = UnitImage::FORMATOF(U).ID == UnitImage::FMT_TPU6;
    while (static_cast<uint32_t>(R.F.NEXTLL) + 8 <= H.UHDLL) {
      PAGEOVERFLOW(R, 5, VARHEADINGS);
      PRINTCODEBYTES(R, 8, 8, H.UHDSV);
      SETCOL(R, R.F.TABSTOP);
      // TPU6 keeps the interface's variables in the first block and the
      // implementation's in the second; the later formats have any number.
      if (slots) {
        PUTTXT(R, i == 0 ? "Owner: INTERFACE" : i == 1 ? "Owner: IMPLEMENTATION" : "Owner: ???");
      } else {
        SHORTTEXT block;
        ADDTEXT(block, "Global VARs Block ");
        ADDDECIMAL(block, i);
        PUTTXT(R, TEXTOF(block));
      }
      ++i;
      SETCOL(R, 1);
    }
    PRINTPARTIALENTRY(R, H.UHDLL, 5, VARHEADINGS);
  }
  R.F.TABSTOP = savedtab;
  NOTEEND(R);
}

}  // namespace Documenter
