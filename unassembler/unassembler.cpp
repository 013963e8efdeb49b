// The Unassembler module: one instruction per call of UNASSEMBLE.
//
// Sections of this file, in the order of one decoding step:
//   texts          - fixed-buffer text stores, each cut at 32 characters
//   reading        - FETCHBYTE, UNFETCHCODEBYTE, FETCHDISPL, FORMATTEXT
//   addressing     - ModR/M and SIB decoding, FORMATDISPL
//   operands       - EDIT386OPS and its twelve editors
//   driver         - constants, prefixes, REMOVEPREFIX
//   floating point - HANDLE387OP, the emulator-call check and dispatch
//   classification - HANDLE386OP with the group and two-byte maps
//   one call       - STARTOPFETCH, HANDLEINSTRUCTION, DISASSEMBLELINE
//   memo           - the lines kept for calls on the same bytes, DECODECALL,
//                    UNASSEMBLE
//
// The texts are built in place in the caller's record, with fixed-size
// moves; a text is terminated by its 0 byte once, when the line is done.
#include "unassembler/unassembler.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "unassembler/decode_memo.h"
#include "unassembler/decode_tables.h"
#include "unitimage/hex.h"

namespace Unassembler {

bool SEGDBIT = false;
uint8_t EMUFLAG = 0;
bool MEMOON = true;
uint64_t DECODINGS = 0;

namespace {

using REGSTRING = SHORTTEXT;

// ---------------------------------------------------------------------------
// Decoder state. STARTOPFETCH sets again, for every instruction, each
// variable that is read before the decoding of that instruction assigns
// it; the others are always assigned before they are read. Only EMUFLAG
// and SEGDBIT carry from one call to the next.

// Reading. The offset of the next byte to read (CODEOFS) and the bytes
// that may still be read (BYTESREMAINING) follow from BYTESFETCHED.
const uint8_t* CODESTART = nullptr;  // the caller's image at the instruction's first byte
uint16_t BYTESAVAILABLE = 0;  // bytes that may be read from VIRTUALIP on (the limit of this call)
uint16_t FETCHLIMIT = 0;      // BYTESAVAILABLE, at most the 16 bytes CODESTACK holds
CPUGATE CPUAUTH = C086;
uint16_t BYTESFETCHED = 0;    // bytes read so far for this instruction
uint8_t CODESTACK[17];        // byte k of the instruction is CODESTACK[k]; [0] stays 0
bool FETCHFAILURE = false;    // the last read found no byte left
bool READFAILED = false;      // some read of this instruction found no byte left
uint16_t HIGHREAD = 0;        // bytes read before the last byte given back (see UNFETCHCODEBYTE)
uint16_t VIRTUALIP = 0;       // offset of the instruction's first byte
uint8_t CODEBYTE = 0;         // the byte being classified

// Where the last FETCHDISPL field starts in CODESTACK and how many of its
// bytes were read: a field cut short by the end of the bytes still shows
// what was read.
uint8_t FIELDLOCN = 0;
uint8_t FIELDREAD = 0;

// Prefixes.
uint8_t PFXMAX = 0;
bool HAVEINSTPFX = false;
uint8_t IPFX = 0;
bool HAVESEGPFX = false;
uint8_t SPFX = 0;
const REGSTRING* REGSEGOVR = &REGLIST[R_NONE];
bool DSIZ32 = false;
bool ASIZ32 = false;

// Texts being built, in place in the caller's record: CODETEXT is its CODE,
// MNEMONIC its MNEM, OPND[1] .. OPND[3] its OPR1 .. OPR3.
OPRSTR* CODETEXT = nullptr;
OPRSTR* MNEMONIC = nullptr;
OPRSTR* OPND[4] = {};

// Classification.
GATING BYTEGATE = G_OOO;
CPUVEC ACTGROUP;
TAGGRP OPTAGS;
WBITSTATUS WBITMODE = W0;

// The flags of the merged action, bits 7 .. 3 of ACTGROUP.F.
#define UNASM_FLAG(NAME, BIT) \
  [[gnu::always_inline]] inline bool NAME() { return (ACTGROUP.F & (BIT)) != 0; }
UNASM_FLAG(IS_386XTNSN, FL_386XTNSN)
UNASM_FLAG(IS_32BITMAX, FL_32BITMAX)
UNASM_FLAG(IS_16BITMIN, FL_16BITMIN)
UNASM_FLAG(IS_SIGNXTND, FL_SIGNXTND)
UNASM_FLAG(IS_MODRMFLD, FL_MODRMFLD)
#undef UNASM_FLAG

// Addressing.
bool HAVEMRM = false;
uint8_t MRMMOD = 0, MRMREG = 0, MRMRM = 0;
uint8_t SIBSS = 0, SIBNDX = 0, SIBBAS = 0;
uint8_t DATABYTE = 0;
uint8_t DLOC = 0;
TADR ADDRMODE = ADR16;
const REGSTRING* REGBASE = &REGLIST[R_NONE];
const REGSTRING* REGINDEX = &REGLIST[R_NONE];
const REGSTRING* REGOPERAND = &REGLIST[R_NONE];
char NDXSF[2] = {};  // the scale suffix "*1" .. "*8"; NDXSF[0] = 0: none
uint8_t DSIZE = 0;   // bytes of the displacement at DLOC
bool EAINCOMPLETE = false;  // the SIB byte or the displacement ran out

// Operands.
bool HAVEMEMOPRND = false;
bool NOTINSTRUCTION = false;  // an operand field names nothing (segment register 6 or 7)

// Holes: where the texts show the value of a displacement, immediate,
// offset or jump field, for the memo of decoded lines. A field's value is
// only ever written into the texts (by FORMATFIELD, PUTDISPL and
// EDITJMPDSPL, which note each place here), never looked at otherwise: a
// line with other bytes in its fields reads the same texts but for these
// places. The one exception, the interrupt number of INT, is kept as part
// of the line (EMULATORCHECK drops the holes). A step that writes texts
// anew drops them as well.
constexpr uint8_t HOLEHEX = 0x10;       // the field's bytes in the code text
constexpr uint8_t HOLESIGNED = 0x20;    // sign and digits, as PUTDISPL writes them
constexpr uint8_t HOLEUNSIGNED = 0x30;  // digits
constexpr uint8_t HOLEJUMP = 0x40;      // the whole jump target text, as PUTJMPTARGET writes it
constexpr uint8_t HOLEWIDTH = 0x07;     // the field's bytes: 1, 2 or 4

struct MEMOHOLE {
  uint8_t AT;    // offset of the first character in the record's texts, CODE .. OPR3
  uint8_t KIND;  // HOLEHEX .. HOLEJUMP and the width
  uint8_t LOC;   // the field's first byte, counted from the instruction's first byte (0)
  uint8_t NEXT;  // HOLEJUMP: the target counts from the instruction's first byte + NEXT
};

constexpr unsigned MAXHOLES = 4;  // two fields, each in the code text and in an operand
MEMOHOLE HOLES[MAXHOLES];
uint8_t NHOLES = 0;
bool HOLESLOST = false;  // a place could not be noted

// ---------------------------------------------------------------------------
// Texts. Every store keeps at most OPRMAX characters.

constexpr uint8_t OPRMAX = 32;

// Copies N <= 32 bytes with a few fixed-size moves.
[[gnu::always_inline]] inline void COPYSHORT(char* D, const char* S, size_t N) {
  if (N >= 16) {
    std::memcpy(D, S, 16);
    std::memcpy(D + N - 16, S + N - 16, 16);
  } else if (N >= 8) {
    std::memcpy(D, S, 8);
    std::memcpy(D + N - 8, S + N - 8, 8);
  } else if (N >= 4) {
    std::memcpy(D, S, 4);
    std::memcpy(D + N - 4, S + N - 4, 4);
  } else if (N > 0) {
    D[0] = S[0];
    D[N / 2] = S[N / 2];
    D[N - 1] = S[N - 1];
  }
}

[[gnu::always_inline]] inline void TXTCLEAR(OPRSTR& S) { S.LEN = 0; }

[[gnu::always_inline]] inline void TXTAPPEND(OPRSTR& S, const char* P, size_t N) {
  const size_t ROOM = static_cast<size_t>(OPRMAX - S.LEN);
  if (N > ROOM) N = ROOM;
  COPYSHORT(S.TXT + S.LEN, P, N);
  S.LEN = static_cast<uint8_t>(S.LEN + N);
}

template <size_t N>
[[gnu::always_inline]] inline void TXTAPPEND(OPRSTR& S, const char (&LITERAL)[N]) {
  TXTAPPEND(S, LITERAL, N - 1);
}

// A table text: one 8-byte move while there is room for it.
[[gnu::always_inline]] inline void TXTAPPEND(OPRSTR& S, const SHORTTEXT& V) {
  if (S.LEN <= sizeof S.TXT - sizeof V) {
    std::memcpy(S.TXT + S.LEN, &V, sizeof V);
    S.LEN = static_cast<uint8_t>(S.LEN + V.LEN);
  } else {
    for (uint8_t K = 0; K < V.LEN && S.LEN < OPRMAX; ++K) S.TXT[S.LEN++] = V.TXT[K];
  }
}

// Appends byte by byte: for the rare text that is cut.
void TXTAPPENDCUT(OPRSTR& S, const char* P, size_t N) {
  for (size_t K = 0; K < N && S.LEN < OPRMAX; ++K) S.TXT[S.LEN++] = P[K];
}

[[gnu::always_inline]] inline void TXTAPPENDCH(OPRSTR& S, char C) {
  if (S.LEN < OPRMAX) S.TXT[S.LEN++] = C;
}

template <typename TEXT>
[[gnu::always_inline]] inline void TXTASSIGN(OPRSTR& S, const TEXT& V) {
  S.LEN = 0;
  TXTAPPEND(S, V);
}

// S := V + S.
inline void TXTPREPEND(OPRSTR& S, const char* V, size_t N) {
  if (N > OPRMAX) N = OPRMAX;
  const size_t LEN = S.LEN;
  const size_t KEEP = LEN < OPRMAX - N ? LEN : OPRMAX - N;
  std::memmove(S.TXT + N, S.TXT, KEEP);
  std::memcpy(S.TXT, V, N);
  S.LEN = static_cast<uint8_t>(N + KEEP);
}

inline void TXTPREPEND(OPRSTR& S, const SHORTTEXT& V) { TXTPREPEND(S, V.TXT, V.LEN); }

template <size_t N>
inline void TXTPREPEND(OPRSTR& S, const char (&LITERAL)[N]) {
  TXTPREPEND(S, LITERAL, N - 1);
}

inline void TXTTERMINATE(OPRSTR& S) { S.TXT[S.LEN] = 0; }

// The size code of a tag: the first character of its REGLIST entry (0 for
// the empty entry).
inline char SIZECODE(uint8_t V) { return REGLIST[V].TXT[0]; }

// ---------------------------------------------------------------------------
// Reading

// Offset within the image of the next byte to read.
[[gnu::always_inline]] inline uint16_t CODEOFS() { return static_cast<uint16_t>(VIRTUALIP + BYTESFETCHED); }

// Bytes that may still be read.
[[gnu::always_inline]] inline uint16_t BYTESREMAINING() { return static_cast<uint16_t>(BYTESAVAILABLE - BYTESFETCHED); }

// Reads the next byte. After a failure (no byte left) it returns the last
// byte read before and consumes nothing. An instruction never needs more
// than 15 bytes; FETCHLIMIT also keeps CODESTACK in bounds whatever the
// tables say.
[[gnu::always_inline]] inline uint8_t FETCHBYTE() {
  const uint16_t K = BYTESFETCHED;
  FETCHFAILURE = K >= FETCHLIMIT;
  if (FETCHFAILURE) {
    READFAILED = true;
    return CODESTACK[K];
  }
  const uint8_t B = CODESTART[K];
  CODESTACK[K + 1] = B;
  BYTESFETCHED = static_cast<uint16_t>(K + 1);
  return B;
}

// Gives back the last byte read. Bytes are read in order from BYTESFETCHED
// on, so the bytes read by the instruction so far are the first
// max(HIGHREAD, BYTESFETCHED).
[[gnu::always_inline]] inline void UNFETCHCODEBYTE() {
  if (BYTESFETCHED > HIGHREAD) HIGHREAD = BYTESFETCHED;
  if (BYTESFETCHED > 0) --BYTESFETCHED;
}

// Reads a field of WIDTH bytes; returns its position in CODESTACK, or 0 when
// the bytes ran out (FIELDLOCN and FIELDREAD then tell what was read).
[[gnu::always_inline]] inline uint8_t FETCHDISPL(uint8_t WIDTH) {
  const uint16_t K = BYTESFETCHED;
  FIELDLOCN = static_cast<uint8_t>(K + 1);
  const uint16_t LEFT = static_cast<uint16_t>(FETCHLIMIT - K);
  const uint8_t READ = WIDTH <= LEFT ? WIDTH : static_cast<uint8_t>(LEFT);
  switch (READ) {  // fields have 1, 2 or 4 bytes
    case 4: CODESTACK[K + 4] = CODESTART[K + 3]; [[fallthrough]];
    case 3: CODESTACK[K + 3] = CODESTART[K + 2]; [[fallthrough]];
    case 2: CODESTACK[K + 2] = CODESTART[K + 1]; [[fallthrough]];
    case 1: CODESTACK[K + 1] = CODESTART[K]; break;
    default: break;
  }
  BYTESFETCHED = static_cast<uint16_t>(K + READ);
  FIELDREAD = READ;
  FETCHFAILURE = READ < WIDTH;
  if (FETCHFAILURE) READFAILED = true;
  return FETCHFAILURE ? 0 : FIELDLOCN;
}

// Writes the digits of the SLEN bytes at B, the highest (last) byte first;
// returns the end.
[[gnu::always_inline]] inline char* PUTBYTESHEX(char* Q, const uint8_t* B, unsigned SLEN) {
  for (unsigned K = SLEN; K > 0; --K) Q = UnitImage::PUTHEXB(Q, B[K - 1]);
  return Q;
}

// The number in the SLEN = 1, 2 or 4 bytes at B, low byte first; a 1- or
// 2-byte number sign-extended to 32 bits when SIGNED.
[[gnu::always_inline]] inline uint32_t FIELDVALUE(const uint8_t* B, unsigned SLEN, bool SIGNED) {
  switch (SLEN) {
    case 1: return SIGNED ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(B[0]))) : B[0];
    case 2: {
      const uint16_t W = static_cast<uint16_t>(B[0] | B[1] << 8);
      return SIGNED ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(W))) : W;
    }
    default:
      return static_cast<uint32_t>(B[0]) | static_cast<uint32_t>(B[1]) << 8 | static_cast<uint32_t>(B[2]) << 16 |
             static_cast<uint32_t>(B[3]) << 24;
  }
}

// Writes VALUE, a field of SLEN = 1, 2 or 4 bytes, as 2 * SLEN digits, after
// "+" or "-" and as its magnitude when SIGNED; returns the end.
[[gnu::always_inline]] inline char* PUTNUMBER(char* Q, uint32_t VALUE, unsigned SLEN, bool SIGNED) {
  uint32_t MAGNITUDE = VALUE;
  if (SIGNED) {
    MAGNITUDE = (VALUE & 0x80000000u) ? 0u - VALUE : VALUE;
    *Q++ = MAGNITUDE == VALUE ? '+' : '-';
  }
  switch (SLEN) {
    case 4:
      Q = UnitImage::PUTHEXW(Q, static_cast<uint16_t>(MAGNITUDE >> 16));
      [[fallthrough]];
    case 2:
      Q = UnitImage::PUTHEXB(Q, static_cast<uint8_t>(MAGNITUDE >> 8));
      [[fallthrough]];
    default:
      Q = UnitImage::PUTHEXB(Q, static_cast<uint8_t>(MAGNITUDE));
      break;
  }
  return Q;
}

// Notes a hole at character POS of S (see HOLES).
[[gnu::always_inline]] inline void ADDHOLE(const OPRSTR& S, unsigned POS, uint8_t KIND, unsigned LOC, unsigned NEXT = 0) {
  if (NHOLES == MAXHOLES) {
    HOLESLOST = true;
    return;
  }
  const uintptr_t AT = reinterpret_cast<uintptr_t>(S.TXT + POS) - reinterpret_cast<uintptr_t>(CODETEXT);
  HOLES[NHOLES++] = {static_cast<uint8_t>(AT), KIND, static_cast<uint8_t>(LOC), static_cast<uint8_t>(NEXT)};
}

// The texts are written anew: no field shows any longer.
[[gnu::always_inline]] inline void DROPHOLES() {
  NHOLES = 0;
  HOLESLOST = false;
}

// The general case of FORMATTEXT: a group of several bytes, a mark, or a
// text that is nearly full.
void FORMATGROUP(uint8_t LOCN, uint8_t SLEN, char PAD) {
  OPRSTR& S = *CODETEXT;
  const size_t N = 2u * SLEN + (PAD != '\0' ? 2u : 1u);
  char BUF[2 * 16 + 2];
  char* const START = S.LEN + N <= OPRMAX ? S.TXT + S.LEN : BUF;
  char* Q = PUTBYTESHEX(START, CODESTACK + LOCN, SLEN);
  if (PAD != '\0') *Q++ = PAD;
  *Q = ' ';
  if (START == BUF) {
    TXTAPPENDCUT(S, BUF, N);
  } else {
    S.LEN = static_cast<uint8_t>(S.LEN + N);
  }
}

// Appends the bytes CODESTACK[LOCN .. LOCN+SLEN-1] to the code text as one
// group, the highest byte first, then PAD and one blank.
[[gnu::always_inline]] inline void FORMATTEXT(uint8_t LOCN, uint8_t SLEN, char PAD = '\0') {
  if (SLEN == 0) return;
  OPRSTR& S = *CODETEXT;
  if (SLEN == 1 && PAD == '\0' && S.LEN <= OPRMAX - 3) {
    *UnitImage::PUTHEXB(S.TXT + S.LEN, CODESTACK[LOCN]) = ' ';
    S.LEN = static_cast<uint8_t>(S.LEN + 3);
    return;
  }
  FORMATGROUP(LOCN, SLEN, PAD);
}

// Appends the field last read by FETCHDISPL, complete or not.
[[gnu::always_inline]] inline void FORMATFIELD(char PAD = '\0') {
  if (FIELDREAD != 0) ADDHOLE(*CODETEXT, CODETEXT->LEN, HOLEHEX | FIELDREAD, FIELDLOCN - 1u);
  FORMATTEXT(FIELDLOCN, FIELDREAD, PAD);
}

// Appends the byte just read as a group of its own.
[[gnu::always_inline]] inline void FORMATLASTBYTE(char PAD = '\0') { FORMATTEXT(static_cast<uint8_t>(BYTESFETCHED), 1, PAD); }

// ---------------------------------------------------------------------------
// Addressing

[[gnu::always_inline]] inline const REGSTRING& EXTRACTREG(TADR AM, WBITSTATUS WBIT, uint8_t ARG) { return REGLIST[REGDECODE[AM][WBIT][ARG]]; }

// Appends the text of the SLEN-byte number at CODESTACK[LOCN] to SX:
// hexadecimal digits and "h", with a sign when SIGNED.
[[gnu::always_inline]] inline void PUTDISPL(OPRSTR& SX, uint8_t LOCN, uint8_t SLEN, bool SIGNED) {
  if (SLEN != 1 && SLEN != 2 && SLEN != 4) return;  // no such field: the text stays as it is
  ADDHOLE(SX, SX.LEN, (SIGNED ? HOLESIGNED : HOLEUNSIGNED) | SLEN, LOCN - 1u);
  char BUF[1 + 8 + 1];
  // Written straight into the text when it fits, else cut through BUF.
  const size_t N = 2u * SLEN + (SIGNED ? 2u : 1u);
  char* const START = SX.LEN + N <= OPRMAX ? SX.TXT + SX.LEN : BUF;
  char* const Q = PUTNUMBER(START, FIELDVALUE(CODESTACK + LOCN, SLEN, SIGNED), SLEN, SIGNED);
  *Q = 'h';
  if (START == BUF) {
    TXTAPPENDCUT(SX, BUF, N);
  } else {
    SX.LEN = static_cast<uint8_t>(SX.LEN + N);
  }
}

// SX := the text of the SLEN-byte number at CODESTACK[LOCN].
inline void FORMATDISPL(OPRSTR& SX, uint8_t LOCN, uint8_t SLEN, bool SIGNED) {
  TXTCLEAR(SX);
  PUTDISPL(SX, LOCN, SLEN, SIGNED);
}

[[gnu::always_inline]] inline void UNPACKMODRM(uint8_t MODRM) {
  HAVEMRM = true;
  MRMMOD = MODRM >> 6;
  MRMREG = (MODRM >> 3) & 7;
  MRMRM = MODRM & 7;
}

[[gnu::always_inline]] inline void UNPACKSIB(uint8_t SIB) {
  SIBSS = SIB >> 6;
  SIBNDX = (SIB >> 3) & 7;
  SIBBAS = SIB & 7;
}

// Reads the SIB byte and displacement of a ModR/M operand. Sets REGOPERAND
// (the register of the reg field) and the parts of EAOPERAND, the register
// or address expression of the mod and r/m fields: REGBASE, REGINDEX with
// NDXSF, and the displacement of DSIZE bytes at DLOC. PUTEAOPERAND writes
// EAOPERAND (without brackets, segment or size) where an operand shows it.
void DECODEMODRM(WBITSTATUS W) {
  // ARPL has 16-bit operands whatever the operand size.
  const TADR AM = DSIZ32 && ACTGROUP.M != M_ARPL ? ADR32 : ADR16;
  REGOPERAND = &EXTRACTREG(AM, W, MRMREG);
  if (MRMMOD == 3) {
    REGBASE = &EXTRACTREG(AM, W, MRMRM);
    REGINDEX = &REGLIST[R_NONE];
    DSIZE = 0;
    return;
  }
  const TMRM& FORM = MRMTAB[ADDRMODE][MRMMOD][MRMRM];
  uint8_t D = FORM.D;
  uint8_t RB = FORM.RB;
  uint8_t RX = FORM.RX;
  NDXSF[0] = 0;
  if (FORM.SIB == 1) {
    DATABYTE = FETCHBYTE();
    if (FETCHFAILURE) {
      // No SIB byte: nothing more can be read for this operand.
      EAINCOMPLETE = true;
      return;
    }
    FORMATLASTBYTE();
    UNPACKSIB(DATABYTE);
    const SIBREC& BASE = SIBTAB[MRMMOD][SIBBAS];
    const SXREC& INDEX = SXTAB[SIBSS][SIBNDX];
    D = BASE.D;
    RB = BASE.RB;
    RX = INDEX.SF == 0 ? static_cast<uint8_t>(R_NONE) : INDEX.RX;
    if (INDEX.SF != 0) {
      NDXSF[0] = '*';
      NDXSF[1] = static_cast<char>('0' + INDEX.SF);
    }
  }
  DLOC = FETCHDISPL(D);
  FORMATFIELD();
  if (D > 0 && DLOC == 0) {
    EAINCOMPLETE = true;
    return;
  }
  DSIZE = D;
  REGBASE = &REGLIST[RB];
  REGINDEX = &REGLIST[RX];
}

// Appends EAOPERAND: the register, or base, "+" index and scale, and the
// signed displacement (direct addresses too: "+1234h").
[[gnu::always_inline]] inline void PUTEAOPERAND(OPRSTR& S) {
  TXTAPPEND(S, *REGBASE);
  if (REGINDEX->LEN > 0) {
    TXTAPPENDCH(S, '+');
    TXTAPPEND(S, *REGINDEX);
    if (NDXSF[0] != 0) TXTAPPEND(S, NDXSF, 2);
  }
  if (DSIZE > 0) PUTDISPL(S, DLOC, DSIZE, true);
}

// ---------------------------------------------------------------------------
// Operands

TAGREC OPEDIT;  // the tag being edited

// The segment override of a memory operand, "ES: " and so on, when a
// segment prefix was accepted.
inline void PUTSEGMENT(OPRSTR& S) {
  if (HAVESEGPFX) {
    TXTAPPEND(S, *REGSEGOVR);
    TXTAPPEND(S, ": ");
  }
}

// A: direct far pointer, segment:offset; the offset has the operand size.
void EDITPOINTER(int J) {
  const uint8_t K = DSIZ32 ? 4 : 2;
  const uint8_t OFS = FETCHDISPL(K);
  FORMATFIELD('r');
  if (OFS == 0) return;
  const uint8_t SEG = FETCHDISPL(2);
  FORMATFIELD('s');
  if (SEG == 0) return;
  FORMATDISPL(*OPND[J], SEG, 2, false);
  TXTAPPENDCH(*OPND[J], ':');
  PUTDISPL(*OPND[J], OFS, K, false);
}

// C, D, T: control, debug or test register numbered by the reg field.
void EDITSPLREGS(int J) {
  const char TXT[3] = {OPEDIT.A, 'R', static_cast<char>('0' + MRMREG)};
  TXTAPPEND(*OPND[J], TXT, 3);
}

// E: register or memory operand of the ModR/M byte.
void EDITEFFADDR(int J) {
  OPRSTR& OUT = *OPND[J];
  if (MRMMOD != 3) {
    HAVEMEMOPRND = true;
    if (EAINCOMPLETE) return;  // its SIB byte or displacement ran out
    TXTASSIGN(OUT, "[");
    PUTSEGMENT(OUT);
    if (J == 1) {
      switch (SIZECODE(OPEDIT.V)) {
        case 'b': TXTAPPEND(OUT, "BYTE PTR "); break;
        case 'w': TXTAPPEND(OUT, "WORD PTR "); break;
        case 'v': DSIZ32 ? TXTAPPEND(OUT, "DWORD PTR ") : TXTAPPEND(OUT, "WORD PTR "); break;
        case 'p': DSIZ32 ? TXTAPPEND(OUT, "FWORD PTR ") : TXTAPPEND(OUT, "DWORD PTR "); break;
        case 'd': TXTAPPEND(OUT, "DWORD PTR "); break;
        case 'q': TXTAPPEND(OUT, "QWORD PTR "); break;
        case 't': TXTAPPEND(OUT, "TBYTE PTR "); break;
        default: break;  // a, s and none: no keyword
      }
    }
    PUTEAOPERAND(OUT);
    TXTAPPENDCH(OUT, ']');
    return;
  }
  // Register form. A far pointer cannot be a register (FF /3 and FF /5).
  const char SIZE = SIZECODE(OPEDIT.V);
  if (SIZE == 'p') {
    NOTINSTRUCTION = true;
    return;
  }
  // The byte or word source of MOVZX and MOVSX is named as a byte or 16-bit
  // register, whatever the width of the destination.
  if (ACTGROUP.M == M_MOVZX || ACTGROUP.M == M_MOVSX) {
    if (SIZE == 'b' || SIZE == 'w') {
      TXTASSIGN(OUT, EXTRACTREG(ADR16, SIZE == 'b' ? W0 : W1, MRMRM));
      return;
    }
  }
  PUTEAOPERAND(OUT);
}

// G: general register of the reg field.
void EDITGPRREGS(int J) { TXTASSIGN(*OPND[J], *REGOPERAND); }

// I: immediate.
void EDITIMMDATA(int J) {
  uint8_t WIDTH = 0;
  switch (SIZECODE(OPEDIT.V)) {
    case 'b': WIDTH = 1; break;
    case 'w': WIDTH = 2; break;
    case 'v': WIDTH = DSIZ32 ? 4 : 2; break;
    default: return;
  }
  const uint8_t L = FETCHDISPL(WIDTH);
  FORMATFIELD();
  if (L != 0) FORMATDISPL(*OPND[J], L, WIDTH, IS_SIGNXTND());
}

// Writes the target of a relative jump, NEXT + DISP, as the whole text
// OUT: "SHORT " and four digits for a 1-byte field, four or eight digits for
// a 2- or 4-byte field, then "h". At most 15 characters: it always fits.
[[gnu::always_inline]] inline void PUTJMPTARGET(OPRSTR& OUT, uint8_t WIDTH, uint16_t NEXT, uint32_t DISP) {
  const uint32_t TARGET = NEXT + DISP;
  char* Q = OUT.TXT;
  if (WIDTH == 1) {
    std::memcpy(Q, "SHORT ", 6);
    Q += 6;
  } else if (WIDTH == 4) {
    Q = UnitImage::PUTHEXW(Q, static_cast<uint16_t>(TARGET >> 16));
  }
  Q = UnitImage::PUTHEXW(Q, static_cast<uint16_t>(TARGET));
  *Q++ = 'h';
  OUT.LEN = static_cast<uint8_t>(Q - OUT.TXT);
}

// J: relative jump target, the offset of the next instruction plus the
// signed displacement. A near displacement has the operand size.
void EDITJMPDSPL(int J) {
  const uint8_t WIDTH = SIZECODE(OPEDIT.V) == 'b' ? 1 : DSIZ32 ? 4 : 2;
  const uint8_t L = FETCHDISPL(WIDTH);
  FORMATFIELD();
  if (L == 0) return;
  ADDHOLE(*OPND[J], 0, HOLEJUMP | WIDTH, L - 1u, BYTESFETCHED);
  PUTJMPTARGET(*OPND[J], WIDTH, CODEOFS(), FIELDVALUE(CODESTACK + L, WIDTH, true));
}

// M: ModR/M operand that must be memory; brackets, never a size keyword.
void EDITMEMADDR(int J) {
  HAVEMEMOPRND = true;
  if (EAINCOMPLETE) return;
  OPRSTR& OUT = *OPND[J];
  TXTASSIGN(OUT, "[");
  PUTSEGMENT(OUT);
  PUTEAOPERAND(OUT);
  TXTAPPENDCH(OUT, ']');
}

// O: direct memory offset.
void EDITOFSDSPL(int J) {
  const char SIZE = SIZECODE(OPEDIT.V);
  if (SIZE != 'b' && SIZE != 'v') return;
  const uint8_t K = ASIZ32 ? 4 : 2;
  const uint8_t L = FETCHDISPL(K);
  FORMATFIELD();
  HAVEMEMOPRND = true;
  if (L == 0) return;
  OPRSTR& OUT = *OPND[J];
  TXTASSIGN(OUT, "[");
  PUTSEGMENT(OUT);
  PUTDISPL(OUT, L, K, false);
  TXTAPPENDCH(OUT, ']');
}

// R: 32-bit general register numbered by the r/m field.
void EDITDBLREGS(int J) { TXTASSIGN(*OPND[J], REGLIST[R_EAX + MRMRM]); }

// S: segment register of the reg field; 6 and 7 name none.
void EDITSEGREGS(int J) {
  if (MRMREG > 5) {
    NOTINSTRUCTION = true;
    return;
  }
  TXTASSIGN(*OPND[J], REGLIST[R_ES + MRMREG]);
}

// e: fixed register, 16- or 32-bit by the operand size.
void EDITVARREGS(int J) { TXTASSIGN(*OPND[J], REGLIST[DSIZ32 ? OPEDIT.V + 8 : OPEDIT.V]); }

// r: fixed text: a register name, "1" or "3".
void EDITLITERAL(int J) { TXTASSIGN(*OPND[J], REGLIST[OPEDIT.V]); }

// Turns the three operand tags into the operand texts, reading the fields
// they call for in the order operand 1, 2, 3. The operand texts are empty
// when this runs (STARTOPFETCH emptied them and nothing writes an operand
// before its editor); a blank tag leaves its operand empty.
void EDIT386OPS() {
  for (int I = 1; I <= 3; ++I) {
    OPEDIT = OPTAGS.TAG[I - 1];
    if (OPEDIT.A == ' ') continue;
    switch (OPEDIT.A) {
      case 'A': EDITPOINTER(I); break;
      case 'C':
      case 'D':
      case 'T': EDITSPLREGS(I); break;
      case 'E': EDITEFFADDR(I); break;
      case 'G': EDITGPRREGS(I); break;
      case 'I': EDITIMMDATA(I); break;
      case 'J': EDITJMPDSPL(I); break;
      case 'M': EDITMEMADDR(I); break;
      case 'O': EDITOFSDSPL(I); break;
      case 'R': EDITDBLREGS(I); break;
      case 'S': EDITSEGREGS(I); break;
      case 'e': EDITVARREGS(I); break;
      case 'r': EDITLITERAL(I); break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------------------
// Driver: constants and prefixes

// Turns the instruction into a one-byte constant of its first byte.
void EMITCONSTANTS() {
  while (BYTESFETCHED > 1) UNFETCHCODEBYTE();
  DROPHOLES();
  TXTASSIGN(*MNEMONIC, "DB");
  HAVEINSTPFX = false;
  const uint8_t B = CODESTACK[1];
  OPRSTR& CODE = *CODETEXT;
  UnitImage::PUTHEXB(CODE.TXT, B);
  CODE.LEN = 2;
  OPRSTR& OUT = *OPND[1];
  if ((B >= 0x20 && B <= 0x26) || (B >= 0x28 && B <= 0x7F)) {
    OUT.TXT[0] = '\'';
    OUT.TXT[1] = static_cast<char>(B);
    OUT.TXT[2] = '\'';
    OUT.LEN = 3;
  } else {
    OUT.TXT[0] = '0';
    UnitImage::PUTHEXB(OUT.TXT + 1, B);
    OUT.TXT[3] = 'h';
    OUT.LEN = 4;
  }
  TXTCLEAR(*OPND[2]);
  TXTCLEAR(*OPND[3]);
}

// Mark after each accepted prefix in the code text, by class 1..4 (">||:").
constexpr char PFXFLG[] = " >||:";

inline uint8_t PREFIXCLASS(uint8_t B) {
  switch (B) {
    case 0xF0:
    case 0xF2:
    case 0xF3: return 1;
    case 0x67: return 2;
    case 0x66: return 3;
    default: return 4;  // 26h, 2Eh, 36h, 3Eh, 64h, 65h
  }
}

// Applies the effect of the prefix in CODEBYTE. Returns false when it came
// out of order: the line is then a constant of its first byte.
bool STOWPREFIX() {
  const uint8_t CLASS = PREFIXCLASS(CODEBYTE);
  switch (CLASS) {
    case 1:
      HAVEINSTPFX = true;
      IPFX = CODEBYTE;
      break;
    case 2: ASIZ32 = !SEGDBIT; break;
    case 3: DSIZ32 = !SEGDBIT; break;
    default:
      HAVESEGPFX = true;
      SPFX = static_cast<uint8_t>(BYTESFETCHED);
      REGSEGOVR = (CODEBYTE & 0xF0) == 0x60 ? &REGLIST[R_ES + (CODEBYTE & 7)] : &REGLIST[R_ES + ((CODEBYTE >> 3) & 3)];
      break;
  }
  if (CLASS > PFXMAX) {
    PFXMAX = CLASS;
    FORMATLASTBYTE(PFXFLG[CLASS]);
    return true;
  }
  UNFETCHCODEBYTE();
  EMITCONSTANTS();
  PFXMAX = 0;
  BYTEGATE = G_OOO;
  return false;
}

void HANDLEPREFIX() {
  if (FETCHFAILURE) {
    BYTEGATE = G_OOO;
    return;
  }
  if ((ACTLVL1[CODEBYTE].F & 7) > CPUAUTH) {
    EMITCONSTANTS();
    BYTEGATE = G_OOO;
    return;
  }
  if (!STOWPREFIX()) return;
  CODEBYTE = FETCHBYTE();
  BYTEGATE = FETCHFAILURE ? G_OOO : GATELVL1[CODEBYTE];
}

// Splits off an accepted segment prefix that no operand uses.
void REMOVEPREFIX() {
  while (BYTESFETCHED > SPFX) UNFETCHCODEBYTE();
  DROPHOLES();
  if (SPFX == 1) {
    TXTCLEAR(*CODETEXT);
    FORMATTEXT(1, 1);
    TXTCLEAR(*OPND[1]);
    TXTCLEAR(*OPND[2]);
    TXTCLEAR(*OPND[3]);
    TXTASSIGN(*MNEMONIC, MNEM386[ACTLVL1[CODESTACK[1]].M]);
    return;
  }
  UNFETCHCODEBYTE();
  EMITCONSTANTS();
}

// ---------------------------------------------------------------------------
// Floating point

// Decodes a floating-point instruction whose escape opcode is in CODEBYTE.
// With EMULATION the escape byte is not in the code (an emulator call stood
// in its place) and the next byte is the ModR/M byte.
void HANDLE387OP(bool EMULATION) {
  const uint8_t ESC = CODEBYTE & 7;
  if (!EMULATION) FORMATLASTBYTE();
  CODEBYTE = FETCHBYTE();
  if (FETCHFAILURE) {
    EMITCONSTANTS();
    return;
  }
  UNPACKMODRM(CODEBYTE);
  FORMATLASTBYTE();
  MPUVEC MPUAUX;
  if (MRMMOD == 3) {
    MPUAUX = MPUM11[ESC][MRMREG];
    MPUAUX.M = MPUAUX.M == 0 ? 0 : MPUOV[MPUAUX.M][MRMRM];
  } else {
    MPUAUX = MPUEA[ESC][MRMREG];
  }
  if ((MPUAUX.F >> 4) == 0 || MPUAUX.M == 0) {
    EMITCONSTANTS();
    return;
  }
  const uint8_t FLAGOP = MPUAUX.F & 15;
  const char STKR = static_cast<char>('0' + MRMRM);
  OPRSTR& OUT = *OPND[1];
  TXTCLEAR(OUT);
  switch (FLAGOP) {
    case 0: break;
    case 1: TXTASSIGN(OUT, "AX"); break;
    case 11: {
      const char TXT[5] = {'S', 'T', '(', STKR, ')'};
      TXTAPPEND(OUT, TXT, 5);
      break;
    }
    case 12: {
      const char TXT[8] = {'S', 'T', '(', STKR, ')', ',', 'S', 'T'};
      TXTAPPEND(OUT, TXT, 8);
      break;
    }
    case 13: {
      const char TXT[8] = {'S', 'T', ',', 'S', 'T', '(', STKR, ')'};
      TXTAPPEND(OUT, TXT, 8);
      break;
    }
    default:
      if (FLAGOP >= 2 && FLAGOP <= 10) {
        DECODEMODRM(W0);
        ACTGROUP = CPUVEC{0, 0, 0};
        OPTAGS = OPTYPE386[TG_Ea];
        OPTAGS.TAG[0].V = T[FLAGOP];
        EDIT386OPS();
      }
      break;
  }
  TXTASSIGN(*MNEMONIC, MNEM387[MPUAUX.M]);
  TXTCLEAR(*OPND[2]);
  TXTCLEAR(*OPND[3]);
}

// The last step of every integer instruction: an INT 34h .. 3Eh without
// prefix is a call of the floating-point emulator.
void EMULATORCHECK() {
  EMUFLAG = 0;
  if (BYTESFETCHED != 2 || CODESTACK[1] != 0xCD) return;
  // The interrupt number decides the line: it is no hole.
  DROPHOLES();
  const uint8_t XX = CODESTACK[2];
  if (XX >= 0x34 && XX <= 0x3B) {
    EMUFLAG = XX;
    TXTASSIGN(*OPND[3], "; F-P Emulator Linkage");
  } else if (XX == 0x3C) {
    EMUFLAG = XX;
    TXTASSIGN(*OPND[3], "; Emulated SEG Prefix");
  } else if (XX == 0x3D) {
    TXTASSIGN(*OPND[3], "; Emulated FWAIT ");
  } else if (XX == 0x3E) {
    EMUFLAG = XX;
    TXTASSIGN(*OPND[3], "; F-P Emulator Linkage");
  }
}

void FINISHEMULATED() {
  TXTPREPEND(*MNEMONIC, "EMU_");
  EMUFLAG = 0;
  TXTASSIGN(*OPND[3], "; Emulated Operation");
}

// Decodes the line after an emulator call. Returns false when EMUFLAG holds
// no emulator call, for the normal decoding.
bool EMULATORDISPATCH() {
  if (EMUFLAG >= 0x34 && EMUFLAG <= 0x3B) {
    UNFETCHCODEBYTE();
    CODEBYTE = static_cast<uint8_t>(EMUFLAG + 0xA4);  // D8h .. DFh
    HANDLE387OP(true);
    FINISHEMULATED();
    return true;
  }
  if (EMUFLAG == 0x3C) {
    // The byte stands for an escape opcode with a segment override in bits 7..6.
    HAVESEGPFX = true;
    REGSEGOVR = &REGLIST[R_ES + ((CODEBYTE >> 6) ^ 3)];
    HANDLE387OP(false);
    FINISHEMULATED();
    return true;
  }
  if (EMUFLAG == 0x3E) {
    EMITCONSTANTS();
    TXTASSIGN(*OPND[3], "; Fast Path Emulations ");
    EMUFLAG = 0;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Classification

// Merges a group or two-byte action into ACTGROUP: the flags of both, the
// higher processor level.
void MERGEACTGRP(const CPUVEC& Z) {
  ACTGROUP.M = Z.M;
  if (Z.T != 0) ACTGROUP.T = Z.T;
  const uint8_t LA = ACTGROUP.F & 7;
  const uint8_t LZ = Z.F & 7;
  ACTGROUP.F = static_cast<uint8_t>(((ACTGROUP.F | Z.F) & 0xF8) | (LA > LZ ? LA : LZ));
}

// Lays the tags of OPTYPE386[N] that are not blank over OPTAGS.
void UPDATETAGS(uint8_t N) {
  for (int I = 0; I < 3; ++I) {
    if (OPTYPE386[N].TAG[I].A != ' ') OPTAGS.TAG[I] = OPTYPE386[N].TAG[I];
  }
}

// Reads the ModR/M byte of a group instruction and resolves the group.
void HANDLEOPMRM(GATING& OGATE) {
  DATABYTE = FETCHBYTE();
  if (FETCHFAILURE) return;
  FORMATLASTBYTE();
  UNPACKMODRM(DATABYTE);
  OGATE = BYTEGATE;
  BYTEGATE = GATELVL3[OGATE][MRMREG];
  if (BYTEGATE == G_HIT) {
    MERGEACTGRP(ACTLVL3[OGATE][MRMREG]);
    UPDATETAGS(ACTGROUP.T);
  }
}

// Reads the second opcode byte after 0Fh and resolves it.
void HANDLEOP0FX(GATING& OGATE) {
  CODEBYTE = FETCHBYTE();
  if (FETCHFAILURE) return;
  FORMATLASTBYTE();
  const GATE_2 ROWNDX = GATELVX2[CODEBYTE >> 4];
  const uint8_t COLNDX = CODEBYTE & 15;
  BYTEGATE = GATELVL2[ROWNDX][COLNDX];
  if (BYTEGATE == G_HIT) {
    MERGEACTGRP(ACTLVL2[ROWNDX][COLNDX]);
    UPDATETAGS(ACTGROUP.T);
  } else if (BYTEGATE == G_RM6 || BYTEGATE == G_RM7 || BYTEGATE == G_RM8) {
    HANDLEOPMRM(OGATE);
  }
}

// Decodes an integer instruction whose first byte after the prefixes is
// CODEBYTE, with a gate of G_RM1 .. G_0FX.
void HANDLE386OP() {
  GATING OGATE = BYTEGATE;
  const uint8_t OPCODE = CODEBYTE;
  FORMATLASTBYTE();
  ACTGROUP = ACTLVL1[CODEBYTE];
  OPTAGS = OPTYPE386[ACTGROUP.T];
  if (BYTEGATE <= G_RM9) {
    HANDLEOPMRM(OGATE);
  } else if (BYTEGATE == G_0FX) {
    HANDLEOP0FX(OGATE);
  }
  if ((ACTGROUP.F & 7) > CPUAUTH) BYTEGATE = G_OOO;
  if (!FETCHFAILURE && BYTEGATE != G_OOO) {
    if (IS_MODRMFLD() && !HAVEMRM) {
      CODEBYTE = FETCHBYTE();
      if (!FETCHFAILURE) {
        UNPACKMODRM(CODEBYTE);
        FORMATLASTBYTE();
      }
    }
    WBITMODE = IS_32BITMAX() || IS_16BITMIN() ? W1 : W0;
    if (REGFIELDZEROONLY(OPCODE) && MRMREG != 0) BYTEGATE = G_OOO;
  }
  if (FETCHFAILURE || BYTEGATE == G_OOO || ACTGROUP.M == 0) {
    EMITCONSTANTS();
    return;
  }
  // JCXZ names its count register, which has the address size.
  const bool NEXTFORM = ACTGROUP.M == M_JCXZ ? ASIZ32 : DSIZ32 && IS_386XTNSN();
  TXTASSIGN(*MNEMONIC, MNEM386[NEXTFORM ? ACTGROUP.M + 1 : ACTGROUP.M]);
  // The moves to and from control, debug and test registers (the R tag)
  // take a register from the r/m field whatever the mod bits: no
  // displacement follows.
  const bool RMREGISTER = OPTAGS.TAG[0].A == 'R' || OPTAGS.TAG[1].A == 'R';
  if (HAVEMRM && !RMREGISTER) DECODEMODRM(WBITMODE);
  EDIT386OPS();
  if (NOTINSTRUCTION) {
    EMITCONSTANTS();
    return;
  }
  switch (ACTGROUP.M) {
    case M_AAM:
    case M_AAD:
      // The base of the adjustment is shown unless it is the usual 10. It
      // decides the line: it is no hole.
      DROPHOLES();
      if (FIELDREAD == 1 && CODESTACK[FIELDLOCN] == 0x0A) TXTCLEAR(*OPND[1]);
      break;
    case M_LOOP:
    case M_LOOPE:
    case M_LOOPNE:
      // The count register has the address size; it is shown when it is not
      // the segment's own.
      if (ASIZ32 != SEGDBIT && OPND[1]->LEN > 0) TXTASSIGN(*OPND[2], REGLIST[ASIZ32 ? R_ECX : R_CX]);
      break;
    default: break;
  }
  if (HAVESEGPFX && !HAVEMEMOPRND) {
    REMOVEPREFIX();
    return;
  }
  EMULATORCHECK();
}

// ---------------------------------------------------------------------------
// One call

void STARTOPFETCH() {
  BYTESFETCHED = 0;
  FETCHFAILURE = false;
  READFAILED = false;
  HIGHREAD = 0;
  NHOLES = 0;
  HOLESLOST = false;
  PFXMAX = 0;
  HAVEINSTPFX = false;
  HAVESEGPFX = false;
  DSIZ32 = SEGDBIT;
  ASIZ32 = SEGDBIT;
  // The address size of the segment holds until a prefix changes it, also
  // for the emulated instructions that are decoded without prefix handling.
  ADDRMODE = SEGDBIT ? ADR32 : ADR16;
  TXTCLEAR(*CODETEXT);
  TXTCLEAR(*MNEMONIC);
  TXTCLEAR(*OPND[1]);
  TXTCLEAR(*OPND[2]);
  TXTCLEAR(*OPND[3]);
  HAVEMRM = false;
  EAINCOMPLETE = false;
  HAVEMEMOPRND = false;
  NOTINSTRUCTION = false;
  CODEBYTE = FETCHBYTE();
}

void HANDLEINSTRUCTION() {
  BYTEGATE = GATELVL1[CODEBYTE];
  while (BYTEGATE == G_PFX) HANDLEPREFIX();
  ADDRMODE = ASIZ32 ? ADR32 : ADR16;
  // The bytes ran out after one or more prefixes: the line shows them alone.
  if (FETCHFAILURE) return;
  if (BYTEGATE <= G_0FX) {
    HANDLE386OP();
  } else if (BYTEGATE == G_387) {
    HANDLE387OP(false);
  } else {
    EMITCONSTANTS();
  }
}

void DISASSEMBLELINE() {
  STARTOPFETCH();
  if (EMUFLAG != 0 && EMULATORDISPATCH()) return;
  HANDLEINSTRUCTION();
  if (HAVEINSTPFX && MNEMONIC->LEN > 0) {
    TXTPREPEND(*MNEMONIC, " ");
    TXTPREPEND(*MNEMONIC, MNEM386[ACTLVL1[IPFX].M]);
  }
}

// ---------------------------------------------------------------------------
// Memo of decoded lines
//
// A line depends on nothing but the bytes its decoding read (those given
// back included), the processor level, SEGDBIT and EMUFLAG on entry, and,
// when a read found no byte left, on the limit; the bytes of its fields
// only show in its holes, and a jump target also depends on where the line
// is (see HOLES). A line whose reads all succeeded is kept in a
// direct-mapped table of fixed size: the bytes read but those of its
// fields, the context, the bytes consumed, EMUFLAG after it, the five
// texts and the holes. A later call whose context matches and whose next
// bytes are the ones kept (and may all be read) gets the kept texts without
// decoding, with the holes written again from its own field bytes and
// offset (WRITEFILL). MEMOSTORE keeps a line only when the decoding's own
// renderers and WRITEFILL both give back its texts exactly.
//
// The slot is chosen by a hash of the first kept bytes. How many bytes a
// line read and consumed, and which of its first 8 bytes are kept (a field
// further on is kept as part of the line), is learnt from the last line
// kept that began with the same byte or two (MEMOHINT), so that a short
// instruction keeps one slot whatever follows it and an instruction one
// slot whatever its fields hold. A wrong hint only costs a decoding: a
// line is served only when its slot was kept under the same hint and
// context and all the kept bytes compare equal. That the next call's offset
// follows from the hint and the code bytes alone, and not from the slot,
// lets the processor run ahead of the table's loads.

constexpr unsigned MEMOBITS = 10;
constexpr size_t MEMOSIZE = size_t{1} << MEMOBITS;

// The five texts of the call record, CODE .. OPR3, lie one after the other:
// a line is kept and served as one block.
constexpr size_t TEXTSAT = offsetof(OBJARG, CODE);
constexpr size_t TEXTSSIZE = 5 * sizeof(OPRSTR);
static_assert(offsetof(OBJARG, MNEM) == TEXTSAT + sizeof(OPRSTR) && offsetof(OBJARG, OPR1) == TEXTSAT + 2 * sizeof(OPRSTR) &&
                  offsetof(OBJARG, OPR2) == TEXTSAT + 3 * sizeof(OPRSTR) && offsetof(OBJARG, OPR3) == TEXTSAT + 4 * sizeof(OPRSTR),
              "the texts of OBJARG are contiguous");
static_assert(TEXTSSIZE < 256, "a hole's offset fits a byte");

// A hint: bits 4..0 the bytes read, bit 5 set when the line consumed 1 byte
// (clear: all it read), bits 15..8 which of the first 8 bytes are kept.
// 0 = no line kept.
constexpr uint16_t HINTN = 31;
constexpr uint16_t HINTONE = 32;

// A hole as the memo writes it: the digits of a number, 2, 4 or 8 of them,
// after a sign for a signed field. The number is the field's value
// (HOLEHEX, HOLEUNSIGNED: the bytes highest first are the digits of the
// value), its magnitude (HOLESIGNED) or the jump target (HOLEJUMP, whose
// "SHORT " and "h" stay as kept). Written without a branch: the field is
// read sign-extended, cut to VMASK, negated when SMASK says so and below 0,
// and the jump's next offset added when JMASK says so; the digits go out as
// one 8-byte store, the characters after them taken back from the kept
// texts.
struct MEMOFILL {
  uint64_t MASK;   // FIRSTBYTES(number of digits)
  uint32_t VMASK;  // the field's bytes (unsigned), or all bits
  uint8_t AT;      // offset of the first digit in the record's texts
  uint8_t SIGNAT;  // offset of the sign; AT when there is none (the digits overwrite it)
  uint8_t READAT;  // the 4 bytes read from the instruction's byte READAT on ...
  uint8_t SHR;     // ... shifted right by SHR bits hold the field in their low bytes
  uint8_t SHL;     // 32 - 8 * width: shifts the field to the top of 32 bits
  uint8_t DSHIFT;  // 32 - 4 * number of digits: shifts the number's digits to the top
  uint8_t NEXT;    // jump: the target counts from the instruction's first byte + NEXT
  int8_t SMASK;    // -1: signed field, written as sign and magnitude
  int8_t JMASK;    // -1: jump target
};
constexpr MEMOFILL NOFILL = {0, 0, sizeof(OPRSTR) + 1, sizeof(OPRSTR) + 1, 0, 0, 0, 0, 0, 0, 0};  // MNEM, which has no hole
static_assert(NOFILL.AT + 8 <= 2 * sizeof(OPRSTR), "NOFILL writes within MNEM");

struct MEMOENTRY {
  uint64_t KEYLO, KEYHI;  // the kept bytes, zero elsewhere
  uint32_t TAG;           // MEMOTAG of the line; 0 = empty slot
  uint8_t NFILLS;         // holes; FILLS[NFILLS ..] are NOFILL
  uint8_t EMUOUT;         // EMUFLAG after the line
  MEMOFILL FILLS[MAXHOLES];  // by AT, lowest first
  unsigned char TEXTS[TEXTSSIZE + 8];  // CODE .. OPR3 as the record holds them, terminated
};

MEMOENTRY MEMO[MEMOSIZE];

// The hints, by the first byte and, when the last line kept that began with
// it kept its second byte (MEMOSECOND: FFh, else 0), by the second: a line
// whose second byte is a field, or not read, has one hint whatever it is.
uint16_t MEMOHINT[65536];
uint8_t MEMOSECOND[256];

// The next 16 bytes as read by this call, zero from the limit on, in
// memory order: the first byte in the lowest address of LO.
struct MEMOWINDOW {
  uint64_t LO, HI;
  uint8_t FIRST, SECOND;  // the first two bytes
};

// The first N of the 8 bytes of a word, in memory order.
constexpr uint64_t FIRSTBYTES(unsigned N) {
  if (N >= 8) return ~uint64_t{0};
  if (N == 0) return 0;
  if constexpr (std::endian::native == std::endian::little) return ~uint64_t{0} >> (64 - 8 * N);
  return ~uint64_t{0} << (64 - 8 * N);
}

// By 8 bits: byte k of the word (in memory order) all ones when bit k is set.
constexpr std::array<uint64_t, 256> BYTEMASKS = [] {
  std::array<uint64_t, 256> M{};
  for (unsigned B = 0; B < 256; ++B) {
    for (unsigned K = 0; K < 8; ++K) {
      if ((B >> K & 1) != 0) M[B] |= FIRSTBYTES(K + 1) & ~FIRSTBYTES(K);
    }
  }
  return M;
}();

[[gnu::always_inline]] inline MEMOWINDOW LOADWINDOW(const uint8_t* CODE, unsigned LIMIT) {
  MEMOWINDOW W;
  if (LIMIT >= 16) {
    std::memcpy(&W.LO, CODE, 8);
    std::memcpy(&W.HI, CODE + 8, 8);
  } else {
    uint8_t B[16] = {};
    std::memcpy(B, CODE, LIMIT);
    std::memcpy(&W.LO, B, 8);
    std::memcpy(&W.HI, B + 8, 8);
  }
  if constexpr (std::endian::native == std::endian::little) {
    W.FIRST = static_cast<uint8_t>(W.LO);
    W.SECOND = static_cast<uint8_t>(W.LO >> 8);
  } else {
    W.FIRST = static_cast<uint8_t>(W.LO >> 56);
    W.SECOND = static_cast<uint8_t>(W.LO >> 48);
  }
  return W;
}

// Where the hint of a line is, by its first two bytes.
[[gnu::always_inline]] inline unsigned HINTAT(const MEMOWINDOW& W) {
  return W.FIRST | static_cast<unsigned>(W.SECOND & MEMOSECOND[W.FIRST]) << 8;
}

// The tag of a line: EMUFLAG on entry, the processor level, SEGDBIT, a bit
// that no empty slot has, and the hint it was kept under.
[[gnu::always_inline]] inline uint32_t MEMOTAG(uint8_t CPU, uint16_t HINT) {
  return static_cast<uint32_t>(EMUFLAG | CPU << 8 | (SEGDBIT ? 0x400u : 0u) | 0x8000u) | static_cast<uint32_t>(HINT) << 16;
}

// The slot of a line that read N bytes, by its kept bytes among the first 8.
[[gnu::always_inline]] inline MEMOENTRY& MEMOSLOT(uint64_t KEPTLO, unsigned N) {
  return MEMO[((KEPTLO ^ static_cast<uint64_t>(N) << 40) * 0x9E3779B97F4A7C15u) >> (64 - MEMOBITS)];
}

// Size of a hole other than a jump target.
[[gnu::always_inline]] inline unsigned HOLESIZE(uint8_t KIND) {
  return 2u * (KIND & HOLEWIDTH) + ((KIND & 0xF0) == HOLESIGNED ? 1u : 0u);
}

// Writes a hole (not a jump target) at Q from the field bytes at B, as the
// decoding does.
[[gnu::always_inline]] inline void FILLHOLE(char* Q, uint8_t KIND, const uint8_t* B) {
  const unsigned W = KIND & HOLEWIDTH;
  switch (KIND & 0xF0) {
    case HOLEHEX: PUTBYTESHEX(Q, B, W); break;
    case HOLESIGNED: PUTNUMBER(Q, FIELDVALUE(B, W, true), W, true); break;
    default: PUTNUMBER(Q, FIELDVALUE(B, W, false), W, false); break;
  }
}

// The text holding character AT of the record's texts.
[[gnu::always_inline]] inline OPRSTR& TEXTAT(OBJARG& P, unsigned AT) {
  switch (AT / sizeof(OPRSTR)) {
    case 0: return P.CODE;
    case 1: return P.MNEM;
    case 2: return P.OPR1;
    case 3: return P.OPR2;
    default: return P.OPR3;
  }
}

// The 4 bytes at B, the first the lowest.
[[gnu::always_inline]] inline uint32_t LOADLE32(const uint8_t* B) {
  uint32_t V;
  std::memcpy(&V, B, 4);
  if constexpr (std::endian::native != std::endian::little) {
    V = (V >> 24) | ((V >> 8) & 0xFF00u) | ((V << 8) & 0xFF0000u) | (V << 24);
  }
  return V;
}

// The 8 digits of X, the highest first, as 8 characters in memory order.
[[gnu::always_inline]] inline uint64_t HEXDIGITS(uint32_t X) {
  uint64_t T = X;
  T = (T | T << 16) & 0x0000FFFF0000FFFFu;
  T = (T | T << 8) & 0x00FF00FF00FF00FFu;
  T = (T | T << 4) & 0x0F0F0F0F0F0F0F0Fu;  // byte k: digit k, the lowest first
  const uint64_t LETTER = ((T + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
  T += 0x3030303030303030u + LETTER * 7;  // '0' .. '9', 'A' .. 'F'
  if constexpr (std::endian::native == std::endian::little) {
    T = ((T & 0x00FF00FF00FF00FFu) << 8) | ((T >> 8) & 0x00FF00FF00FF00FFu);
    T = ((T & 0x0000FFFF0000FFFFu) << 16) | ((T >> 16) & 0x0000FFFF0000FFFFu);
    T = (T << 32) | (T >> 32);
  }
  return T;
}

// Writes hole F of kept texts KEPT into the record's texts T, for the line
// at CODE whose first byte is at offset LOCN.
[[gnu::always_inline]] inline void WRITEFILL(unsigned char* T, const unsigned char* KEPT, const MEMOFILL& F, const uint8_t* CODE, uint16_t LOCN) {
  const uint32_t TOP = (LOADLE32(CODE + F.READAT) >> F.SHR) << F.SHL;
  const uint32_t VALUE = static_cast<uint32_t>(static_cast<int32_t>(TOP) >> F.SHL) & F.VMASK;
  const uint32_t NEG = static_cast<uint32_t>(static_cast<int32_t>(VALUE) >> 31) & static_cast<uint32_t>(F.SMASK);
  const uint32_t MAGNITUDE = (VALUE ^ NEG) - NEG;
  const uint32_t NUMBER = MAGNITUDE + (static_cast<uint16_t>(LOCN + F.NEXT) & static_cast<uint32_t>(F.JMASK));
  const uint64_t DIGITS = HEXDIGITS(static_cast<uint32_t>(static_cast<uint64_t>(NUMBER) << F.DSHIFT));
  T[F.SIGNAT] = static_cast<unsigned char>(MAGNITUDE == VALUE ? '+' : '-');
  uint64_t OLD;
  std::memcpy(&OLD, KEPT + F.AT, 8);
  const uint64_t NEW = (DIGITS & F.MASK) | (OLD & ~F.MASK);
  std::memcpy(T + F.AT, &NEW, 8);
}

// Answers the call from the memo when it holds the line: the record and
// EMUFLAG as the decoding would leave them. At least 16 bytes may be read
// at CODE.
[[gnu::always_inline]] inline bool MEMOFETCH(const uint8_t* CODE, uint32_t AVAIL, OBJARG& P) {
  const MEMOWINDOW W = LOADWINDOW(CODE, 16);
  const uint16_t HINT = MEMOHINT[HINTAT(W)];
  const unsigned N = HINT & HINTN;
  if (N == 0) return false;
  const uint64_t KEPTLO = W.LO & BYTEMASKS[HINT >> 8];
  const uint64_t KEPTHI = N > 8 ? W.HI & FIRSTBYTES(N - 8) : 0;
  const MEMOENTRY& E = MEMOSLOT(KEPTLO, N);
  if (E.TAG != MEMOTAG(P.TCPU, HINT) || ((KEPTLO ^ E.KEYLO) | (KEPTHI ^ E.KEYHI)) != 0) return false;
  const unsigned LEN = HINT & HINTONE ? 1 : N;
  unsigned char* const T = reinterpret_cast<unsigned char*>(&P) + TEXTSAT;
  // Each text with its length and terminator lies in the first 32 bytes of
  // its OPRSTR (MEMOSTORE keeps no longer text): five fixed moves.
  for (unsigned I = 0; I < 5; ++I) {
    std::memcpy(T + I * sizeof(OPRSTR), E.TEXTS + I * sizeof(OPRSTR), 16);
    std::memcpy(T + I * sizeof(OPRSTR) + 16, E.TEXTS + I * sizeof(OPRSTR) + 16, 16);
  }
  if (E.EMUOUT != EMUFLAG) EMUFLAG = E.EMUOUT;  // mostly 0 before and after: no store
  const uint16_t LOCN = P.OBJ;
  P.LOCN = LOCN;
  P.OBJ = static_cast<uint16_t>(LOCN + LEN);
  P.LIM = static_cast<uint16_t>(AVAIL - LEN);
  if (E.NFILLS != 0) {
    WRITEFILL(T, E.TEXTS, E.FILLS[0], CODE, LOCN);
    WRITEFILL(T, E.TEXTS, E.FILLS[1], CODE, LOCN);
    if (E.NFILLS > 2) {
      WRITEFILL(T, E.TEXTS, E.FILLS[2], CODE, LOCN);
      WRITEFILL(T, E.TEXTS, E.FILLS[3], CODE, LOCN);
    }
  }
  return true;
}

// Keeps the line just decoded into P, if its reads all succeeded, no text
// may have been cut, each hole holds what the decoding's renderers write
// there and WRITEFILL writes the texts back as they are.
void MEMOSTORE(const uint8_t* CODE, const MEMOWINDOW& W, uint32_t CTX, OBJARG& P) {
  if (READFAILED || HOLESLOST) return;
  const unsigned N = HIGHREAD > BYTESFETCHED ? HIGHREAD : BYTESFETCHED;
  if (BYTESFETCHED != N && BYTESFETCHED != 1) return;  // the hint could not tell it
  // A text of 32 characters may have been cut; one of 31 would not fit the
  // moves of MEMOFETCH with its terminator.
  constexpr unsigned KEPTMAX = 30;
  if (P.CODE.LEN > KEPTMAX || P.MNEM.LEN > KEPTMAX || P.OPR1.LEN > KEPTMAX || P.OPR2.LEN > KEPTMAX || P.OPR3.LEN > KEPTMAX) return;
  const unsigned char* const T = reinterpret_cast<const unsigned char*>(&P) + TEXTSAT;
  unsigned SHAPE = (1u << (N < 8 ? N : 8)) - 1;
  MEMOFILL FILLS[MAXHOLES] = {NOFILL, NOFILL, NOFILL, NOFILL};
  for (unsigned H = 0; H < NHOLES; ++H) {
    const MEMOHOLE X = HOLES[H];
    const unsigned WIDTH = X.KIND & HOLEWIDTH;
    if (X.LOC + WIDTH > N) return;
    if (X.LOC + WIDTH <= 8) SHAPE &= ~(((1u << WIDTH) - 1) << X.LOC);  // else kept
    const OPRSTR& S = TEXTAT(P, X.AT);
    const unsigned POS = X.AT % sizeof(OPRSTR) - 1;  // the character's place in S
    MEMOFILL F{};
    F.READAT = static_cast<uint8_t>(X.LOC < 12 ? X.LOC : 12);
    F.SHR = static_cast<uint8_t>(8 * (X.LOC - F.READAT));
    F.SHL = static_cast<uint8_t>(32 - 8 * WIDTH);
    unsigned DIGITS;
    if ((X.KIND & 0xF0) == HOLEJUMP) {
      OPRSTR AGAIN;
      PUTJMPTARGET(AGAIN, static_cast<uint8_t>(WIDTH), static_cast<uint16_t>(VIRTUALIP + X.NEXT), FIELDVALUE(CODE + X.LOC, WIDTH, true));
      if (POS != 0 || VIEW(AGAIN) != VIEW(S)) return;
      F.AT = static_cast<uint8_t>(X.AT + (WIDTH == 1 ? 6 : 0));  // after "SHORT "
      F.SIGNAT = F.AT;
      F.VMASK = ~0u;
      DIGITS = WIDTH == 4 ? 8 : 4;
      F.JMASK = -1;
      F.NEXT = X.NEXT;
    } else {
      char AGAIN[16];
      FILLHOLE(AGAIN, X.KIND, CODE + X.LOC);
      const unsigned SIZE = HOLESIZE(X.KIND);
      if (POS + SIZE > S.LEN || std::memcmp(AGAIN, T + X.AT, SIZE) != 0) return;
      const bool SIGNED = (X.KIND & 0xF0) == HOLESIGNED;
      F.SIGNAT = X.AT;
      F.AT = static_cast<uint8_t>(X.AT + (SIGNED ? 1 : 0));
      F.VMASK = SIGNED ? ~0u : ~0u >> (32 - 8 * WIDTH);
      DIGITS = 2 * WIDTH;
      F.SMASK = static_cast<int8_t>(SIGNED ? -1 : 0);
    }
    F.MASK = FIRSTBYTES(DIGITS);
    F.DSHIFT = static_cast<uint8_t>(32 - 4 * DIGITS);
    if (F.AT + 8u > TEXTSSIZE) return;  // the 8-byte store would leave the record
    // By AT, lowest first: a hole's store then never covers the digits of
    // one before it.
    unsigned K = H;
    while (K > 0 && FILLS[K - 1].AT > F.AT) {
      FILLS[K] = FILLS[K - 1];
      --K;
    }
    FILLS[K] = F;
  }
  {
    // The holes written again as a call answered from the memo would.
    unsigned char KEPT[TEXTSSIZE + 8] = {};
    std::memcpy(KEPT, T, TEXTSSIZE);
    unsigned char AGAIN[TEXTSSIZE + 8];
    std::memcpy(AGAIN, KEPT, sizeof AGAIN);
    uint8_t BYTES[16];
    std::memcpy(BYTES, &W.LO, 8);
    std::memcpy(BYTES + 8, &W.HI, 8);
    for (const MEMOFILL& F : FILLS) WRITEFILL(AGAIN, KEPT, F, BYTES, VIRTUALIP);
    if (std::memcmp(AGAIN, KEPT, sizeof AGAIN) != 0) return;
  }
  const uint16_t HINT = static_cast<uint16_t>(N | (BYTESFETCHED == N ? 0 : HINTONE) | SHAPE << 8);
  const uint64_t KEPTLO = W.LO & BYTEMASKS[SHAPE];
  const uint64_t KEPTHI = N > 8 ? W.HI & FIRSTBYTES(N - 8) : 0;
  MEMOENTRY& E = MEMOSLOT(KEPTLO, N);
  E.KEYLO = KEPTLO;
  E.KEYHI = KEPTHI;
  E.TAG = CTX | static_cast<uint32_t>(HINT) << 16;
  E.NFILLS = NHOLES;
  E.EMUOUT = EMUFLAG;
  for (unsigned H = 0; H < MAXHOLES; ++H) E.FILLS[H] = FILLS[H];
  std::memcpy(E.TEXTS, T, TEXTSSIZE);
  std::memset(E.TEXTS + TEXTSSIZE, 0, 8);
  MEMOSECOND[W.FIRST] = (SHAPE & 2) != 0 ? 0xFF : 0;
  MEMOHINT[HINTAT(W)] = HINT;
}

// A call that the memo did not answer: the decoding proper.
[[gnu::noinline]] void DECODECALL(const uint8_t* U, uint32_t AVAIL, OBJARG& P) {
  if (AVAIL == 0) {
    P.LIM = 0;
    P.LOCN = P.OBJ;
    TXTCLEAR(P.CODE);
    TXTCLEAR(P.MNEM);
    TXTCLEAR(P.OPR1);
    TXTCLEAR(P.OPR2);
    TXTCLEAR(P.OPR3);
    TXTTERMINATE(P.CODE);
    TXTTERMINATE(P.MNEM);
    TXTTERMINATE(P.OPR1);
    TXTTERMINATE(P.OPR2);
    TXTTERMINATE(P.OPR3);
    return;
  }
  ++DECODINGS;
  const uint8_t* const CODE = U + P.OBJ;
  const unsigned LIMIT = AVAIL < 16 ? AVAIL : 16;  // CODESTACK holds 16 bytes
  const MEMOWINDOW W = LOADWINDOW(CODE, LIMIT);
  const uint32_t CTX = MEMOTAG(P.TCPU, 0);
  CPUAUTH = static_cast<CPUGATE>(P.TCPU);
  CODETEXT = &P.CODE;
  MNEMONIC = &P.MNEM;
  OPND[1] = &P.OPR1;
  OPND[2] = &P.OPR2;
  OPND[3] = &P.OPR3;
  VIRTUALIP = P.OBJ;
  CODESTART = CODE;
  BYTESAVAILABLE = static_cast<uint16_t>(AVAIL);
  FETCHLIMIT = static_cast<uint16_t>(LIMIT);
  DISASSEMBLELINE();
  P.OBJ = static_cast<uint16_t>(P.OBJ + BYTESFETCHED);
  P.LIM = BYTESREMAINING();
  P.LOCN = VIRTUALIP;
  TXTTERMINATE(P.CODE);
  TXTTERMINATE(P.MNEM);
  TXTTERMINATE(P.OPR1);
  TXTTERMINATE(P.OPR2);
  TXTTERMINATE(P.OPR3);
  if (MEMOON) MEMOSTORE(CODE, W, CTX, P);
}

}  // namespace

void CLEARMEMO() {
  std::memset(MEMO, 0, sizeof MEMO);
  std::memset(MEMOHINT, 0, sizeof MEMOHINT);
  std::memset(MEMOSECOND, 0, sizeof MEMOSECOND);
}

void INITUNASSEMBLER() {
  EMUFLAG = 0;
  SEGDBIT = false;
}

void UNASSEMBLE(const uint8_t* U, uint32_t USIZE, OBJARG& P) {
  if (P.TCPU > C386) P.TCPU = C086;
  // Never read at or beyond the image, whatever LIM says.
  const uint32_t IMAGEEND = USIZE < 65536u ? USIZE : 65536u;
  uint32_t AVAIL = U != nullptr && IMAGEEND > P.OBJ ? IMAGEEND - P.OBJ : 0;
  if (AVAIL > P.LIM) AVAIL = P.LIM;
  if (AVAIL >= 16 && MEMOON && MEMOFETCH(U + P.OBJ, AVAIL, P)) return;
  DECODECALL(U, AVAIL, P);
}

}  // namespace Unassembler
