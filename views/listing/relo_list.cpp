// The relocation lists: the entries of each code segment and of each block
// of typed constants, grouped under their map entry, each classified by the
// map it refers to, the size of the patch and the unit it refers to.
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "views/listing/annotation.h"
#include "views/listing/report_common.h"
#include "views/listing/sections.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"
#include "model/xref_maps.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;


void RELOHEADINGS(REPORT& R) {
  SETCOL(R, 7);
  PUTTXT(R, "Un Fl  Map  E-Adr Patch : Ptch Type Refers");
  SETCOL(R, 7);
  PUTTXT(R, "it ag Ofset Ofset Ofset : Size  Map To Unit");
  SETCOL(R, 7);
  PUTTXT(R, "-- -- ----- ----- ----- : ---- ---- --------");
}

namespace {

struct RELOCAPTIONS {
  const char* SIZE;
  const char* MAP;
  std::string_view UNIT;
};

RELOCAPTIONS RELOIDENTIFY(UNITHEADPTR U, const UnitImage::RELOLISTENTRY& E) {
  static constexpr const char* MAPS[4] = {"PROC", "CSeg", "DATA", "CONS"};
  static constexpr const char* SIZES[4] = {"WORD", "WD+E", "SEG ", "FPTR"};
  RELOCAPTIONS c{SIZES[(E.RLOFLG >> 4) & 3], MAPS[E.RLOFLG >> 6], DONORNAMEAT(U, RELODONOR(U, E))};
  if (!RELOFLAGSKNOWN(U, E)) {
    c.MAP = "??? ";
    c.SIZE = "????";
  }
  return c;
}

// Entries lie back to back from the start of the area, so the entry to
// print next is always the one at the cursor. Prints the entry at NEXTLL;
// false (nothing printed) when it does not lie
// whole inside the file, which ends the lists.
bool PRINTRELOENTRY(REPORT& R, Annotation::NOTECURSOR& PLACE) {
  UNITHEADPTR U = R.U;
  if (static_cast<uint32_t>(R.F.NEXTLL) + UnitImage::RELOENTRYSIZE > U->SIZ) return false;
  PAGEOVERFLOW(R, 2, RELOHEADINGS);
  uint32_t at = R.F.NEXTLL;
  RELOCAPTIONS c = RELOIDENTIFY(U, UnitImage::GETRELOLISTENTRY(U, at));
  PRINTBYTES(R, UnitImage::RELOENTRYSIZE, 8);
  SETCOL(R, R.F.TABSTOP);
  PUTTXT(R, c.SIZE);
  SETCOL(R, 38);
  PUTTXT(R, c.MAP);
  SETCOL(R, 43);
  PUTTXT(R, c.UNIT);
  if (R.NOTES != nullptr) {
    std::string_view note = Annotation::NOTEOFENTRY(*R.NOTES, at, PLACE);
    if (!note.empty()) {
      SETCOL(R, 52);
      SHORTTEXT t;
      ADDTEXT(t, {"; ", note});
      ListingWriter::PUTWORDS(R.W, TEXTOF(t));
    }
  }
  return true;
}

void GROUPCAPTION(REPORT& R, std::string_view TEXT) {
  SETCOL(R, 1);
  if (R.W.LINESREMAINING < 9) {
    NEWTXTPAGE(R);
  } else {
    NEWTXTLINE(R);
  }
  SETCOL(R, 7);
  PUTTXT(R, TEXT);
  SETCOL(R, 1);
  NEWTXTLINE(R);
  RELOHEADINGS(R);
}

}  // namespace

void FORMATRELOLIST(REPORT& R) {
  const XREFTABLES& X = R.M->STRUCTURES.XREF;
  UNITHEADPTR U = R.U;
  NOTEBEGIN(R, "Formatting Relo Lists");
  int16_t savedtab = R.F.TABSTOP;
  R.F.TABSTOP = 33;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  // TPU6 units with typed-constant relocations always have code ones too.
  bool later = UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6;
  if (H.ULPTCH != 0 || (later && H.UNKNX != 0)) {
    PRINTTITLEBLK(R, "Relocation Data Table Follows", 7);
    SETCOL(R, 1);
    bool inside = true;
    Annotation::NOTECURSOR place;  // the entries' notes, looked up in list order
    if (H.UHCSG < H.UHDST) {
      int32_t n = (H.UHDST - H.UHCSG) / 8;
      for (int32_t i = 0; i < n && i < X.NMAPC && inside; ++i) {
        UnitImage::CSEGMAPREC m = UnitImage::GETCSEGMAPREC(U, static_cast<LL>(H.UHCSG + 8 * i));
        if (m.CSEGREL == 0) continue;
        const Model::CMAPREFREC& r = X.PMAPC[i];
        SHORTTEXT caption;
        ADDTEXT(caption, "Relocation Data For CSeg Map Entry at ");
        ADDHEXW(caption, static_cast<uint16_t>(H.UHCSG + 8 * i));
        ADDTEXT(caption, " (Segment Load Addr = ");
        ADDADDRESS(R, caption, r.CMSEGL);
        ADDTEXT(caption, ")");
        GROUPCAPTION(R, TEXTOF(caption));
        for (int32_t k = r.CMNDXR; k <= r.CMCNTR && inside; ++k) {
          inside = PRINTRELOENTRY(R, place);
        }
      }
    }
    if (H.UHDST < H.UHDSV && inside) {
      NEWTXTLINE(R);
      NEWTXTLINE(R);
      // The fill bytes between the two parts take one entry's place.
      BOUNDARYALIGN(R);
      uint32_t ends = UnitImage::CODESTART(H);
      if (X.NMAPC > 0) {
        const Model::CMAPREFREC& last = X.PMAPC[X.NMAPC - 1];
        ends = UnitImage::ROUNDUP16(last.CMSEGL + last.CMSEGS);
      }
      int32_t n = (H.UHDSV - H.UHDST) / 8;
      for (int32_t i = 0; i < n && inside; ++i) {
        UnitImage::DSEGMAPREC e = UnitImage::GETDSEGMAPREC(U, static_cast<LL>(H.UHDST + 8 * i));
        if (e.DSEGREL != 0) {
          SHORTTEXT caption;
          ADDTEXT(caption, "Relocation Data For CONST DSeg Map Entry at ");
          ADDHEXW(caption, static_cast<uint16_t>(H.UHDST + 8 * i));
          ADDTEXT(caption, " (Segment Load Addr = ");
          ADDADDRESS(R, caption, ends);
          ADDTEXT(caption, ")");
          GROUPCAPTION(R, TEXTOF(caption));
          for (uint16_t k = 0; k < e.DSEGREL / 8 && inside; ++k) {
            inside = PRINTRELOENTRY(R, place);
          }
        }
        ends += e.DSEGCNT;
      }
    }
    NEWTXTLINE(R);
    NEWTXTLINE(R);
    PUTTXT(R, "----  END OF ALL RELOCATION TABLES");
    NEWTXTLINE(R);
    NEWTXTLINE(R);
  }
  R.F.TABSTOP = savedtab;
  BOUNDARYALIGN(R);
  NOTEEND(R);
}

}  // namespace Documenter
