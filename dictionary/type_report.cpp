// Type descriptor blocks.
#include "dictionary/dictionary_report.h"
#include "dictionary/survey.h"
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"

namespace Documenter {

using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;
using UnitImage::GETWORD;

namespace {

// Sizes the type-specific part of a block; PRINTTYPEENTRY adds 2 before handing the number to
// PRINTTITLEBLK. A type code not listed here counts 0, matching the switch there, which prints
// nothing extra for it.
int16_t TYPETITLELINES(const TYPERECD& T, uint16_t PNPRM) {
  switch (T.TYP) {
    case TY_ARRAY: case TY_RECORD: case TY_STRING: return 2;
    case TY_FILE: case TY_TEXT: case TY_SET: case TY_POINTER: return 1;
    case TY_INTEGER: case TY_BOOLEAN: case TY_CHAR: case TY_ENUMERATION: return 3;
    case TY_OBJECT: return 10;
    // Each parameter adds two, one for its descriptor link and one for its passing byte: 3
    // parameters give 13, and the title block is told 15.
    case TY_PROCEDURE: return static_cast<int16_t>(2 * PNPRM + 7);
    default: return 0;
  }
}

// The whole byte is compared, not single bits, so a new combination of known bits also ends in the
// default caption.
const char* PASSCAPTION(uint8_t ALM) {
  switch (ALM) {
    case 2: return "Pass VALUE on Stack";
    case 6: return "Pass ADDRESS on Stack";
    case 0x42: return "Pass CONST on Stack";
    case 0xA6: return "Pass Open Array ADDRESS";
    default: return "**** NEW CODE VALUE ***";
  }
}

void PRINTBOUND(UNITHEADPTR U, const char* CAPTION) {
  PRINTBYTES(U, 4, 8);
  SETCOL(FRAME->TABSTOP);
  PUTTXT(CAPTION);
}

}  // namespace

// Expects SURVEYWORK to hold a type descriptor's record. The print helpers move FRAME->NEXTLL
// through the descriptor, so the calls must follow its layout exactly: one left out or added would
// put every later caption beside the wrong bytes. Reads at t + TOFS only look ahead to choose a
// caption.
void PRINTTYPEENTRY(UNITHEADPTR U) {
  LL t = SURVEY->SURVEYWORK.LOCLL;
  TYPERECD T = GETTYPERECD(U, t);
  // Only a procedure type has a count at this offset; for the others it stays 0 and the word is
  // not read.
  uint16_t pnprm = T.TYP == TY_PROCEDURE ? GETWORD(U, t + TOFS(U, T_PNPRM)) : 0;

  SHORTTEXT owner;
  // The survey's owner comes first; an object type without one still names itself through its own
  // descriptor.
  if (SURVEY->SURVEYWORK.LOCOWN != 0) {
    ADDNAMEOFMETHOD(owner, U, SURVEY->SURVEYWORK.LOCOWN);
  } else if (T.TYP == TY_OBJECT) {
    ADDNAMEOFMETHOD(owner, U, OBJECTNAMELL(U, t));
  }
  CUTTEXT(owner, 0, 64);
  SHORTTEXT title;
  ADDTEXT(title, "Type Descriptor");
  // With no usable name the title stays plain. The second cut starts at the suffix, so the fixed
  // words before it are not counted.
  if (owner.LEN != 0 && TEXTOF(owner) != "???") {
    std::size_t from = title.LEN;
    ADDTEXT(title, {" For: \"", TEXTOF(owner), "\""});
    CUTTEXT(title, from, 64);
  }
  PRINTTITLEBLK(TEXTOF(title), static_cast<int16_t>(TYPETITLELINES(T, pnprm) + 2));

  PRINTBYTES(U, 2, 8);
  SETCOL(FRAME->TABSTOP);
  SHORTTEXT type;
  ADDTEXT(type, {"Type=", TYPECODECAPTION(T.TYP, T.TMOD)});
  PUTTXT(TEXTOF(type));
  PRINTWD(U, "Storage Width (bytes)");
  const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(U);
  if (f.TYPETNAMEAT != UnitImage::NOFIELD) {
    // Looked at before printing, because printing moves NEXTLL on. Both branches use up one word,
    // which keeps the fields after it aligned.
    LL tname = GETWORD(U, FRAME->NEXTLL);
    if (tname == 0) {
      PRINTWD(U, "no Type Name");
    } else {
      SHORTTEXT named;
      ADDTEXT(named, {"Named By ", DSYMBVIEW(U, tname)});
      PRINTLL(U, TEXTOF(named));
    }
  }
  if (f.TYPETBASEAT != UnitImage::NOFIELD) {
    uint16_t tbase = GETWORD(U, FRAME->NEXTLL);
    // The same word has two meanings: in a procedure type a non-zero value links to another
    // method, elsewhere it is a type code.
    if (T.TYP == TY_PROCEDURE && tbase != 0) {
      PRINTLL(U, "Next Method for Object");
    } else {
      PRINTWD(U, tbase == 0 ? "no Built-In Type Code" : "Built-In Type Code");
    }
  }

  switch (T.TYP) {
    case TY_ARRAY:
      PRINTLG(U, "Base Type Desc");
      PRINTLG(U, "Array Bounds");
      break;
    case TY_RECORD:
      PRINTLL(U, "Field List Hash Table");
      PRINTLL(U, "Dict Entry of 1st Field");
      break;
    case TY_OBJECT:
      PRINTLL(U, "Field/Method Hash Table");
      PRINTLL(U, "Field/Method Dictionary");
      PRINTLG(U, NILLG(U, t + TOFS(U, T_OBJTOWNR)) ? "nothing inherited" : "ancestor Object Desc");
      PRINTWD(U, "Size of VMT (bytes)");
      // Absence is marked by FFFFh here and in the next word, not by 0, which is captioned as an
      // ordinary offset.
      PRINTWD(U, GETWORD(U, t + TOFS(U, T_OBJTDMAP)) == 0xFFFF ? "there is no VMT" : "DSeg Map Offset of VMT Skeleton");
      PRINTWD(U, GETWORD(U, t + TOFS(U, T_OBJTVMTO)) == 0xFFFF ? "Object has no VIRTUAL Methods" : "Offset in Object to VMT Pointer");
      if (f.TYPETNAMEAT == UnitImage::NOFIELD) {
        SHORTTEXT entry;
        ADDTEXT(entry, {"Dict Entry (", DSYMBVIEW(U, OBJECTNAMELL(U, t)), ")"});
        PRINTLL(U, TEXTOF(entry));
        // TPU9 adds four words of unknown purpose (FFFFh, then zeros).
        for (uint32_t at = TOFS(U, 20); at + 2 <= f.OBJECTSIZE; at += 2) PRINTWD(U, "TURBO Work?");
      } else {
        PRINTWD(U, "TURBO Work?");
        if (GETWORD(U, FRAME->NEXTLL) == 0) {
          PRINTWD(U, "no prior Object Type");
        } else {
          PRINTLL(U, "prior Object Type");
        }
        PRINTWD(U, "TURBO Work?");
        PRINTWD(U, "TURBO Work?");
        PRINTLG(U, "Object Support PROC ???");
        PRINTLG(U, "Object Support PROC ???");
      }
      break;
    case TY_FILE:
    case TY_TEXT:
      PRINTLG(U, "Base File TypeDesc");
      break;
    case TY_PROCEDURE:
      PRINTLG(U, NILLG(U, t + TOFS(U, T_PFRES)) ? "Procedures have no Function Result" : "Function Result Type");
      if (pnprm == 0) {
        PRINTWD(U, "no parameter list");
      } else {
        SHORTTEXT count;
        ADDDECIMAL(count, pnprm);
        ADDTEXT(count, pnprm > 1 ? " Formal Parameters" : " Formal Parameter");
        PRINTWD(U, TEXTOF(count));
        // The counter is wider than the 16-bit count: at a count of 65535 a 16-bit one would wrap
        // to 0 and the loop would not end.
        for (uint32_t i = 1; i <= pnprm; ++i) {
          uint8_t alm = GETFORMALPARM(U, t, static_cast<uint16_t>(i)).ALM;
          SHORTTEXT parm;
          ADDTEXT(parm, "Parm ");
          ADDDECIMAL(parm, i);
          ADDTEXT(parm, " TypDesc");
          PRINTLG(U, TEXTOF(parm));
          PRINTSOLOBYTE(U, PASSCAPTION(alm));
        }
      }
      break;
    case TY_SET:
      PRINTLG(U, "Base Set TypeDesc");
      break;
    case TY_POINTER:
      PRINTLG(U, "Base Ptr TypeDesc");
      break;
    case TY_STRING:
      PRINTLG(U, "Type[array of char]");
      PRINTLG(U, "Array Bounds TypeDesc");
      break;
    case TY_INTEGER:
    case TY_BOOLEAN:
    case TY_CHAR:
    case TY_ENUMERATION:
      // Each bound takes four bytes, so the compatible type's link is reached only after both are
      // printed.
      PRINTBOUND(U, "Subrange Lower Bound");
      PRINTBOUND(U, "Subrange Upper Bound");
      PRINTLG(U, "Upward Compat TypeDesc");
      break;
    default:
      break;
  }
}

}  // namespace Documenter
