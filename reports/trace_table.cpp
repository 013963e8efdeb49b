// The trace table section (line-number records for the debugger) and the
// close of the non-code part.
#include "dictionary/dictionary_report.h"
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/sections.h"
#include "unitimage/layout.h"

namespace Documenter {

using ListingWriter::LINESREMAINING;
using ListingWriter::NEWTXTLINE;
using ListingWriter::NEWTXTPAGE;
using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;
using UnitImage::GETBYTE;
using UnitImage::NIL;
using UnitImage::PTR;

namespace {

// The TREXEC bytes of record T in rows of up to 8. A row's caption names
// the source lines whose count byte lies in it: an escape byte (80h) and the
// count byte after it are one line.
void PRINTTREXECROWS(UNITHEADPTR U, PTR T, uint32_t N, uint16_t TRBEG) {
  uint32_t base = static_cast<uint32_t>(T) + UnitImage::TREXECOFFSET;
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
      } else if (GETBYTE(U, base + p - 1) == UnitImage::TRESCAPE) {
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
    PRINTBYTES(U, static_cast<uint16_t>(m - k + 1), 8);
    SETCOL(TABSTOP);
    PUTTXT("Code Bytes in Lines " + DECIMAL(static_cast<uint16_t>(TRBEG + first)) + " Thru " +
           DECIMAL(static_cast<uint16_t>(TRBEG + last)));
    NEWTXTLINE();
    k = m + 1;
  }
}

}  // namespace

void FORMATTRACETABLE(UNITHEADPTR U) {
  NOTEBEGIN("Formatting Trace Table");
  SETCOL(1);
  PTR t = UnitImage::ADDRTRACETAB(U);
  if (t != NIL) {
    PRINTTITLEBLK("Trace Table for Turbo Debugger is Next (LL at 0018)",
                  static_cast<int16_t>(UnitImage::GETTREXECSIZE(U, t) / 8 + 7));
    while (t != NIL) {
      uint32_t n = UnitImage::GETTREXECSIZE(U, t);
      if (LINESREMAINING < static_cast<int32_t>(n / 8 + 7)) NEWTXTPAGE();
      UnitImage::TRACEREC tr = UnitImage::GETTRACEREC(U, static_cast<LL>(t));
      if (tr.TRNAME != 0) {
        PRINTLL(U, NAMEOFMETHOD(U, tr.TRNAME));
      } else {
        PRINTWD(U, "Unit Init Code Block");
      }
      PRINTWD(U, "Src File: \"" + UnitImage::SRCNAMEAT(U, tr.TRFILL) + "\"");
      PRINTWD(U, DECIMAL(tr.TRPFX) + " Data bytes precede Code");
      PRINTWD(U, "BEGIN Stmt at Line # " + DECIMAL(tr.TRBEG));
      PRINTWD(U, DECIMAL(tr.TRLNOS) + " Lines of Code to Execute");
      PRINTTREXECROWS(U, t, n, tr.TRBEG);
      t = UnitImage::ADDRNXTTRACE(U, t);
      NEWTXTLINE();
    }
  }
  NOTEEND();
}

void FORMATENDNONCODE(UNITHEADPTR U) {
  PRINTTITLEBLK("End Non-Code Part Of Unit (LL at 001A)", 0);
  BOUNDARYALIGN(U);
}

}  // namespace Documenter
