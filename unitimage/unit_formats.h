// The unit file formats tpulens reads, as data: for each signature the
// header layout (field offsets and captions), the sizes of the records of
// the tables outside the dictionary, and the dictionary's entry letters,
// stub sizes and type descriptor layout. TP 5.5 ("TPU6") is the reference
// format; TP 6.0 ("TPU9") and TP 7.0 ("TPUQ", also .TPP and .TPW units) keep
// its records and move or widen some of them. Every reader and report takes
// the layout from the image's format, never from the signature itself.
#pragma once

#include <cstdint>

namespace UnitImage {

enum FORMATID : uint8_t { FMT_TPU6, FMT_TPU9, FMT_TPUQ };

// The header fields by meaning; a format places each at its own offset, or
// lacks it (NOFIELD).
enum HFIELD : uint8_t {
  HF_UDIRE, HF_UGHSH, HF_UHPRC, HF_UHCSG, HF_UHDST, HF_UHDSV, HF_UHDLL, HF_URULT, HF_USRCF, HF_ULINE,
  HF_UDBTS, HF_UNDNC, HF_ULBROW, HF_ULCOD, HF_ULTCON, HF_ULPTCH, HF_UNKNX, HF_ULVARS, HF_UHASH2,
  HF_UOVRLY, HF_UOBJL, HF_UBRDEF, HF_UBRSCO, HF_UVTPAD, HEADERFIELDS
};
inline constexpr uint16_t NOFIELD = 0xFFFF;

// How the header report shows a field: as a link ("LL(...)"), as a word, as
// the flag word with its known bits named, or as a run of reserved bytes.
enum FIELDSHOW : uint8_t { SHOWLL, SHOWWD, SHOWFLAGS, SHOWPAD };

struct HEADERLINE {
  HFIELD FIELD;
  FIELDSHOW HOW;
  const char* CAPTION;
  // The field's name where the format renames the field of its place
  // (nullptr: HFIELDNAMES[FIELD]).
  const char* NAME = nullptr;
};

// What a variable entry is, as the program knows it (each format stores its
// own codes for these, VARCODES).
enum VARKIND : uint8_t {
  VK_UNKNOWN,
  VK_GLOBAL,
  VK_TYPEDCONST,
  VK_LOCAL,       // local variable on the stack
  VK_VALUEPARAM,  // parameter passed by value
  VK_VARPARAM,    // parameter passed by address
  VK_FIELD,       // field of a record or object
  VK_ABSOLUTE,    // variable at a fixed address: OWNER the segment, OFFSET the offset
  VK_ABSOLUTEVAR, // variable over another: OFFSET the other's stub, OWNER its unit's identity
  VK_SELF,        // a method's Self
  VK_CONSTPARAM,  // CONST parameter
  VK_OPENPARAM    // VAR open-array parameter (its type is the element type)
};

// A stored code and what it means.
struct VARCODE {
  uint8_t CODE;
  VARKIND KIND;  // VK_VALUEPARAM stands for "value on the stack" (a local when negative)
};

// The names of the header fields (as the JSON document calls them), by HFIELD.
extern const char* const HFIELDNAMES[HEADERFIELDS];

// The fields of the stubs of dictionary entries, by meaning (the names the
// reference format gives them).
enum STUBFIELD : uint8_t {
  SF_D, SF_DTG, SF_QTG, SF_M, SF_RH, SF_ROFS, SF_ROB, SF_RNXT, SF_RLG, SF_TCOD, SF_TFLG2, SF_BCOD, SF_SCOP,
  SF_SHSH, SF_SVMO, SF_SMTH, SF_PP, SF_SIG, SF_UA, SF_UZ, SF_USES, STUBFIELDS
};
extern const char* const STUBFIELDNAMES[STUBFIELDS];

// How the listing shows a stub field: a word, a link in this unit (LL), a
// link that may lead into another unit (LG), a byte.
enum STUBSHOW : uint8_t { STUBWORD, STUBLL, STUBLG, STUBBYTE };

// One field of the stub of the entries of one kind: the kind's reference
// letter, the field, its offset in the stub and its size, how the listing
// shows it and its caption there (nullptr: the listing makes the caption
// from the field's value).
struct STUBFIELDDEF {
  char KIND;
  STUBFIELD FIELD;
  uint8_t AT;
  uint8_t SIZE;
  STUBSHOW SHOW;
  const char* CAPTION;
};

// A named bit of the header's flag word.
struct FLAGBIT {
  uint16_t MASK;
  const char* NAME;
};

struct UNITFORMAT {
  FORMATID ID;
  char SIGNATURE[5];
  const char* COMPILER;          // the compiler that writes the format
  uint16_t HEADERSIZE;
  uint16_t FIELDAT[HEADERFIELDS];  // offset of each field, or NOFIELD
  const HEADERLINE* LINES;       // the header's fields after the filler, in file order
  uint16_t LINECOUNT;
  uint16_t VTPADSIZE;            // size of the reserved run at UVTPAD
  const FLAGBIT* FLAGBITS;
  uint16_t FLAGBITCOUNT;

  // Tables outside the dictionary.
  uint16_t PROCRECSIZE;     // PROC map record
  uint16_t PROCCSEGAT;      // CSEGOFS in it; CSEGJMP follows
  uint16_t DONORNAMEAT;     // UDENAM in a unit-list record (UDEXXX first)
  uint16_t TRACEHEADSIZE;   // trace record head; TREXEC follows
  uint16_t TRHDRAT;         // TRHDR in the head, or NOFIELD
  uint16_t TRPFXAT;         // TRPFX; TRBEG and TRLNOS follow it
  bool LONGCOUNTS;          // a TREXEC byte of 80h or more starts a 15-bit count
                            // (else only 80h is an escape before a count byte)
  bool RELOUNITHIGH;        // RLOFLG bits 3-0 are bits 11-8 of the unit-list offset

  // Dictionary.
  char KINDOF[128];         // the reference-format kind letter of each stored DFORM
                            // letter (0: no such entry kind)
  bool PRIVATEBIT;          // DFORM bit 7 marks a member declared PRIVATE
  // The stubs' fields of every entry kind, kind by kind in file order.
  const STUBFIELDDEF* STUBLAYOUT;
  uint16_t STUBLAYOUTCOUNT;
  uint16_t VARSTUBSIZE;     // 'R' stub
  uint16_t UNITSTUBSIZE;    // 'Y' stub
  uint16_t PROCSTUBSIZE;    // 'S' stub; the procedure type follows it
  uint16_t TYPEFIXEDSIZE;   // TYP, TMOD, SIZ, then these new words
  uint16_t TYPETNAMEAT;     // TNAME, or NOFIELD
  uint16_t TYPETBASEAT;     // TBASE, or NOFIELD
  uint16_t OBJECTSIZE;      // object descriptor (TPU9: the TPU6 fields moved by 2, then 4 words)
  uint16_t PMETHODNEXTAT;   // next-member word of a method's procedure type, or NOFIELD
  uint16_t ENUMGAPSIZE;     // bytes between an enumeration's set and its constants
  // The meanings of a variable stub's RH codes, and of a formal parameter's
  // ALM codes.
  const VARCODE* VARCODES;
  uint16_t VARCODECOUNT;
  const VARCODE* PARAMMODES;
  uint16_t PARAMMODECOUNT;

  // The processor level the code is disassembled at (0 = 8086 .. 3 = 80386).
  uint8_t CODELEVEL;
  // The largest unit the header can describe: 64 KiB in TPU6; in the later
  // formats the non-code part and each area after it up to 64 KiB.
  uint32_t MAXUNITSIZE;
  // Inline code is a list of tagged items (a code byte, a code word, the
  // address of a variable or of a typed constant), not raw bytes.
  bool INLINEITEMS;
  // The caption of the words the format always holds 0 in: a unit-list
  // record's first word, a source-file record's pad, the DLL list's words.
  const char* ZEROWORD;
  // The map headings' two lines (5 characters each) over a CSeg or DSeg map
  // record's first word, which the format always holds 0, and (11
  // characters each) over a VAR map record's last two words.
  const char* ZEROHEADING[2];
  const char* VARTAILHEADING[2];
  // The caption of a CONST map block that no object type owns (typed constants).
  const char* UNOWNEDBLOCK;
};

// The meaning of variable code C in CODES[0, COUNT) (VK_UNKNOWN for none).
VARKIND VARKINDOF(const VARCODE* CODES, uint16_t COUNT, uint8_t C);

// The offset of field F in the stubs of format FMT, or NOFIELD when they
// have none.
uint16_t STUBAT(const UNITFORMAT& FMT, STUBFIELD F);

// The fields of the stubs of kind KIND (a reference letter) in FMT, in file
// order: a pointer to the first and their number (0 for a kind without
// fields).
struct STUBFIELDLIST {
  const STUBFIELDDEF* FIRST;
  uint16_t COUNT;
  const STUBFIELDDEF* begin() const { return FIRST; }
  const STUBFIELDDEF* end() const { return FIRST + COUNT; }
};
STUBFIELDLIST STUBFIELDSOF(const UNITFORMAT& FMT, char KIND);

// The largest unit of any format.
inline constexpr uint32_t MAXANYUNITSIZE = 6u * 65536u;

extern const UNITFORMAT TPU6FORMAT;
extern const UNITFORMAT TPU9FORMAT;
extern const UNITFORMAT TPUQFORMAT;

// The format of the signature at SIG (4 bytes), or nullptr.
const UNITFORMAT* FORMATOFSIGNATURE(const uint8_t* SIG);

// A signature of a unit format that is recognised but not read, with the
// compiler that writes it; nullptr when SIG is no such signature.
const char* REFUSEDCOMPILER(const uint8_t* SIG);

}  // namespace UnitImage
