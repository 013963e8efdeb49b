// The object code section: each code segment in CSeg map order, each
// subprogram in address order, as a hexadecimal dump or disassembled, with
// source-line markers from the trace table.
#include <algorithm>
#include <vector>

#include "views/listing/dictionary_report.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "views/listing/annotation.h"
#include "views/listing/report_common.h"
#include "views/listing/sections.h"
#include "unassembler/unassembler.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"
#include "model/xref_maps.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;

using UnitImage::GETBYTE;
using UnitImage::NIL;
using Model::NOREF;
using UnitImage::PTR;

namespace {

// The working values of one listing of the section: the image, the base of
// the offsets shown, the trace records.
// The segment being listed starts at HEXOFF. The decoder reads a 64 KiB
// window of the image from WINDOW on: offset 0 of a unit up to 65535 bytes
// (jump targets are file offsets), the segment's start in a larger one
// (jump targets are offsets in the segment, as the [+XXXX] column).
struct CODESECTION {
  REPORT& R;
  UNITHEADPTR U;
  uint32_t HEXOFF;
  uint32_t WINDOW;
  uint32_t SEGEND = 0;  // the first byte after the code segment being listed
  // The decoder's settings for the whole section: an emulator call at the
  // end of one block is decoded with the bytes that follow it in the next.
  Unassembler::UNASMSTATE DECODER = {};
  // An annotated listing's walk through its notes, and the texts of one
  // line's comment and of its operands with the comment.
  Annotation::NOTECURSOR NOTEPLACE;
  std::string NOTE, OPERANDS;
};

void ENDLINES(REPORT& R) {
  NEWTXTLINE(R);
  NEWTXTLINE(R);
}

// The trace record at TRCNDX from UDBTS when a record of the table starts
// there and lies whole inside the table; nullptr otherwise.
const TRACEPLACE* TRACERECORDAT(CODESECTION& C, uint16_t TRCNDX) {
  if (TRCNDX == NOREF) return nullptr;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(C.U);
  uint32_t want = static_cast<uint32_t>(H.UDBTS) + TRCNDX;
  const TRACEPLACE* t = TRACEAT(C.R.M->STRUCTURES, want);
  if (t == nullptr) return nullptr;
  return UnitImage::TREXECAT(C.U, static_cast<PTR>(want)) + t->EXECSIZE <= H.UNDNC ? t : nullptr;
}

void DISPLAYCODELINE(CODESECTION& C, Unassembler::OBJARG& P) {
  REPORT& R = C.R;
  while (P.LIM > 0) {
    uint32_t size = C.WINDOW < C.U->SIZ ? std::min<uint32_t>(C.U->SIZ - C.WINDOW, 0x10000) : 0;
    if (P.OBJ >= size) UnitImage::POINTERSTOP();
    Unassembler::UNASSEMBLE(C.U->BYT + C.WINDOW, size, P, C.DECODER);
    R.F.NEXTLL = C.WINDOW + P.LOCN;
    char ops[Unassembler::OPERANDSMAX];
    std::string_view text(ops, Unassembler::JOINOPERANDS(P, ops));
    if (R.NOTES != nullptr) {
      // The operands followed by the comment. The instruction's bytes in
      // the file (the window may end right after it) say what the note is.
      uint32_t from = C.WINDOW + P.LOCN, to = from + P.INSN.LENGTH;
      C.NOTE.clear();
      Annotation::ADDNOTEOFCODE(*R.NOTES, from, to, P.INSN, C.WINDOW, C.NOTEPLACE, C.NOTE);
      if (!C.NOTE.empty()) text = Annotation::WITHNOTE(text, C.NOTE, C.OPERANDS);
    }
    if (PRINTCODELINE(R, C.HEXOFF, Unassembler::VIEW(P.CODE), Unassembler::VIEW(P.MNEM), text)) continue;
    PRINTOFFSET(R, C.HEXOFF);
    SETCOL(R, 16);
    PUTTXT(R, Unassembler::VIEW(P.CODE));
    SETCOL(R, 39);
    PUTTXT(R, Unassembler::VIEW(P.MNEM));
    SETCOL(R, 55);
    // A comment's names are never cut at the margin.
    if (R.NOTES != nullptr) {
      ListingWriter::PUTWORDS(R.W, text);
    } else {
      PUTTXT(R, text);
    }
    NEWTXTLINE(R);
  }
}

void DISPLAYCODE(CODESECTION& C, uint16_t COUNT, uint16_t TRCNDX) {
  REPORT& R = C.R;
  if (COUNT == 0) return;
  Unassembler::OBJARG P;
  // TPU6 code is read at the 8086 level; the later compilers emit 80286 code
  // under {$G+}, read at the 80386 level.
  P.TCPU = static_cast<Unassembler::CPUGATE>(UnitImage::FORMATOF(C.U).CODELEVEL);
  P.OBJ = static_cast<uint16_t>(R.F.NEXTLL - C.WINDOW);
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
      PUTTXT(R, TEXTOF(marker));
      NEWTXTLINE(R);
      DISPLAYCODELINE(C, P);
    }
  }
  R.F.NEXTLL = C.WINDOW + P.OBJ;
}

void UNASSEMBLECODE(CODESECTION& C, uint16_t HASH, uint8_t SF, uint32_t ORG, uint32_t LIMIT, uint16_t TRCNDX,
                    bool COMMENT) {
  REPORT& R = C.R;
  if (R.W.LINESREMAINING < 4) NEWTXTPAGE(R);
  uint16_t count = static_cast<uint16_t>(LIMIT - ORG);
  if (R.F.NEXTLL > ORG) count = static_cast<uint16_t>(LIMIT - R.F.NEXTLL);
  if (count == 0 || R.F.NEXTLL >= LIMIT) return;
  if (COMMENT) {
    SETCOL(R, 7);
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
    ADDADDRESS(R, caption, R.F.NEXTLL);
    PUTTXT(R, TEXTOF(caption));
    ENDLINES(R);
  }
  if (R.F.DISASSEMBLY) {
    DISPLAYCODE(C, count, TRCNDX);
  } else {
    PRINTCODEBYTES(R, count, 16, C.HEXOFF);
  }
  ENDLINES(R);
}

// The bytes from NEXTLL up to UPTO in front of a segment's first
// subprogram: data of a Pascal segment (always dumped), or private code of an
// object-file segment (disassembled like code, without caption or markers).
void UNASSEMBLEDATA(CODESECTION& C, const Model::PMAPREFREC* PMREFS, uint8_t SF, uint32_t UPTO) {
  REPORT& R = C.R;
  SETCOL(R, 7);
  SHORTTEXT caption;
  ADDTEXT(caption, SF == UnitImage::SRCOBJECTFILE ? "(PRIVATE Code or Data Begins at " : "(Preamble Data Begins at ");
  ADDADDRESS(R, caption, R.F.NEXTLL);
  ADDTEXT(caption, ")");
  PUTTXT(R, TEXTOF(caption));
  ENDLINES(R);
  if (SF != UnitImage::SRCOBJECTFILE) {
    PRINTCODEBYTES(R, UPTO - R.F.NEXTLL, 16, C.HEXOFF);
  } else {
    UNASSEMBLECODE(C, PMREFS ? PMREFS->PMDIRN : NOREF, UnitImage::SRCOBJECTFILE, R.F.NEXTLL, UPTO, NOREF, false);
  }
  ENDLINES(R);
}

}  // namespace

void FORMATOBJECTCODE(REPORT& R) {
  const XREFTABLES& X = R.M->STRUCTURES.XREF;
  UNITHEADPTR UH = R.U;
  NOTEBEGIN(R, "Formatting CODE Segments");
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(UH);
  if (H.UHCSG < H.UHDST) {
    CODESECTION C{R, UH, 0, 0, 0, {}, {}, {}, {}};
    // The trace records are the model's; a walk of them that was cut stops
    // the listing here.
    if (R.M->STRUCTURES.TRACECUT) UnitImage::POINTERSTOP();
    PRINTTITLEBLK(R, "Object Code Begins Here", 0);
    int32_t cxs = X.NMAPP - 1;
    if (X.NMAPP > 0 && X.PMAPP[X.NMAPP - 1].PMENTP == Model::NOENTRY) cxs = X.NMAPP - 2;
    int32_t i = 0;
    for (int32_t j = 0; j < X.NMAPC; ++j) {
      const Model::CMAPREFREC& c = X.PMAPC[j];
      NEWTXTLINE(R);
      while (i < X.NMAPP && X.PMAPP[i].PMNDXC < j) ++i;
      uint32_t myorg = c.CMSEGL;
      uint32_t myend = myorg + c.CMSEGS;
      uint16_t myfil = c.CMNDXF;
      uint16_t mytrc = UnitImage::GETCSEGMAPREC(UH, static_cast<LL>(H.UHCSG + 8 * c.CMNDXC)).CSEGTRC;
      SHORTTEXT heading;
      ADDTEXT(heading, "----  Code Segment at ");
      ADDADDRESS(R, heading, R.F.NEXTLL);
      ADDTEXT(heading, {" Found In \"", UnitImage::SRCNAMEVIEW(UH, myfil), "\""});
      PUTTXT(R, TEXTOF(heading));
      ENDLINES(R);
      C.HEXOFF = R.F.NEXTLL;
      C.SEGEND = myend;
      C.WINDOW = R.F.WIDEADDRESSES ? C.HEXOFF : 0;
      PTR src = UnitImage::SRCENTRYAT(UH, myfil);
      uint8_t sf = src != NIL ? GETBYTE(UH, static_cast<uint32_t>(src)) : 0;
      bool hasown = i <= cxs && X.PMAPP[i].PMNDXC == j;
      if (!hasown) {
        // No subprogram of this segment: all of its bytes are its preamble.
        if (R.F.NEXTLL < myend) UNASSEMBLEDATA(C, i < X.NMAPP ? &X.PMAPP[i] : nullptr, sf, myend);
      } else if (X.PMAPP[i].PMENTP != R.F.NEXTLL) {
        uint32_t upto = X.PMAPP[i].PMENTP;
        if (upto > myend) upto = myend;
        if (upto > R.F.NEXTLL) UNASSEMBLEDATA(C, &X.PMAPP[i], sf, upto);
      }
      while (i <= cxs && X.PMAPP[i].PMNDXC == j) {
        const Model::PMAPREFREC& r = X.PMAPP[i];
        UNASSEMBLECODE(C, r.PMDIRN, sf, r.PMENTP, r.PMENTP + r.PMSIZP, mytrc, true);
        ++i;
      }
    }
    SETCOL(R, 1);
    PUTTXT(R, "----  END OF ALL OBJECT CODE");
    ENDLINES(R);
    BOUNDARYALIGN(R);
  }
  NOTEEND(R);
}

}  // namespace Documenter
