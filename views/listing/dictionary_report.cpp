// The dictionary section: one block per surveyed location in file order,
// hash tables and inline code among them, and the bytes between them.
#include "views/listing/dictionary_report.h"

#include "model/survey.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "unitimage/hex.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;

using UnitImage::GETBYTE;
using UnitImage::GETWORD;


namespace {

// Prints the run of empty slots from BOT (at most up to TOP), four slots to
// a line; returns the index of the first slot after the run.
uint32_t PRINTEMPTYHASH(REPORT& R, LL H, uint32_t BOT, uint32_t TOP) {
  UNITHEADPTR U = R.U;
  uint32_t end = BOT;
  while (end <= TOP && GETWORD(U, H + UnitImage::HASHSLOTOFFSET + 2 * end) == 0) ++end;
  for (uint32_t i = BOT; i < end; ++i) {
    if ((i - BOT) % 4 == 0) PRINTADDRESS(R, R.F.NEXTLL);
    PRINTBYTELIST(R, 2, 1);
  }
  return end;
}

}  // namespace

void PRINTHASHENTRY(REPORT& R) {
  UNITHEADPTR U = R.U;
  LL h = R.D.WORK.LOCLL;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  SHORTTEXT title;
  ADDTEXT(title, "Hash Table ");
  std::size_t from = title.LEN;
  if (h == H.UGHSH) {
    ADDTEXT(title, "- INTERFACE Dictionary");
  } else if (h == H.UHASH2) {
    ADDTEXT(title, "- Turbo DEBUG Dictionary");
  } else if (R.D.WORK.LOCOWN != 0) {
    ADDTEXT(title, "Owned By: \"");
    ADDNAMEOFMETHOD(title, U, R.D.WORK.LOCOWN);
    ADDTEXT(title, "\"");
  }
  CUTTEXT(title, from, 44);
  PRINTTITLEBLK(R, TEXTOF(title), 3);
  uint32_t n = GETWORD(U, h) / 2u;
  PRINTWD(R, "Bytes in Hash Table - 2");
  NEWTXTLINE(R);
  PUTTXT(R, "----");
  uint32_t i = 0;
  while (i <= n) {
    LL slot = GETWORD(U, h + UnitImage::HASHSLOTOFFSET + 2 * i);
    if (slot != 0) {
      PRINTLL(R, DSYMBVIEW(U, slot));
      ++i;
    } else {
      i = PRINTEMPTYHASH(R, h, i, n);
    }
  }
  NEWTXTLINE(R);
}

namespace {

// The name of the unit whose identity (the LL of its entry's stub) is ID.
std::string_view UNITNAMEOFID(UNITHEADPTR U, uint16_t ID) {
  UnitImage::PTR e = UnitImage::ADDRLGUNIT(U, LG{0, ID});
  return e == UnitImage::NIL ? std::string_view("???") : DSYMBVIEW(U, static_cast<LL>(e), 63);
}

// The tagged items of C bytes of inline code, one to a line: 00h a code
// byte, 01h a code word, 02h/03h the address of a variable/typed constant
// (offset, DSeg map entry, unit). A tag of no known item, or an item that
// runs past the code, leaves the rest as unknown bytes.
void PRINTINLINEITEMS(REPORT& R, uint16_t C) {
  UNITHEADPTR U = R.U;
  uint32_t ends = R.F.NEXTLL + C;
  while (R.F.NEXTLL < ends) {
    uint8_t tag = GETBYTE(U, R.F.NEXTLL);
    uint32_t size = tag == 0 ? 2 : tag == 1 ? 3 : (tag == 2 || tag == 3) ? 7 : 0;
    if (size == 0 || R.F.NEXTLL + size > ends) {
      PRINTUNKNOWNS(R, ends);
      return;
    }
    SHORTTEXT caption;
    if (tag <= 1) {
      ADDTEXT(caption, tag == 0 ? "Code Byte" : "Code Word");
    } else {
      uint16_t ofs = GETWORD(U, R.F.NEXTLL + 1);
      uint16_t rec = GETWORD(U, R.F.NEXTLL + 3);
      uint16_t unit = GETWORD(U, R.F.NEXTLL + 5);
      ADDTEXT(caption, {tag == 2 ? "Address of VAR" : "Address of Typed CONST", " at DSeg Map "});
      ADDHEXW(caption, rec);
      ADDTEXT(caption, "+");
      ADDHEXW(caption, ofs);
      ADDTEXT(caption, {" in \"", UNITNAMEOFID(U, unit), "\""});
    }
    PRINTBYTES(R, size, 8);
    SETCOL(R, R.F.TABSTOP);
    PUTTXT(R, TEXTOF(caption));
  }
  SETCOL(R, 1);
}

}  // namespace

void PRINTINLINEENTRY(REPORT& R) {
  UNITHEADPTR U = R.U;
  uint16_t c = GETPROCSTUB(U, STUBOF(U, R.D.WORK.LOCOWN)).BCOD;
  bool items = UnitImage::FORMATOF(U).INLINEITEMS;
  SHORTTEXT title;
  ADDTEXT(title, "INLINE Code Bytes FOR: \"");
  ADDNAMEOFMETHOD(title, U, R.D.WORK.LOCOWN);
  ADDTEXT(title, "\"");
  PRINTTITLEBLK(R, TEXTOF(title), static_cast<int16_t>(items ? 3 : (c + 15u) / 16u));
  if (items) {
    PRINTINLINEITEMS(R, c);
    return;
  }
  PRINTBYTES(R, c, 16);
  SETCOL(R, 1);
}

namespace {

// A gap after the first hash table: the type descriptors that no link
// reaches but that fit there (GAPDESCRIPTORS), printed as such; whatever is
// left (or the whole gap) is shown as unknown bytes.
void PRINTGAP(REPORT& R, LL UPTO) {
  UNITHEADPTR U = R.U;
  for (LL at : GAPDESCRIPTORS(U, R.F.NEXTLL, UPTO)) {
    if (R.F.NEXTLL != at) break;
    DICTCURSOR saved = R.D;
    R.D = DICTCURSOR{SURVEYREC{at, 0, 'T'}, UPTO};
    PRINTTYPEENTRY(R);
    R.D = saved;
  }
  if (R.F.NEXTLL < UPTO) PRINTUNKNOWNS(R, UPTO);
}

}  // namespace

void FORMATDICTIONARY(REPORT& R) {
  UNITHEADPTR U = R.U;
  NOTEBEGIN(R, "Formatting Dictionary");
  bool DONEHASH = false;
  LL uhprc = UnitImage::HEADERWORD(U, UnitImage::HF_UHPRC);
  for (std::size_t k = 0; k < R.M->STRUCTURES.SURVEY.size(); ++k) {
    R.D.WORK = R.M->STRUCTURES.SURVEY[k];
    R.D.LASTLL = k + 1 < R.M->STRUCTURES.SURVEY.size() ? R.M->STRUCTURES.SURVEY[k + 1].LOCLL : uhprc;
    if (R.F.NEXTLL < R.D.WORK.LOCLL) {
      if (!DONEHASH) {
        PRINTUNKNOWNS(R, R.D.WORK.LOCLL);
      } else {
        PRINTGAP(R, R.D.WORK.LOCLL);
      }
    }
    switch (R.D.WORK.LOCTYP) {
      case 'D': PRINTDICTENTRY(R); break;
      case 'T': PRINTTYPEENTRY(R); break;
      case 'H':
        PRINTHASHENTRY(R);
        DONEHASH = true;
        break;
      case 'I': PRINTINLINEENTRY(R); break;
      case 'Z':
        // The word TPU9 puts between an enumeration's set and its constants.
        PRINTWD(R, UnitImage::FORMATOF(R.U).ZEROWORD);
        NEWTXTLINE(R);
        break;
      default: break;
    }
  }
  if (R.F.NEXTLL < uhprc) PRINTUNKNOWNS(R, uhprc);
  NOTEEND(R);
}

}  // namespace Documenter
