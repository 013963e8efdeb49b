// Dictionary entry blocks, and the names of procedures and object types.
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

// Appends to T the name of the entry at USRDE. A method is written as "Object.Method", the object
// found through the stub's SCOP; an entry of another kind gives its bare name. T is added to, not
// replaced, so callers can put a caption or an owner's name in front.
void ADDNAMEOFMETHOD(SHORTTEXT& T, UNITHEADPTR U, uint16_t USRDE) {
  std::string_view base = "???";
  std::string_view object;
  bool method = false;
  if (USRDE != 0xFFFF) {
    base = DSYMBVIEW(U, USRDE, 64);
    if (UnitImage::KINDAT(U, USRDE) == 'S') {
      PROCSTUB s = GETPROCSTUB(U, STUBOF(U, USRDE));
      method = (s.TCOD & TCOD_METHOD) && s.SCOP != 0;
      if (method) object = DSYMBVIEW(U, OBJECTNAMELL(U, s.SCOP));
    }
  }
  // The length on entry is kept so that the cut is counted from the start of this name and not
  // from text the caller already had in T.
  std::size_t from = T.LEN;
  if (method) ADDTEXT(T, {object, "."});
  ADDTEXT(T, base);
  CUTTEXT(T, from, 127);
}

// Returns a string of its own because the text is built in a local buffer that ends with the call.
std::string NAMEOFMETHOD(UNITHEADPTR U, uint16_t USRDE) {
  SHORTTEXT t;
  ADDNAMEOFMETHOD(t, U, USRDE);
  return std::string(TEXTOF(t));
}

std::string_view NAMEOFOBJECT(UNITHEADPTR U, uint16_t USRDE) {
  // Zero is tested before the type byte is read, so a missing link is not taken for an entry at
  // offset 0.
  if (USRDE == 0 || GETBYTE(U, USRDE) != TY_OBJECT) return "???";
  // A VMT block of a later format may name a place past the dictionary.
  if (UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6 && USRDE >= UnitImage::GETHEADER(U).UHPRC) return "???";
  return DSYMBVIEW(U, OBJECTNAMELL(U, USRDE), 63);
}

namespace {

// The subprogram's flags joined by "+", built in T.
std::string_view FLAGTEXT(SHORTTEXT& T, UNITHEADPTR U, uint8_t TCOD) {
  bool later = UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6;
  // The whole byte is compared here: "Nested PROC" needs every flag clear, and a subprogram with
  // only the far bit set gives just "FAR".
  if (TCOD == 0) {
    ADDTEXT(T, "+Nested PROC");
  } else if (TCOD & TCOD_METHOD) {
    switch (TCOD & TCOD_METHODKIND) {
      case 0x00: ADDTEXT(T, "+Method"); break;
      case 0x20: ADDTEXT(T, "+Constructor"); break;
      case 0x40: ADDTEXT(T, "+Destructor"); break;
      default: ADDTEXT(T, "+Method?"); break;
    }
  }
  if (TCOD & TCOD_EXTERNAL) ADDTEXT(T, "+EXTERNAL");
  if (TCOD & TCOD_FAR) ADDTEXT(T, "+FAR");
  if (TCOD & TCOD_INLINE) ADDTEXT(T, "+INLINE");
  if (later && (TCOD & TCOD_INTERRUPT)) ADDTEXT(T, "+INTERRUPT");
  if (later && (TCOD & TCOD_ASSEMBLER)) ADDTEXT(T, "+ASSEMBLER");
  std::string_view s = TEXTOF(T);
  // Each piece starts with "+", so the first character is dropped: "+Constructor+FAR" becomes
  // "Constructor+FAR". The empty text must be returned as it is, since substr(1) would throw on
  // it. The view points into T, which has to outlive it.
  return s.empty() ? s : s.substr(1);
}

const char* FRAMETEXT(uint8_t TFLG2) {
  switch (TFLG2) {
    case 0x00: return "no Stack Frame Built";
    case 0x08: return "BP Stack Frame";
    case 0x0A: return "Windows Far Stack Frame";
    default: return "Frame Flags ???";
  }
}

const char* VARLINECAPTION(UNITHEADPTR U, const VARSTUB& V) {
  // The later formats have codes of their own; one not listed here drops through to the switch
  // shared with TPU6.
  if (UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6) {
    switch (V.RH) {
      case 0x03: return "Absolute VAR at Segment:Offset";
      case 0x06: return "Parameter ADDR on Stack (Self)";
      case 0x10: return "Absolute VAR over another VAR";
      case 0x22: return V.ROFS >= 0x8000 ? "Parameter VALUE, Local Copy" : "Parameter VALUE on Stack";
      case 0x26: return "VAR Parameter ADDR on Stack";
      case 0x62: return "CONST Parameter VALUE on Stack";
      case 0x66: return "CONST Parameter ADDR on Stack";
      case 0xA6: return "Open Array Parameter ADDR";
      default: break;
    }
  }
  switch (V.RH) {
    case RH_GLOBAL: return "Global VAR in DS";
    case RH_TYPEDCONST: return "Typed CONST in DS";
    case RH_VALUEONSTACK: return V.ROFS >= 0x8000 ? "Local Variable on Stack" : "Parameter VALUE on Stack";
    case RH_ADDRONSTACK: return "Parameter ADDR on Stack";
    case RH_FIELD: return "Record/Object Field";
    default: return "**** NEW CODE TO CHECK ****";
  }
}

void ADDPLACETEXT(SHORTTEXT& T, UNITHEADPTR U, const VARSTUB& V) {
  if (!ONSTACK(U, V.RH)) {
    ADDTEXT(T, "bytes");
  } else if (V.ROFS >= 0x8000) {
    ADDTEXT(T, "BP-");
    // An offset with the top bit set is a negative distance from BP, shown as its magnitude: ROFS
    // 0xFFFA gives 0x10000 - 0xFFFA = 6, so "BP-0006".
    ADDHEXW(T, static_cast<uint16_t>(0x10000 - V.ROFS));
  } else {
    ADDTEXT(T, "BP+");
    ADDHEXW(T, V.ROFS);
  }
}

// What the ROB word means depends on both the format and RH, so the later formats are asked first
// and the rest falls to the shared switch.
const char* ROBCAPTION(UNITHEADPTR U, const VARSTUB& V) {
  const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(U);
  if (f.ID != UnitImage::FMT_TPU6) {
    if (ONSTACK(U, V.RH)) return V.ROB == 0 ? "no containing scope" : "LL(containing Scope)";
    if (V.RH == 0x03) return "Segment";
    if (V.RH == 0x10) return "Unit of the overlaid VAR";
    if (V.RH == RH_GLOBAL) return "offset to DSeg Map Entry";
    // Where the format has a separate RNXT field, ROB of a field links to the owning type; without
    // one, ROB itself is the successor link and is captioned below.
    if (V.RH == RH_FIELD && STUBAT(f, SF_RNXT) != NOFIELD) return "LL(Record/Object Type)";
  }
  switch (V.RH) {
    case RH_GLOBAL:
    case RH_VALUEONSTACK:
    case RH_ADDRONSTACK:
      return V.ROB == 0 ? "no containing scope" : "LL(containing Scope)";
    case RH_TYPEDCONST: return "offset to DSeg Map Entry";
    case RH_FIELD: return V.ROB == 0 ? "no successor field/method" : "LL(successor field/method)";
    default: return "unknown purpose";
  }
}

// Estimates the lines a block needs, so that its title is not parted from it by a page break. The
// name takes SYMLEN / 16 + 1 rows, length byte included. For an 'S' entry with a 20-character name
// this gives 1 + 4 + 6 = 11.
int16_t TITLELINES(char KIND, uint8_t SYMLEN) {
  int16_t n = static_cast<int16_t>(SYMLEN / 16 + 4);
  switch (KIND) {
    case 'O': case 'Q': case 'T': case 'U': case 'V': case 'W': case 'X': return static_cast<int16_t>(n + 1);
    case 'P': return static_cast<int16_t>(n + 2);
    case 'R': case 'Y': return static_cast<int16_t>(n + 4);
    case 'S': return static_cast<int16_t>(n + 6);
    default: return n;
  }
}

}  // namespace

// Prints the block of the entry at WORK.LOCLL. Values are decoded from that offset, but the bytes
// shown are read at F.NEXTLL, which each print helper moves on. NEXTLL must therefore stand at the
// entry's start, and the pieces must be printed in the order they lie in the image.
void PRINTDICTENTRY(REPORT& R) {
  UNITHEADPTR U = R.U;
  LL e = R.D.WORK.LOCLL;
  DICTHEADRECD head = GETDICTHEAD(U, e);
  LL stub = STUBOF(U, e);
  const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(U);
  char form = UnitImage::KINDAT(U, e);

  SHORTTEXT title;
  ADDTEXT(title, "Dictionary Entry For: \"");
  if (form == 'R') {
    // A field or local is named after its owner ("???" names none).
    VARSTUB v = GETVARSTUB(U, stub);
    std::size_t from = title.LEN;
    if (v.RH == RH_FIELD && R.D.WORK.LOCOWN != 0) {
      ADDNAMEOFMETHOD(title, U, R.D.WORK.LOCOWN);
    } else if ((v.RH == RH_GLOBAL || ONSTACK(U, v.RH)) && v.ROB != 0 && ISSURVEYEDENTRY(R.M->STRUCTURES, v.ROB)) {
      // Global variables carry small numbers there that name no entry.
      ADDNAMEOFMETHOD(title, U, v.ROB);
    }
    if (TEXTOF(title).substr(from) == "???") title.LEN = static_cast<uint8_t>(from);
    if (title.LEN > from) ADDTEXT(title, ".");
  }
  ADDNAMEOFMETHOD(title, U, e);
  ADDTEXT(title, "\"");
  PRINTTITLEBLK(R, TEXTOF(title), TITLELINES(form, head.SYMLEN));

  // Chain, kind and name.
  if (head.HLINK != 0) {
    PRINTLL(R, DSYMBVIEW(U, head.HLINK));
  } else {
    // The zero word is still printed as a word, which keeps NEXTLL in step with the kind byte that
    // follows.
    PRINTWD(R, "(no backward link)");
  }
  PRINTBYTES(R, 1, 8);
  SETCOL(R, R.F.TABSTOP);
  // In formats with a private bit, the top bit of the kind byte is a flag and not part of the
  // letter: 0xD3 is shown as "S" with " (PRIVATE)" added.
  bool private_ = f.PRIVATEBIT && (static_cast<uint8_t>(head.DFORM) & 0x80);
  char letter = private_ ? static_cast<char>(head.DFORM & 0x7F) : head.DFORM;
  SHORTTEXT kind;
  ADDTEXT(kind, {"Type \"", std::string_view(&letter, 1), "\" -> "});
  if (form == 'R') {
    const char* c = VARKINDCAPTION(U, GETBYTE(U, stub));
    if (c) ADDTEXT(kind, c);
  } else if (const char* c = ENTRYKINDCAPTION(U, form)) {
    ADDTEXT(kind, c);
  }
  if (private_) ADDTEXT(kind, " (PRIVATE)");
  PUTTXT(R, TEXTOF(kind));
  // One more than SYMLEN, because the length byte in front of the characters is dumped too.
  PRINTBYTES(R, static_cast<uint16_t>(head.SYMLEN + 1), 16);
  SETCOL(R, R.F.TABSTOP);
  SHORTTEXT name;
  ADDTEXT(name, {"=\"", DSYMBVIEW(U, e), "\""});
  PUTTXT(R, TEXTOF(name));
  NEWTXTLINE(R);

  // The stub, field by field as the format lays it out, each captioned by
  // the table or, where that depends on the values, here.
  const VARSTUB v = form == 'R' ? GETVARSTUB(U, stub) : VARSTUB{};
  // Only the stub matching the entry's kind is decoded; the other stays value-initialized.
  const PROCSTUB p = form == 'S' ? GETPROCSTUB(U, stub) : PROCSTUB{};
  for (const STUBFIELDDEF& d : STUBFIELDSOF(f, form)) {
    SHORTTEXT caption;
    // A copy, because a nonzero RNXT is shown as a link instead of in the table's way.
    STUBSHOW show = d.SHOW;
    if (d.CAPTION != nullptr) {
      ADDTEXT(caption, d.CAPTION);
    } else {
      switch (d.FIELD) {
        case SF_RH: ADDTEXT(caption, VARLINECAPTION(U, v)); break;
        case SF_ROFS:
          ADDTEXT(caption, "allocation offset (");
          ADDPLACETEXT(caption, U, v);
          ADDTEXT(caption, ")");
          break;
        case SF_ROB: ADDTEXT(caption, ROBCAPTION(U, v)); break;
        case SF_RNXT:
          if (v.RNXT == 0) {
            ADDTEXT(caption, "no successor field/method");
          } else {
            ADDTEXT(caption, "successor field/method");
            show = STUBLL;
          }
          break;
        case SF_TCOD: {
          SHORTTEXT flags;
          ADDTEXT(caption, FLAGTEXT(flags, U, p.TCOD));
          break;
        }
        case SF_TFLG2: ADDTEXT(caption, FRAMETEXT(p.TFLG2)); break;
        case SF_BCOD: ADDTEXT(caption, (p.TCOD & TCOD_INLINE) ? "INLINE Code Bytes" : "offset in PROC Map"); break;
        case SF_SCOP: ADDTEXT(caption, p.SCOP == 0 ? "no containing scope" : "LL(containing scope)"); break;
        case SF_SHSH: ADDTEXT(caption, p.SHSH == 0 ? "no local Hash Table" : "LL(local scope Hash Table)"); break;
        case SF_SVMO:
          // Both 0 and 0xFFFF mark a method without a VMT slot.
          ADDTEXT(caption, (p.SVMO == 0 || p.SVMO == 0xFFFF) ? "not a VIRTUAL Method" : "Method PTR offset in VMT");
          break;
        case SF_SMTH: ADDTEXT(caption, p.SMTH == 0 ? "no successor Methods" : "LL(Next Method for Object)"); break;
        default: break;
      }
    }
    // The choice also sets how far NEXTLL moves: two bytes for a word or LL, four for an LG, one
    // for a single byte.
    switch (show) {
      case STUBWORD: PRINTWD(R, TEXTOF(caption)); break;
      case STUBLL: PRINTLL(R, TEXTOF(caption)); break;
      case STUBLG: PRINTLG(R, TEXTOF(caption)); break;
      case STUBBYTE: PRINTSOLOBYTE(R, TEXTOF(caption)); break;
    }
  }
  // What follows the stub; a variable's block ends with its last field, any
  // other with a line end.
  if (form == 'P') {
    // The constant's value is taken to be everything from the end of the stub to LASTLL. With
    // NEXTLL at 0x0120 and LASTLL at 0x0128, eight bytes are dumped. The test keeps the unsigned
    // difference from wrapping when nothing is left.
    uint16_t len = R.F.NEXTLL < R.D.LASTLL ? static_cast<uint16_t>(R.D.LASTLL - R.F.NEXTLL) : 0;
    PRINTBYTES(R, len, 8);
    SETCOL(R, R.F.TABSTOP);
    PUTTXT(R, "Constant Value");
  }
  // A kind without stub fields had its line ended after the name, so a second line end is left
  // out.
  if (form != 'R' && form != 'O' && STUBFIELDSOF(f, form).COUNT > 0) NEWTXTLINE(R);
}

}  // namespace Documenter
