// Type descriptor blocks.
#include "views/listing/dictionary_report.h"
#include "model/survey.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;

using UnitImage::GETWORD;

namespace {

// Estimates the lines the kind-specific part of a descriptor takes, so the title is not left apart
// from its body. A procedure needs two lines for each parameter, its type and its passing mode: 3
// parameters give 2 * 3 + 7 = 13, and the caller adds 2 for 15.
int16_t TYPETITLELINES(const TYPERECD& T, uint16_t PNPRM) {
  switch (T.TYP) {
    case TY_ARRAY: case TY_RECORD: case TY_STRING: return 2;
    case TY_FILE: case TY_TEXT: case TY_SET: case TY_POINTER: return 1;
    case TY_INTEGER: case TY_BOOLEAN: case TY_CHAR: case TY_ENUMERATION: return 3;
    case TY_OBJECT: return 10;
    case TY_PROCEDURE: return static_cast<int16_t>(2 * PNPRM + 7);
    default: return 0;
  }
}

// Matches the whole byte, not single bits, so any other combination falls through to the default
// caption.
const char* PASSCAPTION(uint8_t ALM) {
  switch (ALM) {
    case 2: return "Pass VALUE on Stack";
    case 6: return "Pass ADDRESS on Stack";
    case 0x42: return "Pass CONST on Stack";
    case 0xA6: return "Pass Open Array ADDRESS";
    default: return "**** NEW CODE VALUE ***";
  }
}

void PRINTBOUND(REPORT& R, const char* CAPTION) {
  PRINTBYTES(R, 4, 8);
  SETCOL(R, R.F.TABSTOP);
  PUTTXT(R, CAPTION);
}

}  // namespace

// Prints the descriptor at LOCLL. Tests read fields at offsets from t, while the print helpers
// take their bytes at the cursor NEXTLL, so the print calls must follow the stored field order or
// captions land on the wrong bytes.
void PRINTTYPEENTRY(REPORT& R) {
  UNITHEADPTR U = R.U;
  LL t = R.D.WORK.LOCLL;
  TYPERECD T = GETTYPERECD(U, t);
  // Read before the title because the line estimate depends on it; for other kinds the count stays
  // 0 and the field is not read.
  uint16_t pnprm = T.TYP == TY_PROCEDURE ? GETWORD(U, t + TOFS(U, T_PNPRM)) : 0;

  SHORTTEXT owner;
  // A recorded owner wins; only an object can otherwise supply a name from its own descriptor.
  if (R.D.WORK.LOCOWN != 0) {
    ADDNAMEOFMETHOD(owner, U, R.D.WORK.LOCOWN);
  } else if (T.TYP == TY_OBJECT) {
    ADDNAMEOFMETHOD(owner, U, OBJECTNAMELL(U, t));
  }
  CUTTEXT(owner, 0, 64);
  SHORTTEXT title;
  ADDTEXT(title, "Type Descriptor");
  if (owner.LEN != 0 && TEXTOF(owner) != "???") {
    std::size_t from = title.LEN;
    ADDTEXT(title, {" For: \"", TEXTOF(owner), "\""});
    // The limit covers the whole suffix, quotes included: 7 characters before the name and 1 after
    // leave room for a name of 56, and the title never passes 15 + 64 = 79.
    CUTTEXT(title, from, 64);
  }
  PRINTTITLEBLK(R, TEXTOF(title), static_cast<int16_t>(TYPETITLELINES(T, pnprm) + 2));

  PRINTBYTES(R, 2, 8);
  SETCOL(R, R.F.TABSTOP);
  SHORTTEXT type;
  ADDTEXT(type, {"Type=", TYPECODECAPTION(T.TYP, T.TMOD)});
  PUTTXT(R, TEXTOF(type));
  PRINTWD(R, "Storage Width (bytes)");
  const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(U);
  if (f.TYPETNAMEAT != UnitImage::NOFIELD) {
    // Looks at the word under the cursor before printing it; either branch then prints that same
    // field.
    LL tname = GETWORD(U, R.F.NEXTLL);
    if (tname == 0) {
      PRINTWD(R, "no Type Name");
    } else {
      SHORTTEXT named;
      ADDTEXT(named, {"Named By ", DSYMBVIEW(U, tname)});
      PRINTLL(R, TEXTOF(named));
    }
  }
  if (f.TYPETBASEAT != UnitImage::NOFIELD) {
    uint16_t tbase = GETWORD(U, R.F.NEXTLL);
    // In a procedure type a nonzero word here links to another method, so it is shown as an LL
    // rather than as a type code.
    if (T.TYP == TY_PROCEDURE && tbase != 0) {
      PRINTLL(R, "Next Method for Object");
    } else {
      PRINTWD(R, tbase == 0 ? "no Built-In Type Code" : "Built-In Type Code");
    }
  }

  switch (T.TYP) {
    case TY_ARRAY:
      PRINTLG(R, "Base Type Desc");
      PRINTLG(R, "Array Bounds");
      break;
    case TY_RECORD:
      PRINTLL(R, "Field List Hash Table");
      PRINTLL(R, "Dict Entry of 1st Field");
      break;
    case TY_OBJECT:
      PRINTLL(R, "Field/Method Hash Table");
      PRINTLL(R, "Field/Method Dictionary");
      PRINTLG(R, NILLG(U, t + TOFS(U, T_OBJTOWNR)) ? "nothing inherited" : "ancestor Object Desc");
      PRINTWD(R, "Size of VMT (bytes)");
      // FFFFh, not zero, marks an absent value in this field and the next.
      PRINTWD(R, GETWORD(U, t + TOFS(U, T_OBJTDMAP)) == 0xFFFF ? "there is no VMT" : "DSeg Map Offset of VMT Skeleton");
      PRINTWD(R, GETWORD(U, t + TOFS(U, T_OBJTVMTO)) == 0xFFFF ? "Object has no VIRTUAL Methods" : "Offset in Object to VMT Pointer");
      // Without a type name field near the start of the descriptor, the object's dictionary entry
      // is printed here instead.
      if (f.TYPETNAMEAT == UnitImage::NOFIELD) {
        SHORTTEXT entry;
        ADDTEXT(entry, {"Dict Entry (", DSYMBVIEW(U, OBJECTNAMELL(U, t)), ")"});
        PRINTLL(R, TEXTOF(entry));
        // TPU9 adds four words of unknown purpose (FFFFh, then zeros).
        for (uint32_t at = TOFS(U, 20); at + 2 <= f.OBJECTSIZE; at += 2) PRINTWD(R, "TURBO Work?");
      } else {
        PRINTWD(R, "Reserved, FFFFh");
        if (GETWORD(U, R.F.NEXTLL) == 0) {
          PRINTWD(R, "no prior Object Type");
        } else {
          PRINTLL(R, "prior Object Type");
        }
        PRINTWD(R, UnitImage::FORMATOF(U).ZEROWORD);
        PRINTWD(R, UnitImage::FORMATOF(U).ZEROWORD);
        PRINTLG(R, "Object Support PROC ???");
        PRINTLG(R, "Object Support PROC ???");
      }
      break;
    case TY_FILE:
    case TY_TEXT:
      PRINTLG(R, "Base File TypeDesc");
      break;
    case TY_PROCEDURE:
      PRINTLG(R, NILLG(U, t + TOFS(U, T_PFRES)) ? "Procedures have no Function Result" : "Function Result Type");
      if (pnprm == 0) {
        PRINTWD(R, "no parameter list");
      } else {
        SHORTTEXT count;
        ADDDECIMAL(count, pnprm);
        ADDTEXT(count, pnprm > 1 ? " Formal Parameters" : " Formal Parameter");
        PRINTWD(R, TEXTOF(count));
        // The counter is wider than pnprm, so a count of 65535 still ends the loop. Parameters are
        // numbered from 1, both in the lookup and in the caption.
        for (uint32_t i = 1; i <= pnprm; ++i) {
          uint8_t alm = GETFORMALPARM(U, t, static_cast<uint16_t>(i)).ALM;
          SHORTTEXT parm;
          ADDTEXT(parm, "Parm ");
          ADDDECIMAL(parm, i);
          ADDTEXT(parm, " TypDesc");
          PRINTLG(R, TEXTOF(parm));
          PRINTSOLOBYTE(R, PASSCAPTION(alm));
        }
      }
      break;
    case TY_SET:
      PRINTLG(R, "Base Set TypeDesc");
      break;
    case TY_POINTER:
      PRINTLG(R, "Base Ptr TypeDesc");
      break;
    case TY_STRING:
      PRINTLG(R, "Type[array of char]");
      PRINTLG(R, "Array Bounds TypeDesc");
      break;
    case TY_INTEGER:
    case TY_BOOLEAN:
    case TY_CHAR:
    case TY_ENUMERATION:
      PRINTBOUND(R, "Subrange Lower Bound");
      PRINTBOUND(R, "Subrange Upper Bound");
      PRINTLG(R, "Upward Compat TypeDesc");
      break;
    default:
      break;
  }
}

}  // namespace Documenter
