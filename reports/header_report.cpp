// The unit header section: the 64-byte header field by field, then the
// bytes up to the interface hash table as data of unknown purpose.
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/sections.h"
#include "unitimage/hex.h"

namespace Documenter {

using ListingWriter::NEWTXTLINE;
using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;
using UnitImage::GETBYTE;
using UnitImage::HEXB;

namespace {

enum FIELDPRINTER { BYLL, BYWD };

struct HEADERFIELD {
  FIELDPRINTER HOW;
  const char* CAPTION;
};

// The word fields from UDIRE (LL 0008) to UOVRLY (LL 0028), in header order.
constexpr HEADERFIELD HEADERFIELDS[17] = {
    {BYLL, "Dict Entry-This Unit"},
    {BYLL, "Interface Hash Table"},
    {BYLL, "PROC Map"},
    {BYLL, "CSeg Map"},
    {BYLL, "DSeg Map-Typed CONSTs"},
    {BYLL, "DSeg Map-Global VARs"},
    {BYLL, "List of Donor Units"},
    {BYLL, "List of Source Files"},
    {BYLL, "Debug TRACE Step Controls"},
    {BYLL, "end NON-CODE part of Unit"},
    {BYWD, "Size of Code in CSeg's"},
    {BYWD, "Size of CONST Data in DSeg's"},
    {BYWD, "Size of Relocation List"},
    {BYWD, "unknown function (VIRTUAL Methods?)"},
    {BYWD, "Size of Global VARs in DSeg's"},
    {BYLL, "DEBUG Hash Table"},
    {BYWD, "Flags Overlay if non-zero ?"},
};

}  // namespace

void FORMATHEADER(UNITHEADPTR U) {
  NOTEBEGIN("Formatting Unit Header");
  // Signature: the bytes, then the four characters one by one.
  PRINTADDRESS(NEXTLL);
  for (uint16_t i = 0; i < 4; ++i) PUTTXT(HEXB(GETBYTE(U, UnitImage::H_FILHD + i)) + " ");
  SETCOL(TABSTOP);
  PUTTXT("='");
  for (uint16_t i = 0; i < 4; ++i) {
    char c = static_cast<char>(GETBYTE(U, UnitImage::H_FILHD + i));
    PUTTXT(std::string_view(&c, 1));
  }
  PUTTXT("'");
  NEWTXTLINE();
  NEXTLL = static_cast<LL>(NEXTLL + 4);
  // Filler.
  PRINTADDRESS(NEXTLL);
  for (uint16_t i = 0; i < 4; ++i) PUTTXT(HEXB(GETBYTE(U, UnitImage::H_FILLR + i)) + " ");
  NEWTXTLINE();
  NEXTLL = static_cast<LL>(NEXTLL + 4);
  for (const HEADERFIELD& f : HEADERFIELDS) {
    if (f.HOW == BYLL) {
      PRINTLL(U, f.CAPTION);
    } else {
      PRINTWD(U, f.CAPTION);
    }
  }
  NEWTXTLINE();
  LL ughsh = UnitImage::GETWORD(U, UnitImage::H_UGHSH);
  if (NEXTLL < ughsh) PRINTUNKNOWNS(U, ughsh);
  NOTEEND();
}

}  // namespace Documenter
