// The relocation lists: the entries of each code segment and of each block
// of typed constants, grouped under their map entry, each classified by the
// map it refers to, the size of the patch and the unit it refers to.
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/annotation.h"
#include "reports/report_common.h"
#include "reports/sections.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"
#include "unitimage/xref_maps.h"

namespace Documenter {

using ListingWriter::NEWTXTLINE;
using ListingWriter::NEWTXTPAGE;
using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;

void RELOHEADINGS() {
  SETCOL(7);
  PUTTXT("Un Fl  Map  E-Adr Patch : Ptch Type Refers");
  SETCOL(7);
  PUTTXT("it ag Ofset Ofset Ofset : Size  Map To Unit");
  SETCOL(7);
  PUTTXT("-- -- ----- ----- ----- : ---- ---- --------");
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
bool PRINTRELOENTRY(UNITHEADPTR U) {
  if (static_cast<uint32_t>(FRAME->NEXTLL) + UnitImage::RELOENTRYSIZE > U->SIZ) return false;
  PAGEOVERFLOW(2, RELOHEADINGS);
  uint32_t at = FRAME->NEXTLL;
  RELOCAPTIONS c = RELOIDENTIFY(U, UnitImage::GETRELOLISTENTRY(U, at));
  PRINTBYTES(U, UnitImage::RELOENTRYSIZE, 8);
  SETCOL(FRAME->TABSTOP);
  PUTTXT(c.SIZE);
  SETCOL(38);
  PUTTXT(c.MAP);
  SETCOL(43);
  PUTTXT(c.UNIT);
  if (Annotation::CURRENT != nullptr) {
    std::string note = Annotation::NOTEOFENTRY(*Annotation::CURRENT, at);
    if (!note.empty()) {
      SETCOL(52);
      SHORTTEXT t;
      ADDTEXT(t, {"; ", note});
      PUTTXT(TEXTOF(t));
    }
  }
  return true;
}

void GROUPCAPTION(std::string_view TEXT) {
  SETCOL(1);
  if (ListingWriter::CURRENT().LINESREMAINING < 9) {
    NEWTXTPAGE();
  } else {
    NEWTXTLINE();
  }
  SETCOL(7);
  PUTTXT(TEXT);
  SETCOL(1);
  NEWTXTLINE();
  RELOHEADINGS();
}

}  // namespace

void FORMATRELOLIST(UNITHEADPTR U, const UnitImage::XREFTABLES& X) {
  NOTEBEGIN("Formatting Relo Lists");
  int16_t savedtab = FRAME->TABSTOP;
  FRAME->TABSTOP = 33;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  // TPU6 units with typed-constant relocations always have code ones too.
  bool later = UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6;
  if (H.ULPTCH != 0 || (later && H.UNKNX != 0)) {
    PRINTTITLEBLK("Relocation Data Table Follows", 7);
    SETCOL(1);
    bool inside = true;
    if (H.UHCSG < H.UHDST) {
      int32_t n = (H.UHDST - H.UHCSG) / 8;
      for (int32_t i = 0; i < n && i < X.NMAPC && inside; ++i) {
        UnitImage::CSEGMAPREC m = UnitImage::GETCSEGMAPREC(U, static_cast<LL>(H.UHCSG + 8 * i));
        if (m.CSEGREL == 0) continue;
        const UnitImage::CMAPREFREC& r = X.PMAPC[i];
        SHORTTEXT caption;
        ADDTEXT(caption, "Relocation Data For CSeg Map Entry at ");
        ADDHEXW(caption, static_cast<uint16_t>(H.UHCSG + 8 * i));
        ADDTEXT(caption, " (Segment Load Addr = ");
        ADDADDRESS(caption, r.CMSEGL);
        ADDTEXT(caption, ")");
        GROUPCAPTION(TEXTOF(caption));
        for (int32_t k = r.CMNDXR; k <= r.CMCNTR && inside; ++k) {
          inside = PRINTRELOENTRY(U);
        }
      }
    }
    if (H.UHDST < H.UHDSV && inside) {
      NEWTXTLINE();
      NEWTXTLINE();
      // The fill bytes between the two parts take one entry's place.
      BOUNDARYALIGN(U);
      uint32_t ends = UnitImage::CODESTART(H);
      if (X.NMAPC > 0) {
        const UnitImage::CMAPREFREC& last = X.PMAPC[X.NMAPC - 1];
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
          ADDADDRESS(caption, ends);
          ADDTEXT(caption, ")");
          GROUPCAPTION(TEXTOF(caption));
          for (uint16_t k = 0; k < e.DSEGREL / 8 && inside; ++k) {
            inside = PRINTRELOENTRY(U);
          }
        }
        ends += e.DSEGCNT;
      }
    }
    NEWTXTLINE();
    NEWTXTLINE();
    PUTTXT("----  END OF ALL RELOCATION TABLES");
    NEWTXTLINE();
    NEWTXTLINE();
  }
  FRAME->TABSTOP = savedtab;
  BOUNDARYALIGN(U);
  NOTEEND();
}

}  // namespace Documenter
