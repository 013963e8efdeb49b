/*
 * Turns raw bytes of a unit image into dictionary records and supplies the captions for their
 * codes. Readers take the unit and a location, fetch bytes and words at fixed offsets, and return
 * records by value, so they keep no state and can be called in any order. A caller goes from an
 * entry's head to its stub with STUBOF, then picks the stub reader that fits the entry's kind, as
 * the dictionary survey does.
 */
#include "dictionary/dict_format.h"

namespace Documenter {

using UnitImage::GETBYTE;
using UnitImage::GETLG;
using UnitImage::GETWORD;

DICTHEADRECD GETDICTHEAD(UNITHEADPTR U, LL AT) {
  return DICTHEADRECD{GETWORD(U, AT), static_cast<char>(GETBYTE(U, AT + 2u)), GETBYTE(U, AT + 3u)};
}

std::string DSYMBOF(UNITHEADPTR U, LL AT, uint8_t MAXLEN) {
  return UnitImage::GETSTRING(U, static_cast<LL>(AT + DSYMBOFFSET), MAXLEN);
}

// The stub readers below expect this location, not the entry's own; given AT itself they would
// take header bytes for stub fields.
LL STUBOF(UNITHEADPTR U, LL AT) { return UnitImage::FORMLL(UnitImage::ADDRSTUB(U, AT)); }

// Fields are packed: after the leading byte the words sit at odd offsets. The braces fill VARSTUB
// by position, so its member order must match.
VARSTUB GETVARSTUB(UNITHEADPTR U, LL S) {
  return VARSTUB{GETBYTE(U, S), GETWORD(U, S + 1u), GETWORD(U, S + 3u), GETLG(U, S + 5u)};
}

PROCSTUB GETPROCSTUB(UNITHEADPTR U, LL S) {
  return PROCSTUB{GETBYTE(U, S),      GETWORD(U, S + 1u), GETWORD(U, S + 3u),
                  GETWORD(U, S + 5u), GETWORD(U, S + 7u), GETWORD(U, S + 9u)};
}

UNITSTUB GETUNITSTUB(UNITHEADPTR U, LL S) {
  return UNITSTUB{GETWORD(U, S), GETWORD(U, S + 2u), GETWORD(U, S + 4u), GETWORD(U, S + 6u)};
}

TYPERECD GETTYPERECD(UNITHEADPTR U, LL AT) { return TYPERECD{GETBYTE(U, AT), GETBYTE(U, AT + 1u), GETWORD(U, AT + 2u)}; }

FORMALPARMRCD GETFORMALPARM(UNITHEADPTR U, LL PROCTYPE, uint16_t I) {
  uint32_t at = static_cast<uint32_t>(PROCTYPE) + T_PFPAR + FORMALPARMSIZE * (static_cast<uint32_t>(I) - 1);
  return FORMALPARMRCD{GETLG(U, at), GETBYTE(U, at + 4)};
}

// Only a procedure's size varies: with 3 parameters it is 10 + 3 * FORMALPARMSIZE. Codes not
// listed count as the 4 bytes GETTYPERECD reads.
uint32_t TYPEDESCSIZE(UNITHEADPTR U, LL AT) {
  switch (GETBYTE(U, AT)) {
    case TY_ARRAY: case TY_STRING: return 12;
    case TY_RECORD: case TY_FILE: case TY_TEXT: case TY_SET: case TY_POINTER: return 8;
    case TY_OBJECT: return 20;
    case TY_PROCEDURE: return 10u + FORMALPARMSIZE * static_cast<uint32_t>(GETWORD(U, AT + T_PNPRM));
    case TY_INTEGER: case TY_BOOLEAN: case TY_CHAR: case TY_ENUMERATION: return 16;
    default: return 4;
  }
}

// Null for unknown letters and also for 'R', the variables, which VARKINDCAPTION tells apart; test
// the result before making a string of it.
const char* ENTRYKINDCAPTION(char DFORM) {
  switch (DFORM) {
    case 'O': return "GOTO Label";
    case 'P': return "Constant";
    case 'Q': return "Named Type";
    case 'S': return "User Subprogram/Method";
    case 'T': return "Built-In Procedure";
    case 'U': return "Built-In Function";
    case 'V': return "Built-In \"NEW\"";
    case 'W': return "Port Array";
    case 'X': return "External VAR";
    case 'Y': return "Unit";
    default: return nullptr;
  }
}

// Compares the whole byte, so a value with any additional bit set gives null.
const char* VARKINDCAPTION(uint8_t RH) {
  switch (RH) {
    case RH_GLOBAL: return "Global VAR";
    case RH_TYPEDCONST: return "Typed CONST";
    case RH_VALUEONSTACK: return "VAR (VALUE on Stack)";
    case RH_ADDRONSTACK: return "VAR (ADDRESS on Stack)";
    case RH_FIELD: return "Record/Object Field";
    default: return nullptr;
  }
}

// TMOD matters only for floats and integers: TY_INTEGER with 5 gives "Integer", with 3 "unknown
// integer type". Unlike the captions above, there is always a text.
std::string TYPECODECAPTION(uint8_t TYP, uint8_t TMOD) {
  switch (TYP) {
    case TY_UNTYPED: return "un-typed";
    case TY_ARRAY: return "Array";
    case TY_RECORD: return "Record";
    case TY_OBJECT: return "Object";
    case TY_FILE: return "File";
    case TY_TEXT: return "Text";
    case TY_PROCEDURE: return "Procedure";
    case TY_SET: return "Set";
    case TY_POINTER: return "Pointer";
    case TY_STRING: return "String";
    case TY_FLOAT:
      switch (TMOD) {
        case 0: return "Single";
        case 2: return "Extended";
        case 4: return "Double";
        case 6: return "Comp";
        default: return "8087-Floating?";
      }
    case TY_REAL: return "Real";
    case TY_INTEGER:
      switch (TMOD) {
        case 0: return "un-named byte integer";
        case 1: return "ShortInt";
        case 2: return "Byte";
        case 4: return "un-named word integer";
        case 5: return "Integer";
        case 6: return "Word";
        case 12: return "un-named double-word integer";
        case 13: return "LongInt";
        default: return "unknown integer type";
      }
    case TY_BOOLEAN: return "Boolean";
    case TY_CHAR: return "Char";
    case TY_ENUMERATION: return "enumeration";
    default: return "unknown type code";
  }
}

}  // namespace Documenter
