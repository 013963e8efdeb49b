/*
 * Describes the three unit formats as constant tables and finds the right table for a file. A
 * four-byte signature selects one UNITFORMAT, which carries header offsets, record sizes, stub
 * layouts and code tables; the lookups then answer questions from that description or from a table
 * it points to. The format objects are built at compile time, with WITHKINDS filling in the map
 * from stored kind letters to reference letters. Nothing here changes at run time, so there is no
 * call order to keep and the returned pointers stay valid for the whole program. The tables are
 * tied together by position and by size, so a change to one often needs a matching change in
 * another.
 */
#include "unitimage/unit_formats.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace UnitImage {

namespace {

// Zero could not mark a missing field, because 0 is a real offset, as in TPU6's PROCCSEGAT. The
// one-letter name keeps the positional FIELDAT rows below short.
constexpr uint16_t N = NOFIELD;

// The word fields from UDIRE (offset 8) on; each format lists those it has,
// in file order.
constexpr HEADERLINE UDIRE{HF_UDIRE, SHOWLL, "Dict Entry-This Unit"};
constexpr HEADERLINE UGHSH{HF_UGHSH, SHOWLL, "Interface Hash Table"};
constexpr HEADERLINE UHPRC{HF_UHPRC, SHOWLL, "PROC Map"};
constexpr HEADERLINE UHCSG{HF_UHCSG, SHOWLL, "CSeg Map"};
constexpr HEADERLINE UHDST{HF_UHDST, SHOWLL, "DSeg Map-Typed CONSTs"};
constexpr HEADERLINE UHDSV{HF_UHDSV, SHOWLL, "DSeg Map-Global VARs"};
constexpr HEADERLINE UHDLL{HF_UHDLL, SHOWLL, "List of DLL Imports"};
constexpr HEADERLINE URULT{HF_URULT, SHOWLL, "List of Donor Units"};
constexpr HEADERLINE USRCF{HF_USRCF, SHOWLL, "List of Source Files"};
constexpr HEADERLINE ULINE{HF_ULINE, SHOWLL, "Source Line Map"};
constexpr HEADERLINE UDBTS{HF_UDBTS, SHOWLL, "Debug TRACE Step Controls"};
constexpr HEADERLINE UNDNC{HF_UNDNC, SHOWLL, "end NON-CODE part of Unit"};
// From here on the values are mostly byte counts, shown as plain words; a link would treat the
// number as a place in the unit.
constexpr HEADERLINE ULBROW{HF_ULBROW, SHOWWD, "Size of Browser Data"};
constexpr HEADERLINE ULCOD{HF_ULCOD, SHOWWD, "Size of Code in CSeg's"};
constexpr HEADERLINE ULTCON{HF_ULTCON, SHOWWD, "Size of CONST Data in DSeg's"};
constexpr HEADERLINE ULPTCH{HF_ULPTCH, SHOWWD, "Size of Relocation List"};
constexpr HEADERLINE UNKNX{HF_UNKNX, SHOWWD, "unknown function (VIRTUAL Methods?)"};
// Shares HF_UNKNX with the line above, so both read the same FIELDAT slot. The fourth initialiser
// replaces the name that HFIELDNAMES would give; without it the TP 6.0 and 7.0 reports would call
// this field UNKNX.
constexpr HEADERLINE ULCREL{HF_UNKNX, SHOWWD, "Size of CONST Relocation List", "ULCREL"};
constexpr HEADERLINE ULVARS{HF_ULVARS, SHOWWD, "Size of Global VARs in DSeg's"};
constexpr HEADERLINE UHASH2{HF_UHASH2, SHOWLL, "DEBUG Hash Table"};
constexpr HEADERLINE UOVRLY{HF_UOVRLY, SHOWWD, "Flags Overlay if non-zero ?"};
// The same slot as UOVRLY, renamed in the same way. SHOWFLAGS relies on the format's FLAGBITS, so
// a format that lists this line needs a flag table; TPU6 has none and lists UOVRLY instead.
constexpr HEADERLINE UFLAGS{HF_UOVRLY, SHOWFLAGS, "Unit Flags", "UFLAGS"};
constexpr HEADERLINE UOBJL{HF_UOBJL, SHOWLL, "Last Object Type"};
constexpr HEADERLINE UBRDEF{HF_UBRDEF, SHOWWD, "Size of Browser Definitions"};
constexpr HEADERLINE UBRSCO{HF_UBRSCO, SHOWWD, "Browser Scopes at Offset"};
// A run of bytes, not a word: its length is the format's VTPADSIZE, and start plus length must
// give HEADERSIZE. For TPUQ that is 36h + 42 = 54 + 42 = 96.
constexpr HEADERLINE UVTPAD{HF_UVTPAD, SHOWPAD, "Reserved, Zero"};

// A field listed here must have an offset in the format's FIELDAT, since NOFIELD is not a place to
// read from. TPU6 has 18 offsets but 17 lines: the reserved run at 2Ah is placed but not listed.
constexpr HEADERLINE TPU6LINES[] = {UDIRE, UGHSH, UHPRC, UHCSG, UHDST,  UHDSV,  URULT, USRCF, UDBTS,
                                    UNDNC, ULCOD, ULTCON, ULPTCH, UNKNX, ULVARS, UHASH2, UOVRLY};
constexpr HEADERLINE TPU9LINES[] = {UDIRE,  UGHSH, UHPRC,  UHCSG,  UHDST,  UHDSV,  UHDLL,
                                    URULT,  USRCF, UDBTS,  UNDNC,  ULCOD,  ULTCON, ULPTCH,
                                    ULCREL, ULVARS, UHASH2, UFLAGS, UVTPAD};
// Lists all 24 header fields, as TPUQ is the format whose FIELDAT row has no gaps.
constexpr HEADERLINE TPUQLINES[] = {UDIRE,  UGHSH,  UHPRC,  UHCSG,  UHDST,  UHDSV,  UHDLL,  URULT,
                                    USRCF,  ULINE,  UDBTS,  UNDNC,  ULBROW, ULCOD,  ULTCON, ULPTCH,
                                    ULCREL, ULVARS, UHASH2, UFLAGS, UOBJL,  UBRDEF, UBRSCO, UVTPAD};

constexpr FLAGBIT TPU9FLAGS[] = {{0x0002, "$O+"}};
// The masks are single, distinct bits, so names combine freely: a word of 0103h has $N+, $O+ and
// DPMI set. The entries are not in mask order, so a search must not rely on it.
constexpr FLAGBIT TPUQFLAGS[] = {
    {0x0001, "$N+"}, {0x0002, "$O+"}, {0x0008, "$G+"}, {0x0100, "DPMI"}, {0x0200, "Windows"},
    {0x0010, "Moveable?"}, {0x1000, "Discardable?"}, {0x0040, "Preload?"},
};

// The stubs' fields. A caption of nullptr is made from the field's value.
constexpr STUBFIELDDEF TPU6STUBS[] = {
    {'O', SF_D, 0, 2, STUBWORD, "Code Offset for Jump?\?\?)"},
    {'P', SF_DTG, 0, 4, STUBLG, "type descriptor"},
    {'Q', SF_QTG, 0, 4, STUBLG, "type descriptor"},
    {'R', SF_RH, 0, 1, STUBBYTE, nullptr},   {'R', SF_ROFS, 1, 2, STUBWORD, nullptr},
    {'R', SF_ROB, 3, 2, STUBWORD, nullptr},  {'R', SF_RLG, 5, 4, STUBLG, "type descriptor"},
    {'S', SF_TCOD, 0, 1, STUBBYTE, nullptr}, {'S', SF_BCOD, 1, 2, STUBWORD, nullptr},
    {'S', SF_SCOP, 3, 2, STUBWORD, nullptr}, {'S', SF_SHSH, 5, 2, STUBWORD, nullptr},
    {'S', SF_SVMO, 7, 2, STUBWORD, nullptr}, {'S', SF_SMTH, 9, 2, STUBWORD, nullptr},
    {'T', SF_D, 0, 2, STUBWORD, "unknown purpose"},
    {'U', SF_D, 0, 2, STUBWORD, "unknown purpose"},
    {'V', SF_D, 0, 2, STUBWORD, "unknown purpose"},
    {'W', SF_M, 0, 1, STUBBYTE, "0=byte array, 1=word array"},
    {'X', SF_QTG, 0, 4, STUBLG, "type descriptor"},
    {'Y', SF_PP, 0, 2, STUBWORD, "TURBO Work?"},   {'Y', SF_SIG, 2, 2, STUBWORD, "unknown purpose-signature???"},
    {'Y', SF_UA, 4, 2, STUBLL, "next unit in list"}, {'Y', SF_UZ, 6, 2, STUBLL, "prior unit in list"},
};
// TP 6.0: a routine's stub has TFLG2 (kept 0) after TCOD, and no SMTH. The
// later formats' captions name what is known of their fields: a unit entry's
// SIG is the interface check value of that unit, the words of built-ins hold
// the routine's number, a label's word is no code offset.
constexpr STUBFIELDDEF TPU9STUBS[] = {
    {'O', SF_D, 0, 2, STUBWORD, "label word, purpose unknown"},
    {'P', SF_DTG, 0, 4, STUBLG, "type descriptor"},
    {'Q', SF_QTG, 0, 4, STUBLG, "type descriptor"},
    {'R', SF_RH, 0, 1, STUBBYTE, nullptr},   {'R', SF_ROFS, 1, 2, STUBWORD, nullptr},
    {'R', SF_ROB, 3, 2, STUBWORD, nullptr},  {'R', SF_RLG, 5, 4, STUBLG, "type descriptor"},
    {'S', SF_TCOD, 0, 1, STUBBYTE, nullptr}, {'S', SF_TFLG2, 1, 1, STUBBYTE, "Flags (TFLG2), Zero"},
    {'S', SF_BCOD, 2, 2, STUBWORD, nullptr}, {'S', SF_SCOP, 4, 2, STUBWORD, nullptr},
    {'S', SF_SHSH, 6, 2, STUBWORD, nullptr}, {'S', SF_SVMO, 8, 2, STUBWORD, nullptr},
    {'T', SF_D, 0, 2, STUBWORD, "built-in routine number, then 0"},
    {'U', SF_D, 0, 2, STUBWORD, "built-in routine number, then 00h/40h/C0h"},
    {'V', SF_D, 0, 2, STUBWORD, "Reserved, Zero"},
    {'W', SF_M, 0, 1, STUBBYTE, "0=byte array, 1=word array"},
    {'X', SF_QTG, 0, 4, STUBLG, "type descriptor"},
    {'Y', SF_PP, 0, 2, STUBWORD, "Reserved, Zero"},   {'Y', SF_SIG, 2, 2, STUBWORD, "interface check value"},
    {'Y', SF_UA, 4, 2, STUBLL, "next unit in list"}, {'Y', SF_UZ, 6, 2, STUBLL, "prior unit in list"},
};
// TP 7.0: a variable's stub has the next member (RNXT), a routine's TFLG2
// tells its stack frame, a unit's whether the interface uses it.
constexpr STUBFIELDDEF TPUQSTUBS[] = {
    {'O', SF_D, 0, 2, STUBWORD, "label word, purpose unknown"},
    {'P', SF_DTG, 0, 4, STUBLG, "type descriptor"},
    {'Q', SF_QTG, 0, 4, STUBLG, "type descriptor"},
    {'R', SF_RH, 0, 1, STUBBYTE, nullptr},   {'R', SF_ROFS, 1, 2, STUBWORD, nullptr},
    {'R', SF_ROB, 3, 2, STUBWORD, nullptr},  {'R', SF_RNXT, 5, 2, STUBWORD, nullptr},
    {'R', SF_RLG, 7, 4, STUBLG, "type descriptor"},
    {'S', SF_TCOD, 0, 1, STUBBYTE, nullptr}, {'S', SF_TFLG2, 1, 1, STUBBYTE, nullptr},
    {'S', SF_BCOD, 2, 2, STUBWORD, nullptr}, {'S', SF_SCOP, 4, 2, STUBWORD, nullptr},
    {'S', SF_SHSH, 6, 2, STUBWORD, nullptr}, {'S', SF_SVMO, 8, 2, STUBWORD, nullptr},
    {'T', SF_D, 0, 2, STUBWORD, "built-in routine number, then 0"},
    {'U', SF_D, 0, 2, STUBWORD, "built-in routine number, then 00h/40h/C0h"},
    {'V', SF_D, 0, 2, STUBWORD, "Reserved, Zero"},
    {'W', SF_M, 0, 1, STUBBYTE, "0=byte array, 1=word array"},
    {'X', SF_QTG, 0, 4, STUBLG, "type descriptor"},
    {'Y', SF_PP, 0, 2, STUBWORD, "Reserved, Zero"},   {'Y', SF_SIG, 2, 2, STUBWORD, "interface check value"},
    {'Y', SF_UA, 4, 2, STUBLL, "next unit in list"}, {'Y', SF_UZ, 6, 2, STUBLL, "prior unit in list"},
    {'Y', SF_USES, 8, 1, STUBBYTE, "1=INTERFACE uses, 0=IMPLEMENTATION"},
};

// The variable codes (RH) and parameter modes (ALM) of each format.
constexpr VARCODE TPU6VARCODES[] = {{0, VK_GLOBAL}, {1, VK_TYPEDCONST}, {2, VK_VALUEPARAM}, {3, VK_ABSOLUTE},
                                    {6, VK_VARPARAM}, {8, VK_FIELD}, {0x10, VK_ABSOLUTEVAR}};
// TP 6.0: the 20h bit marks a parameter; 02h alone is a local variable.
constexpr VARCODE TPU9VARCODES[] = {{0, VK_GLOBAL}, {1, VK_TYPEDCONST},  {2, VK_LOCAL},        {3, VK_ABSOLUTE},
                                    {8, VK_FIELD},  {0x10, VK_ABSOLUTEVAR}, {0x22, VK_VALUEPARAM}, {0x26, VK_VARPARAM}};
// TP 7.0: as TP 6.0, with Self, CONST and open-array parameters.
constexpr VARCODE TPUQVARCODES[] = {{0, VK_GLOBAL},         {1, VK_TYPEDCONST},    {2, VK_LOCAL},
                                    {3, VK_ABSOLUTE},       {6, VK_SELF},          {8, VK_FIELD},
                                    {0x10, VK_ABSOLUTEVAR}, {0x22, VK_VALUEPARAM}, {0x26, VK_VARPARAM},
                                    {0x62, VK_CONSTPARAM},  {0x66, VK_CONSTPARAM}, {0xA6, VK_OPENPARAM}};
// Parameter modes use other numbers than the variable codes: TPU9 has 22h for a value parameter's
// stub but 2 for its mode. The two tables therefore cannot stand in for each other.
constexpr VARCODE VALUEORADDRESS[] = {{2, VK_VALUEPARAM}, {6, VK_VARPARAM}};
// Clearing the 20h bit of a variable code does not always give the mode: 62h pairs with 42h, but
// an open array is A6h in both tables.
constexpr VARCODE TPUQPARAMMODES[] = {{2, VK_VALUEPARAM}, {6, VK_VARPARAM}, {0x42, VK_CONSTPARAM}, {0xA6, VK_OPENPARAM}};

// Kind letters: TPU6 and TPU9 store the reference letters 'O' to 'Y'; TPUQ
// numbers the kinds anew from 'O' (constant) to '[' (OpenString). Unused
// letters map to 0.
struct KINDMAP {
  char STORED;
  // The letter that STUBLAYOUT and STUBFIELDSOF go by, whatever letter the file holds.
  char KIND;
};
// An identity map is still needed, because a letter without a pair ends up as 0 in KINDOF and so
// counts as no entry kind.
constexpr KINDMAP SAMEKINDS[] = {{'O', 'O'}, {'P', 'P'}, {'Q', 'Q'}, {'R', 'R'}, {'S', 'S'}, {'T', 'T'},
                                 {'U', 'U'}, {'V', 'V'}, {'W', 'W'}, {'X', 'X'}, {'Y', 'Y'}};
// The same letter can mean different things before and after mapping: a stored 'S' is a unit
// ('Y'), while a subprogram is stored as 'R'. Map a letter once and never map the result again.
// '[' has no reference counterpart, so it keeps its own letter, and TPUQSTUBS gives it no fields.
constexpr KINDMAP TPUQKINDS[] = {{'O', 'P'}, {'P', 'Q'}, {'Q', 'R'}, {'R', 'S'}, {'S', 'Y'}, {'U', 'O'},
                                 {'V', 'T'}, {'W', 'U'}, {'X', 'V'}, {'Y', 'W'}, {'Z', 'X'}, {'[', '['}};

// Takes the description by value, fills in KINDOF and returns the copy. Because the results
// initialise constexpr objects, a stored letter of 128 or more would index past KINDOF and stop
// the build instead of corrupting memory.
template <std::size_t K>
constexpr UNITFORMAT WITHKINDS(UNITFORMAT F, const KINDMAP (&MAP)[K]) {
  // Makes letters missing from MAP give 0 whatever F held before.
  for (char& c : F.KINDOF) c = 0;
  // The cast keeps the index from going negative where char is signed. If a stored letter appeared
  // twice, the later pair would win.
  for (const KINDMAP& m : MAP) F.KINDOF[static_cast<unsigned char>(m.STORED)] = m.KIND;
  return F;
}

}  // namespace

// The field offsets, in the order of HFIELD: UDIRE UGHSH UHPRC UHCSG UHDST
// UHDSV UHDLL URULT USRCF ULINE UDBTS UNDNC ULBROW ULCOD ULTCON ULPTCH UNKNX
// ULVARS UHASH2 UOVRLY UOBJL UBRDEF UBRSCO UVTPAD.
constexpr UNITFORMAT TPU6FORMAT = WITHKINDS(
    UNITFORMAT{.ID = FMT_TPU6, .SIGNATURE = "TPU6", .COMPILER = "Turbo Pascal 5.5", .HEADERSIZE = 64,
               .FIELDAT = {0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, N, 0x14, 0x16, N, 0x18, 0x1A, N, 0x1C, 0x1E, 0x20,
                           0x22, 0x24, 0x26, 0x28, N, N, N, 0x2A},
               .LINES = TPU6LINES, .LINECOUNT = std::size(TPU6LINES), .VTPADSIZE = 22,
               .FLAGBITS = nullptr, .FLAGBITCOUNT = 0,
               .PROCRECSIZE = 4, .PROCCSEGAT = 0, .DONORNAMEAT = 2, .TRACEHEADSIZE = 10, .TRHDRAT = N,
               .TRPFXAT = 4, .LONGCOUNTS = false, .RELOUNITHIGH = false,
               .KINDOF = {}, .PRIVATEBIT = false, .STUBLAYOUT = TPU6STUBS, .STUBLAYOUTCOUNT = std::size(TPU6STUBS),
               .VARSTUBSIZE = 9, .UNITSTUBSIZE = 8, .PROCSTUBSIZE = 11,
               .TYPEFIXEDSIZE = 4, .TYPETNAMEAT = N, .TYPETBASEAT = N, .OBJECTSIZE = 20, .PMETHODNEXTAT = N,
               .ENUMGAPSIZE = 0, .VARCODES = TPU6VARCODES, .VARCODECOUNT = std::size(TPU6VARCODES),
               .PARAMMODES = VALUEORADDRESS, .PARAMMODECOUNT = std::size(VALUEORADDRESS), .CODELEVEL = 0,
               .MAXUNITSIZE = 65535, .INLINEITEMS = false, .ZEROWORD = "TURBO Work?",
               .ZEROHEADING = {"Turbo", "Work?"},
               .VARTAILHEADING = {"Usage Usage", " ???   ??? "}, .UNOWNEDBLOCK = "Owned By ???"},
    SAMEKINDS);

// Against TPU6, the PROC map record grows to 8 bytes with its CSeg words at 4, and a type
// descriptor gains TBASE at 4, so its fixed part is 6 bytes. The stub sizes must agree with
// TPU9STUBS: the last 'S' field starts at 8 and takes 2 bytes, giving PROCSTUBSIZE 10.
constexpr UNITFORMAT TPU9FORMAT = WITHKINDS(
    UNITFORMAT{.ID = FMT_TPU9, .SIGNATURE = "TPU9", .COMPILER = "Turbo Pascal 6.0", .HEADERSIZE = 80,
               .FIELDAT = {0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, N, 0x1A, 0x1C, N, 0x1E, 0x20,
                           0x22, 0x24, 0x26, 0x28, 0x2A, N, N, N, 0x2C},
               .LINES = TPU9LINES, .LINECOUNT = std::size(TPU9LINES), .VTPADSIZE = 36,
               .FLAGBITS = TPU9FLAGS, .FLAGBITCOUNT = std::size(TPU9FLAGS),
               .PROCRECSIZE = 8, .PROCCSEGAT = 4, .DONORNAMEAT = 2, .TRACEHEADSIZE = 10, .TRHDRAT = N,
               .TRPFXAT = 4, .LONGCOUNTS = true, .RELOUNITHIGH = true,
               .KINDOF = {}, .PRIVATEBIT = false, .STUBLAYOUT = TPU9STUBS, .STUBLAYOUTCOUNT = std::size(TPU9STUBS),
               .VARSTUBSIZE = 9, .UNITSTUBSIZE = 8, .PROCSTUBSIZE = 10,
               .TYPEFIXEDSIZE = 6, .TYPETNAMEAT = N, .TYPETBASEAT = 4, .OBJECTSIZE = 30, .PMETHODNEXTAT = 4,
               .ENUMGAPSIZE = 2, .VARCODES = TPU9VARCODES, .VARCODECOUNT = std::size(TPU9VARCODES),
               .PARAMMODES = VALUEORADDRESS, .PARAMMODECOUNT = std::size(VALUEORADDRESS), .CODELEVEL = 3,
               .MAXUNITSIZE = 5u * 65536u, .INLINEITEMS = true, .ZEROWORD = "Reserved, Zero",
               .ZEROHEADING = {"Zero ", "     "},
               .VARTAILHEADING = {"Zero  Zero", ""}, .UNOWNEDBLOCK = "Typed CONSTs"},
    SAMEKINDS);

// TRHDR at 4 pushes TRPFX from 4 to 6 and the trace head from 10 to 12 bytes. RNXT likewise moves
// RLG to 7, so a variable stub is 7 + 4 = 11 bytes, and USES at 8 makes a unit stub 9. Change
// these sizes together with TPUQSTUBS.
constexpr UNITFORMAT TPUQFORMAT = WITHKINDS(
    UNITFORMAT{.ID = FMT_TPUQ, .SIGNATURE = "TPUQ", .COMPILER = "Turbo Pascal 7.0", .HEADERSIZE = 96,
               .FIELDAT = {0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1E, 0x20, 0x22,
                           0x24, 0x26, 0x28, 0x2A, 0x2C, 0x2E, 0x30, 0x32, 0x34, 0x36},
               .LINES = TPUQLINES, .LINECOUNT = std::size(TPUQLINES), .VTPADSIZE = 42,
               .FLAGBITS = TPUQFLAGS, .FLAGBITCOUNT = std::size(TPUQFLAGS),
               .PROCRECSIZE = 8, .PROCCSEGAT = 4, .DONORNAMEAT = 4, .TRACEHEADSIZE = 12, .TRHDRAT = 4,
               .TRPFXAT = 6, .LONGCOUNTS = true, .RELOUNITHIGH = true,
               .KINDOF = {}, .PRIVATEBIT = true, .STUBLAYOUT = TPUQSTUBS, .STUBLAYOUTCOUNT = std::size(TPUQSTUBS),
               .VARSTUBSIZE = 11, .UNITSTUBSIZE = 9, .PROCSTUBSIZE = 10,
               .TYPEFIXEDSIZE = 8, .TYPETNAMEAT = 4, .TYPETBASEAT = 6, .OBJECTSIZE = 38, .PMETHODNEXTAT = 6,
               .ENUMGAPSIZE = 0, .VARCODES = TPUQVARCODES, .VARCODECOUNT = std::size(TPUQVARCODES),
               .PARAMMODES = TPUQPARAMMODES, .PARAMMODECOUNT = std::size(TPUQPARAMMODES), .CODELEVEL = 3,
               .MAXUNITSIZE = MAXANYUNITSIZE, .INLINEITEMS = true, .ZEROWORD = "Reserved, Zero",
               .ZEROHEADING = {"Zero ", "     "},
               .VARTAILHEADING = {"Zero  Zero", ""}, .UNOWNEDBLOCK = "Typed CONSTs"},
    TPUQKINDS);

// Indexed by HFIELD, so the order must follow the enum. A name left out in the middle would shift
// the later ones, and the last slot would become nullptr without a compile error.
const char* const HFIELDNAMES[HEADERFIELDS] = {
    "UDIRE", "UGHSH", "UHPRC",  "UHCSG", "UHDST", "UHDSV",  "UHDLL",  "URULT",  "USRCF",  "ULINE",  "UDBTS", "UNDNC",
    "ULBROW", "ULCOD", "ULTCON", "ULPTCH", "UNKNX", "ULVARS", "UHASH2", "UOVRLY", "UOBJL", "UBRDEF", "UBRSCO", "UVTPAD"};

// Indexed by STUBFIELD, under the same ordering rule as the header names.
const char* const STUBFIELDNAMES[STUBFIELDS] = {"D",    "DTG",  "QTG",  "M",    "RH",   "ROFS", "ROB",
                                                "RNXT", "RLG",  "TCOD", "TFLG2", "BCOD", "SCOP", "SHSH",
                                                "SVMO", "SMTH", "PP",   "SIG",  "UA",   "UZ",   "USES"};

// Compares whole codes, not bits, and takes the first match. The meaning depends on the table
// passed: code 6 is VK_VARPARAM in TPU6VARCODES, VK_UNKNOWN in TPU9VARCODES and VK_SELF in
// TPUQVARCODES. With COUNT 0, CODES is not read.
VARKIND VARKINDOF(const VARCODE* CODES, uint16_t COUNT, uint8_t C) {
  for (uint16_t i = 0; i < COUNT; ++i)
    if (CODES[i].CODE == C) return CODES[i].KIND;
  return VK_UNKNOWN;
}

// Takes no kind, and returns the offset from the first row that has F. This works because a field
// shared by several kinds, such as SF_D or SF_QTG, has the same offset in all of them; new rows
// must keep to that. SF_BCOD gives 1 for TPU6 and 2 for the later formats.
uint16_t STUBAT(const UNITFORMAT& FMT, STUBFIELD F) {
  for (uint16_t i = 0; i < FMT.STUBLAYOUTCOUNT; ++i)
    if (FMT.STUBLAYOUT[i].FIELD == F) return FMT.STUBLAYOUT[i].AT;
  // Cannot be confused with a found offset, since AT is a byte and so at most 255. SF_SMTH ends
  // here for TPU9 and TPUQ; test for it before adding the result to an address.
  return NOFIELD;
}

// Returns a view into the format's static table, with nothing copied or to be freed. It finds one
// unbroken run, so the rows of a kind must stay together: a second group further down would be
// missed. For 'S' in TPUQ the run starts at index 8 and has 6 fields.
STUBFIELDLIST STUBFIELDSOF(const UNITFORMAT& FMT, char KIND) {
  uint16_t i = 0;
  while (i < FMT.STUBLAYOUTCOUNT && FMT.STUBLAYOUT[i].KIND != KIND) ++i;
  uint16_t n = 0;
  while (i + n < FMT.STUBLAYOUTCOUNT && FMT.STUBLAYOUT[i + n].KIND == KIND) ++n;
  // For a kind without rows, i has reached the end and n is 0. FIRST then points one past the
  // table: a loop over the list does nothing, but FIRST must not be dereferenced.
  return STUBFIELDLIST{FMT.STUBLAYOUT + i, n};
}

// SIG must have 4 readable bytes and needs no terminator. The match is exact, including case, and
// the result points to one of the static formats, so callers may keep it.
const UNITFORMAT* FORMATOFSIGNATURE(const uint8_t* SIG) {
  for (const UNITFORMAT* f : {&TPU6FORMAT, &TPU9FORMAT, &TPUQFORMAT})
    if (std::memcmp(SIG, f->SIGNATURE, 4) == 0) return f;
  return nullptr;
}

// Complements FORMATOFSIGNATURE: the two signature sets do not overlap, so a caller can tell a
// readable unit, a known but unsupported one, and data that is neither, for which both return
// nullptr.
const char* REFUSEDCOMPILER(const uint8_t* SIG) {
  struct REFUSED {
    // Four characters and the terminator; the comparison below leaves the terminator out.
    char SIGNATURE[5];
    const char* COMPILER;
  };
  static constexpr REFUSED REFUSEDFORMATS[] = {{"TPU0", "Turbo Pascal 4.0"}, {"TPU5", "Turbo Pascal 5.0"}};
  for (const REFUSED& r : REFUSEDFORMATS)
    if (std::memcmp(SIG, r.SIGNATURE, 4) == 0) return r.COMPILER;
  return nullptr;
}

}  // namespace UnitImage
