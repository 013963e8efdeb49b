// Byte formats of the symbol dictionary: entries (a head and a stub whose
// layout the kind letter selects), hash tables, type descriptors and the
// formal parameters of procedure types. The records are plain copies read
// through the bounds-checked image access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "unitimage/image_access.h"
#include "unitimage/layout.h"

namespace UnitImage {

// Entry head: HLINK, DFORM, DSYMB (length byte + characters).
struct DICTHEADRECD {
  LL HLINK;        // next entry of the same hash chain; 0 ends the chain
  char DFORM;      // entry kind 'O' .. 'Y'
  uint8_t SYMLEN;  // length of DSYMB
};
inline constexpr uint16_t DSYMBOFFSET = 3;

// Stub variants, by entry kind.
struct CONSTSTUB { LG DTG; };                                    // 'P' (value bytes follow)
struct UNITSTUB { uint16_t PP; uint16_t SIG; LL UA; LL UZ; };    // 'Y'
struct WORDSTUB { uint16_t D; };                                 // 'O', 'T', 'U', 'V'
struct BYTESTUB { uint8_t M; };                                  // 'W'
struct TYPESTUB { LG QTG; };                                     // 'Q', and 'X' (its type LG)
// 'R' (RNXT: a format with it; 0 otherwise)
struct VARSTUB { uint8_t RH; uint16_t ROFS; uint16_t ROB; LG RLG; LL RNXT = 0; };
// 'S' (SMTH: TPU6 only; TFLG2: the later formats only; 0 otherwise)
struct PROCSTUB { uint8_t TCOD; uint16_t BCOD; LL SCOP; LL SHSH; uint16_t SVMO; LL SMTH; uint8_t TFLG2 = 0; };

// Subprogram flags (TCOD).
// 01h: far (the routine returns with RETF); interface routines have it, but so
// has every {$F+} routine of the implementation.
inline constexpr uint8_t TCOD_FAR = 0x01;
inline constexpr uint8_t TCOD_INLINE = 0x02;
inline constexpr uint8_t TCOD_EXTERNAL = 0x08;
inline constexpr uint8_t TCOD_METHOD = 0x10;
inline constexpr uint8_t TCOD_METHODKIND = 0x60;
inline constexpr uint8_t TCOD_INTERRUPT = 0x04;
inline constexpr uint8_t TCOD_ASSEMBLER = 0x80;

// Variable sub-kinds (RH).
inline constexpr uint8_t RH_GLOBAL = 0, RH_TYPEDCONST = 1, RH_VALUEONSTACK = 2, RH_ADDRONSTACK = 6, RH_FIELD = 8;

// Type descriptor: the fixed part. The variant fields are read at their
// offsets below, which are those of a TPU6 unit; a format with a wider fixed
// part moves them all by the same amount (TOFS).
struct TYPERECD {
  uint8_t TYP;   // type code
  uint8_t TMOD;  // modifier (floating-point or integer kind)
  uint16_t SIZ;  // storage width
};

enum TYPEOFFSET : uint16_t {
  T_BASETYPE = 4, T_BOUNDESC = 8,                    // array
  T_RECDHASH = 4, T_RECDDICT = 6,                    // record
  T_OBJTHASH = 4, T_OBJTDICT = 6, T_OBJTOWNR = 8, T_OBJTVMTS = 12, T_OBJTDMAP = 14, T_OBJTVMTO = 16,
  T_OBJTNAME = 18,                                   // object
  T_FILETYPE = 4,                                    // file, text
  T_PFRES = 4, T_PNPRM = 8, T_PFPAR = 10,            // procedure
  T_SETBASE = 4, T_PTRBASE = 4,                      // set, pointer
  T_STRBASE = 4, T_STRBOUND = 8,                     // string
  T_LOBND = 4, T_HIBND = 8, T_CMPAT = 12             // ordinal types
};

enum TYPECODE : uint8_t {
  TY_UNTYPED = 0, TY_ARRAY = 1, TY_RECORD = 2, TY_OBJECT = 3, TY_FILE = 4, TY_TEXT = 5, TY_PROCEDURE = 6,
  TY_SET = 7, TY_POINTER = 8, TY_STRING = 9, TY_FLOAT = 10, TY_REAL = 11, TY_INTEGER = 12, TY_BOOLEAN = 13,
  TY_CHAR = 14, TY_ENUMERATION = 15
};

// One formal parameter of a procedure type (5 bytes).
struct FORMALPARMRCD {
  LG TDG;       // the parameter's type
  uint8_t ALM;  // 2 = value on the stack, 6 = address on the stack
};
inline constexpr uint16_t FORMALPARMSIZE = 5;

// The offset of a descriptor field given by its TPU6 offset, in the
// image's format.
inline uint16_t TOFS(UNITHEADPTR U, uint16_t TPU6OFFSET) {
  return static_cast<uint16_t>(TPU6OFFSET + FORMATOF(U).TYPEFIXEDSIZE - 4);
}
// The LL of the named-type entry of the object type descriptor at AT.
LL OBJECTNAMELL(UNITHEADPTR U, LL AT);
// The next member after the field or method entry E (0 = end of the list).
LL NEXTMEMBER(UNITHEADPTR U, LL E);

// Readers.
DICTHEADRECD GETDICTHEAD(UNITHEADPTR U, LL AT);
// The identifier of the entry at AT, at most MAXLEN characters.
std::string DSYMBOF(UNITHEADPTR U, LL AT, uint8_t MAXLEN = 255);
// The same identifier seen in place in the image.
std::string_view DSYMBVIEW(UNITHEADPTR U, LL AT, uint8_t MAXLEN = 255);
// The LL of the stub of the entry at AT.
LL STUBOF(UNITHEADPTR U, LL AT);
VARSTUB GETVARSTUB(UNITHEADPTR U, LL STUB);
PROCSTUB GETPROCSTUB(UNITHEADPTR U, LL STUB);
UNITSTUB GETUNITSTUB(UNITHEADPTR U, LL STUB);
TYPERECD GETTYPERECD(UNITHEADPTR U, LL AT);
FORMALPARMRCD GETFORMALPARM(UNITHEADPTR U, LL PROCTYPE, uint16_t I);  // I = 1 .. PNPRM
// The bytes a descriptor occupies by its type code (4 for an unknown code).
uint32_t TYPEDESCSIZE(UNITHEADPTR U, LL AT);

// Captions.
// By the entry's kind letter (KINDAT) in the image's format.
const char* ENTRYKINDCAPTION(UNITHEADPTR U, char KIND);  // nullptr for 'R' and unknown kinds
const char* VARKINDCAPTION(UNITHEADPTR U, uint8_t RH);   // nullptr for an unknown RH
// True for the RH codes of parameters and locals (BP-relative).
bool ONSTACK(UNITHEADPTR U, uint8_t RH);
const char* TYPECODECAPTION(uint8_t TYP, uint8_t TMOD);

}  // namespace UnitImage
