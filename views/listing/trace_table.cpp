// The trace table section (line-number records for the debugger) and the
// close of the non-code part.
#include "views/listing/dictionary_report.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "views/listing/report_common.h"
#include "views/listing/sections.h"
#include "unitimage/layout.h"

#include <algorithm>

namespace Documenter {

using namespace UnitImage;
using namespace Model;

using UnitImage::GETBYTE;
using UnitImage::NIL;
using UnitImage::PTR;

namespace {

// "Lines FIRST Thru LAST", added to T.
void ADDLINERANGE(SHORTTEXT& T, uint16_t FIRST, uint16_t LAST) {
  ADDTEXT(T, "Lines ");
  ADDDECIMAL(T, FIRST);
  ADDTEXT(T, " Thru ");
  ADDDECIMAL(T, LAST);
}

// The TREXEC bytes of record T in rows of up to 8. A row's caption names
// the source lines whose count byte lies in it: an escape byte (80h) and the
// count byte after it are one line.
void PRINTTREXECROWS(REPORT& R, PTR T, uint32_t N, uint16_t TRBEG) {
  UNITHEADPTR U = R.U;
  uint32_t base = UnitImage::TREXECAT(U, T);
  uint16_t line = 0;       // index of the next line (0-based from TRBEG)
  bool pendingcount = false;  // the previous byte was an escape
  for (uint32_t k = 1; k <= N;) {
    uint32_t m = k + 7 < N ? k + 7 : N;
    bool any = false;
    uint16_t first = 0;
    uint16_t last = 0;
    for (uint32_t p = k; p <= m; ++p) {
      bool countbyte;
      if (pendingcount) {
        countbyte = true;
        pendingcount = false;
      } else if (UnitImage::TRLONGCOUNT(U, GETBYTE(U, base + p - 1))) {
        countbyte = false;
        pendingcount = true;
      } else {
        countbyte = true;
      }
      if (countbyte) {
        if (!any) first = line;
        last = line;
        any = true;
        ++line;
      }
    }
    if (!any) first = last = line;
    PRINTBYTES(R, static_cast<uint16_t>(m - k + 1), 8);
    SETCOL(R, R.F.TABSTOP);
    SHORTTEXT caption;
    ADDTEXT(caption, "Code Bytes in ");
    ADDLINERANGE(caption, static_cast<uint16_t>(TRBEG + first), static_cast<uint16_t>(TRBEG + last));
    PUTTXT(R, TEXTOF(caption));
    NEWTXTLINE(R);
    k = m + 1;
  }
}

}  // namespace

void FORMATTRACETABLE(REPORT& R) {
  UNITHEADPTR U = R.U;
  NOTEBEGIN(R, "Formatting Trace Table");
  SETCOL(R, 1);
  const Model::STRUCTURE& S = R.M->STRUCTURES;
  // The trace record of the initialisation code: that of the segment of
  // PROC map record 0 (none when it has no code).
  bool later = UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6;
  uint32_t inittrace = UINT32_MAX;
  if (later && UnitImage::COUNTPMAPSLOTS(U) > 0) {
    UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
    UnitImage::PROCMAPREC init = UnitImage::GETPROCMAPREC(U, H.UHPRC);
    if (init.CSEGOFS != 0xFFFF && static_cast<uint32_t>(H.UHCSG) + init.CSEGOFS + 8 <= H.UHDST) {
      uint16_t trc = UnitImage::GETCSEGMAPREC(U, static_cast<LL>(H.UHCSG + init.CSEGOFS)).CSEGTRC;
      if (trc != 0xFFFF) inittrace = static_cast<uint32_t>(H.UDBTS) + trc;
    }
  }
  // The records as the model's walk of the table found them; a record that
  // lies outside the file stops the listing where its size is needed.
  if (!S.TRACE.empty() || S.TRACECUT) {
    if (S.TRACE.empty()) UnitImage::POINTERSTOP();
    PRINTTITLEBLKAT(R, "Trace Table for Turbo Debugger is Next", UnitImage::HF_UDBTS,
                    static_cast<int16_t>(S.TRACE.front().EXECSIZE / 8 + 7));
    for (const Model::TRACEPLACE& place : S.TRACE) {
      const PTR t = static_cast<PTR>(place.AT);
      uint32_t n = place.EXECSIZE;
      if (R.W.LINESREMAINING < static_cast<int32_t>(n / 8 + 7)) NEWTXTPAGE(R);
      const UnitImage::TRACEREC& tr = place.REC;
      if (tr.TRNAME != 0) {
        SHORTTEXT name;
        ADDNAMEOFMETHOD(name, U, tr.TRNAME);
        PRINTLL(R, TEXTOF(name));
      } else if (later && static_cast<uint32_t>(t) != inittrace) {
        // The later formats also give assembler routines and code with
        // TASM line information a record without an entry.
        PRINTWD(R, "Code Block without Dictionary Entry");
      } else {
        PRINTWD(R, "Unit Init Code Block");
      }
      PRINTSRCFILE(R, tr.TRFILL);
      if (UnitImage::FORMATOF(U).TRHDRAT != UnitImage::NOFIELD)
        PRINTWDDECIMAL(R, "Heading at Global Line # ", tr.TRHDR, "");
      PRINTWDDECIMAL(R, "", tr.TRPFX, " Data bytes precede Code");
      PRINTWDDECIMAL(R, "BEGIN Stmt at Line # ", tr.TRBEG, "");
      PRINTWDDECIMAL(R, "", tr.TRLNOS, " Lines of Code to Execute");
      PRINTTREXECROWS(R, t, n, tr.TRBEG);
      NEWTXTLINE(R);
    }
    if (S.TRACECUT) UnitImage::POINTERSTOP();
  }
  NOTEEND(R);
}

void FORMATENDNONCODE(REPORT& R) {
  PRINTTITLEBLKAT(R, "End Non-Code Part Of Unit", UnitImage::HF_UNDNC, 0);
  BOUNDARYALIGN(R);
}

namespace {

// The name of the entry at LL when one can start there (inside the
// dictionary, its name before the end of it), else "???".
std::string_view ENTRYNAMEAT(UNITHEADPTR U, const UnitImage::UNITHEADER& H, uint16_t AT) {
  if (AT < H.UGHSH || static_cast<uint32_t>(AT) + 4 > H.UHPRC) return "???";
  if (static_cast<uint32_t>(AT) + 4 + GETBYTE(U, AT + 3u) > H.UHPRC) return "???";
  return DSYMBVIEW(U, AT, 64);
}

// Unit names compare without regard to case (the unit list keeps the
// spelling of the UNIT line, the entry that of its own declaration).
bool SAMENAME(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) { return (x & ~0x20) == (y & ~0x20); });
}

// "\"NAME\" at Line # LINE", added to T.
void ADDNAMEDLINE(SHORTTEXT& T, std::string_view NAME, uint16_t LINE) {
  ADDTEXT(T, {"\"", NAME, "\" at Line # "});
  ADDDECIMAL(T, LINE);
}

// ITEMS bytes of SIZE-byte items from NEXTLL, each on its own line with
// the caption CAPTION(T, AT) builds for it in T; a rest shorter than an
// item is unknown.
template <typename CAPTIONFN>
void PRINTBROWSERITEMS(REPORT& R, uint32_t ITEMS, uint16_t SIZE, CAPTIONFN CAPTION) {
  uint32_t ends = R.F.NEXTLL + ITEMS;
  while (R.F.NEXTLL + SIZE <= ends) {
    SHORTTEXT c;
    CAPTION(c, R.F.NEXTLL);
    PRINTBYTES(R, SIZE, 8);
    SETCOL(R, R.F.TABSTOP);
    PUTTXT(R, TEXTOF(c));
  }
  if (R.F.NEXTLL < ends) PRINTUNKNOWNS(R, ends);
  SETCOL(R, 1);
}

}  // namespace

void FORMATBROWSER(REPORT& R) {
  UNITHEADPTR U = R.U;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  if (H.ULBROW == 0) return;
  NOTEBEGIN(R, "Formatting Browser Data");
  uint32_t b = UnitImage::BROWSERSTART(H);
  uint32_t ends = b + H.ULBROW;
  uint32_t defs = b + (H.UBRDEF < H.ULBROW ? H.UBRDEF : H.ULBROW);
  uint32_t scopes = b + (H.UBRSCO < H.ULBROW ? H.UBRSCO : H.ULBROW);
  if (scopes < defs) scopes = defs;
  if (ends > U->SIZ) ends = U->SIZ;
  PRINTTITLEBLKAT(R, "Browser Symbol Definitions Follow", UnitImage::HF_UBRDEF, 2);
  // Definitions: an entry of this unit and the global line of its declaration.
  PRINTBROWSERITEMS(R, defs - R.F.NEXTLL, 4, [&](SHORTTEXT& T, uint32_t AT) {
    ADDNAMEDLINE(T, ENTRYNAMEAT(U, H, UnitImage::GETWORD(U, AT)), UnitImage::GETWORD(U, AT + 2u));
  });
  // References: one block per unit-list record, of that record's size.
  PRINTTITLEBLK(R, "Browser Symbol References Follow", 2);
  uint16_t nameat = UnitImage::FORMATOF(U).DONORNAMEAT;
  std::string_view own = DSYMBVIEW(U, H.UDIRE, 64);
  for (uint32_t r = H.URULT; r + nameat < H.USRCF && R.F.NEXTLL < scopes;) {
    uint16_t bytes = UnitImage::GETWORD(U, r + 2);
    std::string_view unit = UnitImage::GETSTRINGVIEW(U, static_cast<LL>(r + nameat), 63);
    r += 1u + nameat + UnitImage::GETBYTE(U, r + nameat);
    if (bytes == 0) continue;
    uint32_t block = bytes < scopes - R.F.NEXTLL ? bytes : scopes - R.F.NEXTLL;
    SETCOL(R, 7);
    SHORTTEXT heading;
    ADDTEXT(heading, {"References Into Unit \"", unit, "\""});
    PUTTXT(R, TEXTOF(heading));
    SETCOL(R, 1);
    bool self = SAMENAME(unit, own);
    PRINTBROWSERITEMS(R, block, 4, [&](SHORTTEXT& T, uint32_t AT) {
      uint16_t line = UnitImage::GETWORD(U, AT + 2u);
      if (self) {
        ADDNAMEDLINE(T, ENTRYNAMEAT(U, H, UnitImage::GETWORD(U, AT)), line);
      } else {
        ADDTEXT(T, "Line # ");
        ADDDECIMAL(T, line);
      }
    });
  }
  if (R.F.NEXTLL < scopes) PRINTUNKNOWNS(R, scopes);
  // Scopes: the lines over which a record's or object's fields are in scope.
  PRINTTITLEBLKAT(R, "Browser Field Scopes Follow", UnitImage::HF_UBRSCO, 2);
  // A type of this unit is named by its descriptor's TNAME.
  uint16_t tname = UnitImage::FORMATOF(U).TYPETNAMEAT;
  PRINTBROWSERITEMS(R, ends - R.F.NEXTLL, 8, [&](SHORTTEXT& T, uint32_t AT) {
    std::string_view unit = DONORNAMEAT(U, UnitImage::GETWORD(U, AT + 6u));
    uint16_t desc = UnitImage::GETWORD(U, AT + 4u);
    std::string_view type = "???";
    if (SAMENAME(unit, own) && tname != UnitImage::NOFIELD && desc >= H.UGHSH && desc + tname + 2u <= H.UHPRC)
      type = ENTRYNAMEAT(U, H, UnitImage::GETWORD(U, desc + tname));
    ADDLINERANGE(T, UnitImage::GETWORD(U, AT), UnitImage::GETWORD(U, AT + 2u));
    ADDTEXT(T, {", Fields of \"", type, "\" in \"", unit, "\""});
  });
  PRINTTITLEBLK(R, "End of Browser Data", 0);
  BOUNDARYALIGN(R);
  NOTEEND(R);
}

}  // namespace Documenter
