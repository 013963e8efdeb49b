// The unit header section: the header field by field as the unit's format
// lays it out, then the bytes up to the interface hash table as data of
// unknown purpose.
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

// The flag word's caption: the format's caption, then the names of the set
// bits it knows and a question mark for any other set bit.
std::string FLAGSCAPTION(const UnitImage::UNITFORMAT& F, const char* CAPTION, uint16_t FLAGS) {
  std::string s = CAPTION;
  uint16_t known = 0;
  for (uint16_t i = 0; i < F.FLAGBITCOUNT; ++i) {
    known = static_cast<uint16_t>(known | F.FLAGBITS[i].MASK);
    if (FLAGS & F.FLAGBITS[i].MASK) s += std::string(" ") + F.FLAGBITS[i].NAME;
  }
  if (FLAGS & ~known) s += " ???";
  return s;
}

}  // namespace

void FORMATHEADER(UNITHEADPTR U) {
  NOTEBEGIN("Formatting Unit Header");
  // Signature: the bytes, then the four characters one by one.
  PRINTADDRESS(FRAME->NEXTLL);
  for (uint16_t i = 0; i < 4; ++i) PUTTXT(HEXB(GETBYTE(U, UnitImage::H_FILHD + i)) + " ");
  SETCOL(FRAME->TABSTOP);
  PUTTXT("='");
  for (uint16_t i = 0; i < 4; ++i) {
    char c = static_cast<char>(GETBYTE(U, UnitImage::H_FILHD + i));
    PUTTXT(std::string_view(&c, 1));
  }
  PUTTXT("'");
  const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(U);
  if (f.ID != UnitImage::FMT_TPU6) PUTTXT(std::string(" ") + f.COMPILER);
  NEWTXTLINE();
  FRAME->NEXTLL = static_cast<LL>(FRAME->NEXTLL + 4);
  // Filler.
  PRINTADDRESS(FRAME->NEXTLL);
  for (uint16_t i = 0; i < 4; ++i) PUTTXT(HEXB(GETBYTE(U, UnitImage::H_FILLR + i)) + " ");
  NEWTXTLINE();
  FRAME->NEXTLL = static_cast<LL>(FRAME->NEXTLL + 4);
  for (uint16_t i = 0; i < f.LINECOUNT; ++i) {
    const UnitImage::HEADERLINE& l = f.LINES[i];
    switch (l.HOW) {
      case UnitImage::SHOWLL: PRINTLL(U, l.CAPTION); break;
      case UnitImage::SHOWWD: PRINTWD(U, l.CAPTION); break;
      case UnitImage::SHOWFLAGS:
        PRINTWD(U, FLAGSCAPTION(f, l.CAPTION, UnitImage::GETWORD(U, FRAME->NEXTLL)));
        break;
      case UnitImage::SHOWPAD:
        PRINTBYTES(U, f.VTPADSIZE, 8);
        SETCOL(FRAME->TABSTOP);
        PUTTXT(l.CAPTION);
        break;
    }
  }
  NEWTXTLINE();
  LL ughsh = UnitImage::HEADERWORD(U, UnitImage::HF_UGHSH);
  if (FRAME->NEXTLL < ughsh) PRINTUNKNOWNS(U, ughsh);
  NOTEEND();
}

}  // namespace Documenter
