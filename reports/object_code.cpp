// The object code section: each code segment in CSeg map order, each
// subprogram in address order, as a hexadecimal dump or disassembled, with
// source-line markers from the trace table.
#include <algorithm>
#include <vector>

#include "dictionary/dictionary_report.h"
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/annotation.h"
#include "reports/report_common.h"
#include "reports/sections.h"
#include "unassembler/unassembler.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"
#include "unitimage/xref_maps.h"

namespace Documenter {

using ListingWriter::NEWTXTLINE;
using ListingWriter::NEWTXTPAGE;
using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;
using UnitImage::GETBYTE;
using UnitImage::NIL;
using UnitImage::NOREF;
using UnitImage::PTR;

namespace {

// The trace records of the table, in file order, with their TREXEC sizes
// and the lines that produced code.
struct TRACEPLACE {
  uint32_t AT;
  uint32_t EXECSIZE;
  std::vector<CODELINE> LINES;
};

// The working values of one listing of the section: the image, the base of
// the offsets shown, the trace records.
// The segment being listed starts at HEXOFF. The decoder reads a 64 KiB
// window of the image from WINDOW on: offset 0 of a unit up to 65535 bytes
// (jump targets are file offsets), the segment's start in a larger one
// (jump targets are offsets in the segment, as the [+XXXX] column).
struct CODESECTION {
  UNITHEADPTR U;
  uint32_t HEXOFF;
  uint32_t WINDOW;
  std::vector<TRACEPLACE> TRACEPLACES;
  uint32_t SEGEND = 0;  // the first byte after the code segment being listed
  // The decoder's settings for the whole section: an emulator call at the
  // end of one block is decoded with the bytes that follow it in the next.
  Unassembler::UNASMSTATE DECODER = {};
};

void FINDTRACERECORDS(CODESECTION& C) {
  C.TRACEPLACES.clear();
  for (PTR t = UnitImage::ADDRTRACETAB(C.U); t != NIL; t = UnitImage::ADDRNXTTRACE(C.U, t))
    C.TRACEPLACES.push_back(TRACEPLACE{static_cast<uint32_t>(t), UnitImage::GETTREXECSIZE(C.U, t), TRACECODELINES(C.U, t)});
}

void ENDLINES() {
  NEWTXTLINE();
  NEWTXTLINE();
}

// The trace record at TRCNDX from UDBTS when a record of the table starts
// there and lies whole inside the table; nullptr otherwise.
const TRACEPLACE* TRACERECORDAT(CODESECTION& C, uint16_t TRCNDX) {
  if (TRCNDX == NOREF) return nullptr;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(C.U);
  uint32_t want = static_cast<uint32_t>(H.UDBTS) + TRCNDX;
  auto it = std::lower_bound(C.TRACEPLACES.begin(), C.TRACEPLACES.end(), want,
                             [](const TRACEPLACE& P, uint32_t W) { return P.AT < W; });
  if (it == C.TRACEPLACES.end() || it->AT != want) return nullptr;
  return UnitImage::TREXECAT(C.U, static_cast<PTR>(want)) + it->EXECSIZE <= H.UNDNC ? &*it : nullptr;
}

void DISPLAYCODELINE(CODESECTION& C, Unassembler::OBJARG& P) {
  while (P.LIM > 0) {
    uint32_t size = std::min<uint32_t>(C.U->SIZ - C.WINDOW, 0x10000);
    if (P.OBJ >= size) UnitImage::POINTERSTOP();
    Unassembler::UNASSEMBLE(C.U->BYT + C.WINDOW, size, P, C.DECODER);
    FRAME->NEXTLL = C.WINDOW + P.LOCN;
    char ops[Unassembler::OPERANDSMAX];
    std::string_view text(ops, Unassembler::JOINOPERANDS(P, ops));
    if (Annotation::CURRENT == nullptr &&
        PRINTCODELINE(C.HEXOFF, Unassembler::VIEW(P.CODE), Unassembler::VIEW(P.MNEM), text))
      continue;
    PRINTOFFSET(C.HEXOFF);
    SETCOL(16);
    PUTTXT(Unassembler::VIEW(P.CODE));
    SETCOL(39);
    PUTTXT(Unassembler::VIEW(P.MNEM));
    SETCOL(55);
    if (Annotation::CURRENT == nullptr) {
      PUTTXT(text);
    } else {
      // The instruction's bytes in the file (the window may end right after it).
      uint32_t from = C.WINDOW + P.LOCN, to = from + P.INSN.LENGTH;
      PUTTXT(Annotation::WITHNOTE(text, Annotation::NOTEOFCODE(*Annotation::CURRENT, from, to, P.INSN, C.WINDOW)));
    }
    NEWTXTLINE();
  }
}

void DISPLAYCODE(CODESECTION& C, uint16_t COUNT, uint16_t TRCNDX) {
  if (COUNT == 0) return;
  Unassembler::OBJARG P;
  // TPU6 code is read at the 8086 level; the later compilers emit 80286 code
  // under {$G+}, read at the 80386 level.
  P.TCPU = static_cast<Unassembler::CPUGATE>(UnitImage::FORMATOF(C.U).CODELEVEL);
  P.OBJ = static_cast<uint16_t>(FRAME->NEXTLL - C.WINDOW);
  const TRACEPLACE* t = TRACERECORDAT(C, TRCNDX);
  if (t == nullptr) {
    P.LIM = COUNT;
    DISPLAYCODELINE(C, P);
  } else {
    // Every subprogram of the segment walks the record from its first line;
    // the bytes shown always move on, so all walks together show at most
    // the image.
    // A walk may run on into the next subprogram, but never past the
    // segment: the line information of an assembler source may count more
    // bytes than the segment holds.
    for (const CODELINE& l : t->LINES) {
      const uint32_t at = C.WINDOW + P.OBJ;
      if (at >= C.SEGEND) break;
      P.LIM = static_cast<uint16_t>(std::min<uint32_t>(l.COUNT, C.SEGEND - at));
      SHORTTEXT marker;
      ADDTEXT(marker, "; ------------> Code From Line: ");
      ADDDECIMAL(marker, l.LINE);
      if (l.REMARK == 'B') {
        ADDTEXT(marker, "  (\"BEGIN\" Statement)");
      } else if (l.REMARK == 'E') {
        ADDTEXT(marker, "  (\"END\" Statement)");
      }
      PUTTXT(TEXTOF(marker));
      NEWTXTLINE();
      DISPLAYCODELINE(C, P);
    }
  }
  FRAME->NEXTLL = C.WINDOW + P.OBJ;
}

void UNASSEMBLECODE(CODESECTION& C, uint16_t HASH, uint8_t SF, uint32_t ORG, uint32_t LIMIT, uint16_t TRCNDX,
                    bool COMMENT) {
  if (ListingWriter::CURRENT().LINESREMAINING < 4) NEWTXTPAGE();
  uint16_t count = static_cast<uint16_t>(LIMIT - ORG);
  if (FRAME->NEXTLL > ORG) count = static_cast<uint16_t>(LIMIT - FRAME->NEXTLL);
  if (count == 0 || FRAME->NEXTLL >= LIMIT) return;
  if (COMMENT) {
    SETCOL(7);
    SHORTTEXT caption;
    ADDTEXT(caption, "Code For ");
    if (HASH != NOREF) {
      ADDTEXT(caption, SF < UnitImage::SRCOBJECTFILE ? "PROC \"" : "PUBLIC \"");
      ADDNAMEOFMETHOD(caption, C.U, HASH);
      ADDTEXT(caption, "\"");
    } else {
      ADDTEXT(caption, SF < UnitImage::SRCOBJECTFILE ? "Unit Initialization" : "PRIVATE or Un-named PUBLIC");
    }
    ADDTEXT(caption, " starts at ");
    ADDADDRESS(caption, FRAME->NEXTLL);
    PUTTXT(TEXTOF(caption));
    ENDLINES();
  }
  if (FRAME->DISASSEMBLY) {
    DISPLAYCODE(C, count, TRCNDX);
  } else {
    PRINTCODEBYTES(C.U, count, 16, C.HEXOFF);
  }
  ENDLINES();
}

// The bytes from NEXTLL up to UPTO in front of a segment's first
// subprogram: data of a Pascal segment (always dumped), or private code of an
// object-file segment (disassembled like code, without caption or markers).
void UNASSEMBLEDATA(CODESECTION& C, const UnitImage::PMAPREFREC* PMREFS, uint8_t SF, uint32_t UPTO) {
  SETCOL(7);
  SHORTTEXT caption;
  ADDTEXT(caption, SF == UnitImage::SRCOBJECTFILE ? "(PRIVATE Code or Data Begins at " : "(Preamble Data Begins at ");
  ADDADDRESS(caption, FRAME->NEXTLL);
  ADDTEXT(caption, ")");
  PUTTXT(TEXTOF(caption));
  ENDLINES();
  if (SF != UnitImage::SRCOBJECTFILE) {
    PRINTCODEBYTES(C.U, UPTO - FRAME->NEXTLL, 16, C.HEXOFF);
  } else {
    UNASSEMBLECODE(C, PMREFS ? PMREFS->PMDIRN : NOREF, UnitImage::SRCOBJECTFILE, FRAME->NEXTLL, UPTO, NOREF, false);
  }
  ENDLINES();
}

}  // namespace

void FORMATOBJECTCODE(UNITHEADPTR UH, const UnitImage::XREFTABLES& X) {
  NOTEBEGIN("Formatting CODE Segments");
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(UH);
  if (H.UHCSG < H.UHDST) {
    CODESECTION C{UH, 0, 0, {}, 0, {}};
    FINDTRACERECORDS(C);
    PRINTTITLEBLK("Object Code Begins Here", 0);
    int32_t cxs = X.NMAPP - 1;
    if (X.NMAPP > 0 && X.PMAPP[X.NMAPP - 1].PMENTP == UnitImage::NOENTRY) cxs = X.NMAPP - 2;
    int32_t i = 0;
    for (int32_t j = 0; j < X.NMAPC; ++j) {
      const UnitImage::CMAPREFREC& c = X.PMAPC[j];
      NEWTXTLINE();
      while (i < X.NMAPP && X.PMAPP[i].PMNDXC < j) ++i;
      uint32_t myorg = c.CMSEGL;
      uint32_t myend = myorg + c.CMSEGS;
      uint16_t myfil = c.CMNDXF;
      uint16_t mytrc = UnitImage::GETCSEGMAPREC(UH, static_cast<LL>(H.UHCSG + 8 * c.CMNDXC)).CSEGTRC;
      SHORTTEXT heading;
      ADDTEXT(heading, "----  Code Segment at ");
      ADDADDRESS(heading, FRAME->NEXTLL);
      ADDTEXT(heading, {" Found In \"", UnitImage::SRCNAMEVIEW(UH, myfil), "\""});
      PUTTXT(TEXTOF(heading));
      ENDLINES();
      C.HEXOFF = FRAME->NEXTLL;
      C.SEGEND = myend;
      C.WINDOW = FRAME->WIDEADDRESSES ? C.HEXOFF : 0;
      PTR src = UnitImage::SRCENTRYAT(UH, myfil);
      uint8_t sf = src != NIL ? GETBYTE(UH, static_cast<uint32_t>(src)) : 0;
      bool hasown = i <= cxs && X.PMAPP[i].PMNDXC == j;
      if (!hasown) {
        // No subprogram of this segment: all of its bytes are its preamble.
        if (FRAME->NEXTLL < myend) UNASSEMBLEDATA(C, i < X.NMAPP ? &X.PMAPP[i] : nullptr, sf, myend);
      } else if (X.PMAPP[i].PMENTP != FRAME->NEXTLL) {
        uint32_t upto = X.PMAPP[i].PMENTP;
        if (upto > myend) upto = myend;
        if (upto > FRAME->NEXTLL) UNASSEMBLEDATA(C, &X.PMAPP[i], sf, upto);
      }
      while (i <= cxs && X.PMAPP[i].PMNDXC == j) {
        const UnitImage::PMAPREFREC& r = X.PMAPP[i];
        UNASSEMBLECODE(C, r.PMDIRN, sf, r.PMENTP, r.PMENTP + r.PMSIZP, mytrc, true);
        ++i;
      }
    }
    SETCOL(1);
    PUTTXT("----  END OF ALL OBJECT CODE");
    ENDLINES();
    BOUNDARYALIGN(UH);
  }
  NOTEEND();
}

}  // namespace Documenter
