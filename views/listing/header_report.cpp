// The unit header section: the header field by field as the unit's format
// lays it out, then the bytes up to the interface hash table as data of
// unknown purpose.
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "views/listing/sections.h"
#include "unitimage/hex.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;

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

void FORMATHEADER(REPORT& R) {
  UNITHEADPTR U = R.U;
  NOTEBEGIN(R, "Formatting Unit Header");
  // Signature: the bytes, then the four characters one by one.
  PRINTADDRESS(R, R.F.NEXTLL);
  for (uint16_t i = 0; i < 4; ++i) PUTTXT(R, HEXB(GETBYTE(U, UnitImage::H_FILHD + i)) + " ");
  SETCOL(R, R.F.TABSTOP);
  PUTTXT(R, "='");
  for (uint16_t i = 0; i < 4; ++i) {
    char c = static_cast<char>(GETBYTE(U, UnitImage::H_FILHD + i));
    PUTTXT(R, std::string_view(&c, 1));
  }
  PUTTXT(R, "'");
  const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(U);
  if (f.ID != UnitImage::FMT_TPU6) PUTTXT(R, std::string(" ") + f.COMPILER);
  NEWTXTLINE(R);
  R.F.NEXTLL = static_cast<LL>(R.F.NEXTLL + 4);
  // Filler.
  PRINTADDRESS(R, R.F.NEXTLL);
  for (uint16_t i = 0; i < 4; ++i) PUTTXT(R, HEXB(GETBYTE(U, UnitImage::H_FILLR + i)) + " ");
  NEWTXTLINE(R);
  R.F.NEXTLL = static_cast<LL>(R.F.NEXTLL + 4);
  for (uint16_t i = 0; i < f.LINECOUNT; ++i) {
    const UnitImage::HEADERLINE& l = f.LINES[i];
    switch (l.HOW) {
      case UnitImage::SHOWLL: PRINTLL(R, l.CAPTION); break;
      case UnitImage::SHOWWD: PRINTWD(R, l.CAPTION); break;
      case UnitImage::SHOWFLAGS:
        PRINTWD(R, FLAGSCAPTION(f, l.CAPTION, UnitImage::GETWORD(U, R.F.NEXTLL)));
        break;
      case UnitImage::SHOWPAD:
        PRINTBYTES(R, f.VTPADSIZE, 8);
        SETCOL(R, R.F.TABSTOP);
        PUTTXT(R, l.CAPTION);
        break;
    }
  }
  NEWTXTLINE(R);
  LL ughsh = UnitImage::HEADERWORD(U, UnitImage::HF_UGHSH);
  if (R.F.NEXTLL < ughsh) PRINTUNKNOWNS(R, ughsh);
  NOTEEND(R);
}

}  // namespace Documenter
