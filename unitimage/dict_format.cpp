/*
 * Reads the records of a unit's symbol dictionary out of the image and gives captions for their
 * codes. Nearly every offset comes from the layout that FORMATOF finds for the image, so the same
 * functions serve formats that place or omit fields differently. A caller goes from an entry to
 * its stub with STUBOF and then picks the stub reader by the entry's kind letter; the readers do
 * not check that the kind fits. No state is kept between calls.
 */
#include "unitimage/dict_format.h"

namespace UnitImage {

DICTHEADRECD GETDICTHEAD(UNITHEADPTR U, LL AT) {
  return DICTHEADRECD{GETWORD(U, AT), static_cast<char>(GETBYTE(U, AT + 2u)), GETBYTE(U, AT + 3u)};
}

// The copy stays valid without the image, while the view of DSYMBVIEW points into the image's
// bytes and must not outlive them.
std::string DSYMBOF(UNITHEADPTR U, LL AT, uint8_t MAXLEN) { return std::string(DSYMBVIEW(U, AT, MAXLEN)); }

std::string_view DSYMBVIEW(UNITHEADPTR U, LL AT, uint8_t MAXLEN) {
  return GETSTRINGVIEW(U, static_cast<LL>(AT + DSYMBOFFSET), MAXLEN);
}

LL STUBOF(UNITHEADPTR U, LL AT) { return FORMLL(ADDRSTUB(U, AT)); }

VARSTUB GETVARSTUB(UNITHEADPTR U, LL S) {
  const UNITFORMAT& f = FORMATOF(U);
  const uint32_t s = S;
  // NOFIELD marks a field that the format lacks and is no offset, so it must be tested before it
  // is added to the stub's address. RNXT then reads as 0.
  const uint16_t rnxt = STUBAT(f, SF_RNXT);
  return VARSTUB{GETBYTE(U, s + STUBAT(f, SF_RH)), GETWORD(U, s + STUBAT(f, SF_ROFS)), GETWORD(U, s + STUBAT(f, SF_ROB)),
                 GETLG(U, s + STUBAT(f, SF_RLG)), rnxt == NOFIELD ? LL(0) : GETWORD(U, s + rnxt)};
}

PROCSTUB GETPROCSTUB(UNITHEADPTR U, LL S) {
  const UNITFORMAT& f = FORMATOF(U);
  const uint32_t s = S;
  // SMTH and TFLG2 exist only in some formats; each is compared with NOFIELD on its own and reads
  // as 0 when absent.
  const uint16_t smth = STUBAT(f, SF_SMTH), tflg2 = STUBAT(f, SF_TFLG2);
  return PROCSTUB{GETBYTE(U, s + STUBAT(f, SF_TCOD)), GETWORD(U, s + STUBAT(f, SF_BCOD)),
                  GETWORD(U, s + STUBAT(f, SF_SCOP)), GETWORD(U, s + STUBAT(f, SF_SHSH)),
                  GETWORD(U, s + STUBAT(f, SF_SVMO)), smth == NOFIELD ? LL(0) : GETWORD(U, s + smth),
                  tflg2 == NOFIELD ? uint8_t(0) : GETBYTE(U, s + tflg2)};
}

LL OBJECTNAMELL(UNITHEADPTR U, LL AT) {
  // A format may give the place of the name link outright, and TYPETNAMEAT is then used unshifted.
  // Otherwise the TPU6 offset 18 is moved by TOFS along with the other variant fields.
  uint16_t tname = FORMATOF(U).TYPETNAMEAT;
  return GETWORD(U, AT + (tname != NOFIELD ? tname : TOFS(U, T_OBJTNAME)));
}

LL NEXTMEMBER(UNITHEADPTR U, LL E) {
  const UNITFORMAT& f = FORMATOF(U);
  char kind = KINDAT(U, E);
  if (kind == 'R') {
    VARSTUB v = GETVARSTUB(U, STUBOF(U, E));
    // Where the format has no RNXT, the ROB word of a field's stub serves as the link.
    return STUBAT(f, SF_RNXT) != NOFIELD ? v.RNXT : v.ROB;
  }
  if (kind == 'S') {
    LL stub = STUBOF(U, E);
    // The link of a method is either SMTH inside the stub or a word in what follows the stub,
    // hence the addition of PROCSTUBSIZE.
    if (f.PMETHODNEXTAT == NOFIELD) return GETPROCSTUB(U, stub).SMTH;
    return GETWORD(U, stub + f.PROCSTUBSIZE + f.PMETHODNEXTAT);
  }
  // An entry that is neither a field nor a method ends the walk like a link of 0.
  return 0;
}

UNITSTUB GETUNITSTUB(UNITHEADPTR U, LL S) {
  const UNITFORMAT& f = FORMATOF(U);
  const uint32_t s = S;
  return UNITSTUB{GETWORD(U, s + STUBAT(f, SF_PP)), GETWORD(U, s + STUBAT(f, SF_SIG)), GETWORD(U, s + STUBAT(f, SF_UA)),
                  GETWORD(U, s + STUBAT(f, SF_UZ))};
}

TYPERECD GETTYPERECD(UNITHEADPTR U, LL AT) { return TYPERECD{GETBYTE(U, AT), GETBYTE(U, AT + 1u), GETWORD(U, AT + 2u)}; }

FORMALPARMRCD GETFORMALPARM(UNITHEADPTR U, LL PROCTYPE, uint16_t I) {
  uint32_t at = static_cast<uint32_t>(PROCTYPE) + TOFS(U, T_PFPAR) + FORMALPARMSIZE * (static_cast<uint32_t>(I) - 1);
  return FORMALPARMRCD{GETLG(U, at), GETBYTE(U, at + 4)};
}

uint32_t TYPEDESCSIZE(UNITHEADPTR U, LL AT) {
  const UNITFORMAT& f = FORMATOF(U);
  // The sizes below are those of a 4-byte fixed part, and this is what the format adds to them.
  // OBJECTSIZE is already the whole size and gets no addition. A procedure type with 3 parameters
  // takes 10 + 5 * 3 = 25 bytes when nothing is added.
  uint32_t wider = f.TYPEFIXEDSIZE - 4u;
  switch (GETBYTE(U, AT)) {
    case TY_ARRAY: case TY_STRING: return 12 + wider;
    case TY_RECORD: case TY_FILE: case TY_TEXT: case TY_SET: case TY_POINTER: return 8 + wider;
    case TY_OBJECT: return f.OBJECTSIZE;
    case TY_PROCEDURE: return 10u + wider + FORMALPARMSIZE * static_cast<uint32_t>(GETWORD(U, AT + TOFS(U, T_PNPRM)));
    case TY_INTEGER: case TY_BOOLEAN: case TY_CHAR: case TY_ENUMERATION: return 16 + wider;
    default: return 4 + wider;
  }
}

const char* ENTRYKINDCAPTION(UNITHEADPTR U, char KIND) {
  bool later = FORMATOF(U).ID != FMT_TPU6;
  // Must come before the switch, where 'X' has its TPU6 meaning, "External VAR".
  if (later && KIND == 'X') return "Memory Array";
  if (later && KIND == '[') return "OpenString Type";
  switch (KIND) {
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

bool ONSTACK(UNITHEADPTR U, uint8_t RH) {
  if (RH == RH_VALUEONSTACK || RH == RH_ADDRONSTACK) return true;
  // Codes 2 and 6 count in every format, the ones below only outside TPU6: 22h gives false for a
  // TPU6 unit.
  if (FORMATOF(U).ID == FMT_TPU6) return false;
  return RH == 0x22 || RH == 0x26 || RH == 0x62 || RH == 0x66 || RH == 0xA6;
}

const char* VARKINDCAPTION(UNITHEADPTR U, uint8_t RH) {
  // Codes not matched here go on to the switch shared by all formats. A TPU6 unit skips this one,
  // so 10h yields nullptr there.
  if (FORMATOF(U).ID != FMT_TPU6) {
    switch (RH) {
      case 0x03: return "Absolute VAR (Segment:Offset)";
      case 0x10: return "Absolute VAR (over another VAR)";
      case 0x22: return "Parameter (VALUE on Stack)";
      case 0x26: return "VAR Parameter (ADDRESS on Stack)";
      case 0x62: return "CONST Parameter (VALUE on Stack)";
      case 0x66: return "CONST Parameter (ADDRESS on Stack)";
      case 0xA6: return "Open Array VAR Parameter (ADDRESS)";
      default: break;
    }
  }
  switch (RH) {
    case RH_GLOBAL: return "Global VAR";
    case RH_TYPEDCONST: return "Typed CONST";
    case RH_VALUEONSTACK: return "VAR (VALUE on Stack)";
    case RH_ADDRONSTACK: return "VAR (ADDRESS on Stack)";
    case RH_FIELD: return "Record/Object Field";
    default: return nullptr;
  }
}

// TMOD matters only for floating-point and integer types: 12 with 5 is "Integer", 12 with 3
// "unknown integer type". Unlike the other captions this one is never nullptr.
const char* TYPECODECAPTION(uint8_t TYP, uint8_t TMOD) {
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

}  // namespace UnitImage
