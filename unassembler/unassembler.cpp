// The Unassembler module: one instruction per call of UNASSEMBLE.
//
// Sections of this file, in the order of one decoding step:
//   state          - DECODESTATE, the record of one instruction's decoding
//   texts          - fixed-buffer text stores, each cut at 32 characters
//   reading        - FETCHBYTE, UNFETCHCODEBYTE, FETCHDISPL, FORMATTEXT
//   addressing     - ModR/M and SIB decoding, FORMATDISPL
//   operands       - EDIT386OPS and its twelve editors
//   driver         - constants, prefixes, REMOVEPREFIX
//   floating point - HANDLE387OP, the emulator-call check and dispatch
//   classification - HANDLE386OP with the group and two-byte maps
//   one call       - STARTOPFETCH, HANDLEINSTRUCTION, DISASSEMBLELINE,
//                    UNASSEMBLE
//
// Every step receives the decoding record S of the instruction, which
// STARTOPFETCH makes afresh for each call and which lives on the call's
// stack. The texts are built in place in the caller's record, with
// fixed-size moves; a text is terminated by its 0 byte once, when the line
// is done.
#include "unassembler/unassembler.h"

#include <cstddef>
#include <cstring>

#include "platform/short_copy.h"
#include "unassembler/decode_tables.h"
#include "unitimage/hex.h"

namespace Unassembler {

thread_local constinit bool SEGDBIT = false;
thread_local constinit uint8_t EMUFLAG = 0;

namespace {

using REGSTRING = SHORTTEXT;

// ---------------------------------------------------------------------------
// State: everything one instruction's decoding reads and writes besides
// the tables, EMUFLAG and SEGDBIT. STARTOPFETCH makes the whole record
// afresh for every instruction, in one initialisation.
struct DECODESTATE {
  // Reading. The offset of the next byte to read (CODEOFS) and the bytes
  // that may still be read (BYTESREMAINING) follow from BYTESFETCHED.
  const uint8_t* CODESTART = nullptr;  // the caller's image at the instruction's first byte
  uint16_t BYTESAVAILABLE = 0;         // bytes that may be read from VIRTUALIP on (the limit of this call)
  uint16_t FETCHLIMIT = 0;             // BYTESAVAILABLE, at most the 16 bytes CODESTACK holds
  CPUGATE CPUAUTH = C086;
  uint16_t VIRTUALIP = 0;              // offset of the instruction's first byte
  uint16_t BYTESFETCHED = 0;           // bytes read so far for this instruction
  uint8_t CODESTACK[17] = {};          // byte k of the instruction is CODESTACK[k]; [0] stays 0
  bool FETCHFAILURE = false;           // the last read found no byte left
  uint8_t CODEBYTE = 0;                // the byte being classified
  // Where the last FETCHDISPL field starts in CODESTACK and how many of its
  // bytes were read: a field cut short by the end of the bytes still shows
  // what was read.
  uint8_t FIELDLOCN = 0;
  uint8_t FIELDREAD = 0;

  // Texts being built, in place in the caller's record: CODETEXT is its
  // CODE, MNEMONIC its MNEM, OPND[1] .. OPND[3] its OPR1 .. OPR3.
  OPRSTR* CODETEXT = nullptr;
  OPRSTR* MNEMONIC = nullptr;
  OPRSTR* OPND[4] = {};

  // Prefixes.
  uint8_t PFXMAX = 0;
  bool HAVEINSTPFX = false;
  uint8_t IPFX = 0;
  bool HAVESEGPFX = false;
  uint8_t SPFX = 0;
  const REGSTRING* REGSEGOVR = &REGLIST[R_NONE];
  bool DSIZ32 = false;
  bool ASIZ32 = false;

  // Classification.
  GATING BYTEGATE = G_OOO;
  CPUVEC ACTGROUP = {0, M_NONE, TG_NONE};
  TAGGRP OPTAGS = OPTYPE386[TG_NONE];
  WBITSTATUS WBITMODE = W0;

  // Addressing.
  bool HAVEMRM = false;
  uint8_t MRMMOD = 0;
  uint8_t MRMREG = 0;
  uint8_t MRMRM = 0;
  uint8_t SIBSS = 0;
  uint8_t SIBNDX = 0;
  uint8_t SIBBAS = 0;
  uint8_t DATABYTE = 0;
  uint8_t DLOC = 0;
  TADR ADDRMODE = ADR16;
  const REGSTRING* REGBASE = &REGLIST[R_NONE];
  const REGSTRING* REGINDEX = &REGLIST[R_NONE];
  const REGSTRING* REGOPERAND = &REGLIST[R_NONE];
  char NDXSF[2] = {};         // the scale suffix "*1" .. "*8"; NDXSF[0] = 0: none
  uint8_t DSIZE = 0;          // bytes of the displacement at DLOC
  bool EAINCOMPLETE = false;  // the SIB byte or the displacement ran out

  // Operands.
  TAGREC OPEDIT = {' ', R_NONE};  // the tag being edited
  bool HAVEMEMOPRND = false;
  bool NOTINSTRUCTION = false;  // an operand field names nothing (segment register 6 or 7, a far pointer in a register)
};

// The flags of the merged action, bits 7 .. 3 of ACTGROUP.F.
#define UNASM_FLAG(NAME, BIT) \
  [[gnu::always_inline]] inline bool NAME(const DECODESTATE& S) { return (S.ACTGROUP.F & (BIT)) != 0; }
UNASM_FLAG(IS_386XTNSN, FL_386XTNSN)
UNASM_FLAG(IS_32BITMAX, FL_32BITMAX)
UNASM_FLAG(IS_16BITMIN, FL_16BITMIN)
UNASM_FLAG(IS_SIGNXTND, FL_SIGNXTND)
UNASM_FLAG(IS_MODRMFLD, FL_MODRMFLD)
#undef UNASM_FLAG

// ---------------------------------------------------------------------------
// Texts. Every store keeps at most OPRMAX characters.

constexpr uint8_t OPRMAX = 32;

[[gnu::always_inline]] inline void TXTCLEAR(OPRSTR& OUT) { OUT.LEN = 0; }

[[gnu::always_inline]] inline void TXTAPPEND(OPRSTR& OUT, const char* P, size_t N) {
  const size_t ROOM = static_cast<size_t>(OPRMAX - OUT.LEN);
  if (N > ROOM) N = ROOM;
  Platform::COPYSHORT(OUT.TXT + OUT.LEN, P, N);
  OUT.LEN = static_cast<uint8_t>(OUT.LEN + N);
}

template <size_t N>
[[gnu::always_inline]] inline void TXTAPPEND(OPRSTR& OUT, const char (&LITERAL)[N]) {
  TXTAPPEND(OUT, LITERAL, N - 1);
}

// A table text: one 8-byte move while there is room for it.
[[gnu::always_inline]] inline void TXTAPPEND(OPRSTR& OUT, const SHORTTEXT& V) {
  if (OUT.LEN <= sizeof OUT.TXT - sizeof V) {
    std::memcpy(OUT.TXT + OUT.LEN, &V, sizeof V);
    OUT.LEN = static_cast<uint8_t>(OUT.LEN + V.LEN);
  } else {
    for (uint8_t K = 0; K < V.LEN && OUT.LEN < OPRMAX; ++K) OUT.TXT[OUT.LEN++] = V.TXT[K];
  }
}

// Appends byte by byte: for the rare text that is cut.
void TXTAPPENDCUT(OPRSTR& OUT, const char* P, size_t N) {
  for (size_t K = 0; K < N && OUT.LEN < OPRMAX; ++K) OUT.TXT[OUT.LEN++] = P[K];
}

[[gnu::always_inline]] inline void TXTAPPENDCH(OPRSTR& OUT, char C) {
  if (OUT.LEN < OPRMAX) OUT.TXT[OUT.LEN++] = C;
}

template <typename TEXT>
[[gnu::always_inline]] inline void TXTASSIGN(OPRSTR& OUT, const TEXT& V) {
  OUT.LEN = 0;
  TXTAPPEND(OUT, V);
}

// OUT := V + OUT.
inline void TXTPREPEND(OPRSTR& OUT, const char* V, size_t N) {
  if (N > OPRMAX) N = OPRMAX;
  const size_t LEN = OUT.LEN;
  const size_t KEEP = LEN < OPRMAX - N ? LEN : OPRMAX - N;
  std::memmove(OUT.TXT + N, OUT.TXT, KEEP);
  std::memcpy(OUT.TXT, V, N);
  OUT.LEN = static_cast<uint8_t>(N + KEEP);
}

inline void TXTPREPEND(OPRSTR& OUT, const SHORTTEXT& V) { TXTPREPEND(OUT, V.TXT, V.LEN); }

template <size_t N>
inline void TXTPREPEND(OPRSTR& OUT, const char (&LITERAL)[N]) {
  TXTPREPEND(OUT, LITERAL, N - 1);
}

inline void TXTTERMINATE(OPRSTR& OUT) { OUT.TXT[OUT.LEN] = 0; }

// The size code of a tag: the first character of its REGLIST entry (0 for
// the empty entry).
inline char SIZECODE(uint8_t V) { return REGLIST[V].TXT[0]; }

// ---------------------------------------------------------------------------
// Reading

// Offset within the image of the next byte to read.
[[gnu::always_inline]] inline uint16_t CODEOFS(const DECODESTATE& S) { return static_cast<uint16_t>(S.VIRTUALIP + S.BYTESFETCHED); }

// Bytes that may still be read.
[[gnu::always_inline]] inline uint16_t BYTESREMAINING(const DECODESTATE& S) { return static_cast<uint16_t>(S.BYTESAVAILABLE - S.BYTESFETCHED); }

// Reads the next byte. After a failure (no byte left) it returns the last
// byte read before and consumes nothing. An instruction never needs more
// than 15 bytes; FETCHLIMIT also keeps CODESTACK in bounds whatever the
// tables say.
[[gnu::always_inline]] inline uint8_t FETCHBYTE(DECODESTATE& S) {
  const uint16_t K = S.BYTESFETCHED;
  S.FETCHFAILURE = K >= S.FETCHLIMIT;
  if (S.FETCHFAILURE) return S.CODESTACK[K];
  const uint8_t B = S.CODESTART[K];
  S.CODESTACK[K + 1] = B;
  S.BYTESFETCHED = static_cast<uint16_t>(K + 1);
  return B;
}

// Gives back the last byte read.
[[gnu::always_inline]] inline void UNFETCHCODEBYTE(DECODESTATE& S) {
  if (S.BYTESFETCHED > 0) --S.BYTESFETCHED;
}

// Reads a field of WIDTH bytes; returns its position in CODESTACK, or 0 when
// the bytes ran out (FIELDLOCN and FIELDREAD then tell what was read).
[[gnu::always_inline]] inline uint8_t FETCHDISPL(DECODESTATE& S, uint8_t WIDTH) {
  const uint16_t K = S.BYTESFETCHED;
  S.FIELDLOCN = static_cast<uint8_t>(K + 1);
  const uint16_t LEFT = static_cast<uint16_t>(S.FETCHLIMIT - K);
  const uint8_t READ = WIDTH <= LEFT ? WIDTH : static_cast<uint8_t>(LEFT);
  switch (READ) {  // fields have 1, 2 or 4 bytes
    case 4: S.CODESTACK[K + 4] = S.CODESTART[K + 3]; [[fallthrough]];
    case 3: S.CODESTACK[K + 3] = S.CODESTART[K + 2]; [[fallthrough]];
    case 2: S.CODESTACK[K + 2] = S.CODESTART[K + 1]; [[fallthrough]];
    case 1: S.CODESTACK[K + 1] = S.CODESTART[K]; break;
    default: break;
  }
  S.BYTESFETCHED = static_cast<uint16_t>(K + READ);
  S.FIELDREAD = READ;
  S.FETCHFAILURE = READ < WIDTH;
  return S.FETCHFAILURE ? 0 : S.FIELDLOCN;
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

// The general case of FORMATTEXT: a group of several bytes, a mark, or a
// text that is nearly full.
void FORMATGROUP(DECODESTATE& S, uint8_t LOCN, uint8_t SLEN, char PAD) {
  OPRSTR& OUT = *S.CODETEXT;
  const size_t N = 2u * SLEN + (PAD != '\0' ? 2u : 1u);
  char BUF[2 * 16 + 2];
  char* const START = OUT.LEN + N <= OPRMAX ? OUT.TXT + OUT.LEN : BUF;
  char* Q = PUTBYTESHEX(START, S.CODESTACK + LOCN, SLEN);
  if (PAD != '\0') *Q++ = PAD;
  *Q = ' ';
  if (START == BUF) {
    TXTAPPENDCUT(OUT, BUF, N);
  } else {
    OUT.LEN = static_cast<uint8_t>(OUT.LEN + N);
  }
}

// Appends the bytes CODESTACK[LOCN .. LOCN+SLEN-1] to the code text as one
// group, the highest byte first, then PAD and one blank.
[[gnu::always_inline]] inline void FORMATTEXT(DECODESTATE& S, uint8_t LOCN, uint8_t SLEN, char PAD = '\0') {
  if (SLEN == 0) return;
  OPRSTR& OUT = *S.CODETEXT;
  if (SLEN == 1 && PAD == '\0' && OUT.LEN <= OPRMAX - 3) {
    *UnitImage::PUTHEXB(OUT.TXT + OUT.LEN, S.CODESTACK[LOCN]) = ' ';
    OUT.LEN = static_cast<uint8_t>(OUT.LEN + 3);
    return;
  }
  FORMATGROUP(S, LOCN, SLEN, PAD);
}

// Appends the field last read by FETCHDISPL, complete or not.
[[gnu::always_inline]] inline void FORMATFIELD(DECODESTATE& S, char PAD = '\0') {
  FORMATTEXT(S, S.FIELDLOCN, S.FIELDREAD, PAD);
}

// Appends the byte just read as a group of its own.
[[gnu::always_inline]] inline void FORMATLASTBYTE(DECODESTATE& S, char PAD = '\0') { FORMATTEXT(S, static_cast<uint8_t>(S.BYTESFETCHED), 1, PAD); }

// ---------------------------------------------------------------------------
// Addressing

[[gnu::always_inline]] inline const REGSTRING& EXTRACTREG(TADR AM, WBITSTATUS WBIT, uint8_t ARG) { return REGLIST[REGDECODE[AM][WBIT][ARG]]; }

// Appends the text of the SLEN-byte number at CODESTACK[LOCN] to SX:
// hexadecimal digits and "h", with a sign when SIGNED.
[[gnu::always_inline]] inline void PUTDISPL(DECODESTATE& S, OPRSTR& SX, uint8_t LOCN, uint8_t SLEN, bool SIGNED) {
  if (SLEN != 1 && SLEN != 2 && SLEN != 4) return;  // no such field: the text stays as it is
  char BUF[1 + 8 + 1];
  // Written straight into the text when it fits, else cut through BUF.
  const size_t N = 2u * SLEN + (SIGNED ? 2u : 1u);
  char* const START = SX.LEN + N <= OPRMAX ? SX.TXT + SX.LEN : BUF;
  char* const Q = PUTNUMBER(START, FIELDVALUE(S.CODESTACK + LOCN, SLEN, SIGNED), SLEN, SIGNED);
  *Q = 'h';
  if (START == BUF) {
    TXTAPPENDCUT(SX, BUF, N);
  } else {
    SX.LEN = static_cast<uint8_t>(SX.LEN + N);
  }
}

// SX := the text of the SLEN-byte number at CODESTACK[LOCN].
inline void FORMATDISPL(DECODESTATE& S, OPRSTR& SX, uint8_t LOCN, uint8_t SLEN, bool SIGNED) {
  TXTCLEAR(SX);
  PUTDISPL(S, SX, LOCN, SLEN, SIGNED);
}

[[gnu::always_inline]] inline void UNPACKMODRM(DECODESTATE& S, uint8_t MODRM) {
  S.HAVEMRM = true;
  S.MRMMOD = MODRM >> 6;
  S.MRMREG = (MODRM >> 3) & 7;
  S.MRMRM = MODRM & 7;
}

[[gnu::always_inline]] inline void UNPACKSIB(DECODESTATE& S, uint8_t SIB) {
  S.SIBSS = SIB >> 6;
  S.SIBNDX = (SIB >> 3) & 7;
  S.SIBBAS = SIB & 7;
}

// Reads the SIB byte and displacement of a ModR/M operand. Sets REGOPERAND
// (the register of the reg field) and the parts of EAOPERAND, the register
// or address expression of the mod and r/m fields: REGBASE, REGINDEX with
// NDXSF, and the displacement of DSIZE bytes at DLOC. PUTEAOPERAND writes
// EAOPERAND (without brackets, segment or size) where an operand shows it.
void DECODEMODRM(DECODESTATE& S, WBITSTATUS W) {
  // ARPL has 16-bit operands whatever the operand size.
  const TADR AM = S.DSIZ32 && S.ACTGROUP.M != M_ARPL ? ADR32 : ADR16;
  S.REGOPERAND = &EXTRACTREG(AM, W, S.MRMREG);
  if (S.MRMMOD == 3) {
    S.REGBASE = &EXTRACTREG(AM, W, S.MRMRM);
    S.REGINDEX = &REGLIST[R_NONE];
    S.DSIZE = 0;
    return;
  }
  const TMRM& FORM = MRMTAB[S.ADDRMODE][S.MRMMOD][S.MRMRM];
  uint8_t D = FORM.D;
  uint8_t RB = FORM.RB;
  uint8_t RX = FORM.RX;
  S.NDXSF[0] = 0;
  if (FORM.SIB == 1) {
    S.DATABYTE = FETCHBYTE(S);
    if (S.FETCHFAILURE) {
      // No SIB byte: nothing more can be read for this operand.
      S.EAINCOMPLETE = true;
      return;
    }
    FORMATLASTBYTE(S);
    UNPACKSIB(S, S.DATABYTE);
    const SIBREC& BASE = SIBTAB[S.MRMMOD][S.SIBBAS];
    const SXREC& INDEX = SXTAB[S.SIBSS][S.SIBNDX];
    D = BASE.D;
    RB = BASE.RB;
    RX = INDEX.SF == 0 ? static_cast<uint8_t>(R_NONE) : INDEX.RX;
    if (INDEX.SF != 0) {
      S.NDXSF[0] = '*';
      S.NDXSF[1] = static_cast<char>('0' + INDEX.SF);
    }
  }
  S.DLOC = FETCHDISPL(S, D);
  FORMATFIELD(S);
  if (D > 0 && S.DLOC == 0) {
    S.EAINCOMPLETE = true;
    return;
  }
  S.DSIZE = D;
  S.REGBASE = &REGLIST[RB];
  S.REGINDEX = &REGLIST[RX];
}

// Appends EAOPERAND: the register, or base, "+" index and scale, and the
// signed displacement (direct addresses too: "+1234h").
[[gnu::always_inline]] inline void PUTEAOPERAND(DECODESTATE& S, OPRSTR& OUT) {
  TXTAPPEND(OUT, *S.REGBASE);
  if (S.REGINDEX->LEN > 0) {
    TXTAPPENDCH(OUT, '+');
    TXTAPPEND(OUT, *S.REGINDEX);
    if (S.NDXSF[0] != 0) TXTAPPEND(OUT, S.NDXSF, 2);
  }
  if (S.DSIZE > 0) PUTDISPL(S, OUT, S.DLOC, S.DSIZE, true);
}

// ---------------------------------------------------------------------------
// Operands

// The segment override of a memory operand, "ES: " and so on, when a
// segment prefix was accepted.
inline void PUTSEGMENT(DECODESTATE& S, OPRSTR& OUT) {
  if (S.HAVESEGPFX) {
    TXTAPPEND(OUT, *S.REGSEGOVR);
    TXTAPPEND(OUT, ": ");
  }
}

// A: direct far pointer, segment:offset; the offset has the operand size.
void EDITPOINTER(DECODESTATE& S, int J) {
  const uint8_t K = S.DSIZ32 ? 4 : 2;
  const uint8_t OFS = FETCHDISPL(S, K);
  FORMATFIELD(S, 'r');
  if (OFS == 0) return;
  const uint8_t SEG = FETCHDISPL(S, 2);
  FORMATFIELD(S, 's');
  if (SEG == 0) return;
  FORMATDISPL(S, *S.OPND[J], SEG, 2, false);
  TXTAPPENDCH(*S.OPND[J], ':');
  PUTDISPL(S, *S.OPND[J], OFS, K, false);
}

// C, D, T: control, debug or test register numbered by the reg field.
void EDITSPLREGS(DECODESTATE& S, int J) {
  const char TXT[3] = {S.OPEDIT.A, 'R', static_cast<char>('0' + S.MRMREG)};
  TXTAPPEND(*S.OPND[J], TXT, 3);
}

// E: register or memory operand of the ModR/M byte.
void EDITEFFADDR(DECODESTATE& S, int J) {
  OPRSTR& OUT = *S.OPND[J];
  if (S.MRMMOD != 3) {
    S.HAVEMEMOPRND = true;
    if (S.EAINCOMPLETE) return;  // its SIB byte or displacement ran out
    TXTASSIGN(OUT, "[");
    PUTSEGMENT(S, OUT);
    if (J == 1) {
      switch (SIZECODE(S.OPEDIT.V)) {
        case 'b': TXTAPPEND(OUT, "BYTE PTR "); break;
        case 'w': TXTAPPEND(OUT, "WORD PTR "); break;
        case 'v': S.DSIZ32 ? TXTAPPEND(OUT, "DWORD PTR ") : TXTAPPEND(OUT, "WORD PTR "); break;
        case 'p': S.DSIZ32 ? TXTAPPEND(OUT, "FWORD PTR ") : TXTAPPEND(OUT, "DWORD PTR "); break;
        case 'd': TXTAPPEND(OUT, "DWORD PTR "); break;
        case 'q': TXTAPPEND(OUT, "QWORD PTR "); break;
        case 't': TXTAPPEND(OUT, "TBYTE PTR "); break;
        default: break;  // a, s and none: no keyword
      }
    }
    PUTEAOPERAND(S, OUT);
    TXTAPPENDCH(OUT, ']');
    return;
  }
  // Register form. A far pointer cannot be a register (FF /3 and FF /5).
  const char SIZE = SIZECODE(S.OPEDIT.V);
  if (SIZE == 'p') {
    S.NOTINSTRUCTION = true;
    return;
  }
  // The byte or word source of MOVZX and MOVSX is named as a byte or 16-bit
  // register, whatever the width of the destination.
  if (S.ACTGROUP.M == M_MOVZX || S.ACTGROUP.M == M_MOVSX) {
    if (SIZE == 'b' || SIZE == 'w') {
      TXTASSIGN(OUT, EXTRACTREG(ADR16, SIZE == 'b' ? W0 : W1, S.MRMRM));
      return;
    }
  }
  PUTEAOPERAND(S, OUT);
}

// G: general register of the reg field.
void EDITGPRREGS(DECODESTATE& S, int J) { TXTASSIGN(*S.OPND[J], *S.REGOPERAND); }

// I: immediate.
void EDITIMMDATA(DECODESTATE& S, int J) {
  uint8_t WIDTH = 0;
  switch (SIZECODE(S.OPEDIT.V)) {
    case 'b': WIDTH = 1; break;
    case 'w': WIDTH = 2; break;
    case 'v': WIDTH = S.DSIZ32 ? 4 : 2; break;
    default: return;
  }
  const uint8_t L = FETCHDISPL(S, WIDTH);
  FORMATFIELD(S);
  if (L != 0) FORMATDISPL(S, *S.OPND[J], L, WIDTH, IS_SIGNXTND(S));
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
void EDITJMPDSPL(DECODESTATE& S, int J) {
  const uint8_t WIDTH = SIZECODE(S.OPEDIT.V) == 'b' ? 1 : S.DSIZ32 ? 4 : 2;
  const uint8_t L = FETCHDISPL(S, WIDTH);
  FORMATFIELD(S);
  if (L == 0) return;
  PUTJMPTARGET(*S.OPND[J], WIDTH, CODEOFS(S), FIELDVALUE(S.CODESTACK + L, WIDTH, true));
}

// M: ModR/M operand that must be memory; brackets, never a size keyword.
void EDITMEMADDR(DECODESTATE& S, int J) {
  S.HAVEMEMOPRND = true;
  if (S.EAINCOMPLETE) return;
  OPRSTR& OUT = *S.OPND[J];
  TXTASSIGN(OUT, "[");
  PUTSEGMENT(S, OUT);
  PUTEAOPERAND(S, OUT);
  TXTAPPENDCH(OUT, ']');
}

// O: direct memory offset.
void EDITOFSDSPL(DECODESTATE& S, int J) {
  const char SIZE = SIZECODE(S.OPEDIT.V);
  if (SIZE != 'b' && SIZE != 'v') return;
  const uint8_t K = S.ASIZ32 ? 4 : 2;
  const uint8_t L = FETCHDISPL(S, K);
  FORMATFIELD(S);
  S.HAVEMEMOPRND = true;
  if (L == 0) return;
  OPRSTR& OUT = *S.OPND[J];
  TXTASSIGN(OUT, "[");
  PUTSEGMENT(S, OUT);
  PUTDISPL(S, OUT, L, K, false);
  TXTAPPENDCH(OUT, ']');
}

// R: 32-bit general register numbered by the r/m field.
void EDITDBLREGS(DECODESTATE& S, int J) { TXTASSIGN(*S.OPND[J], REGLIST[R_EAX + S.MRMRM]); }

// S: segment register of the reg field; 6 and 7 name none.
void EDITSEGREGS(DECODESTATE& S, int J) {
  if (S.MRMREG > 5) {
    S.NOTINSTRUCTION = true;
    return;
  }
  TXTASSIGN(*S.OPND[J], REGLIST[R_ES + S.MRMREG]);
}

// e: fixed register, 16- or 32-bit by the operand size.
void EDITVARREGS(DECODESTATE& S, int J) { TXTASSIGN(*S.OPND[J], REGLIST[S.DSIZ32 ? S.OPEDIT.V + 8 : S.OPEDIT.V]); }

// r: fixed text: a register name, "1" or "3".
void EDITLITERAL(DECODESTATE& S, int J) { TXTASSIGN(*S.OPND[J], REGLIST[S.OPEDIT.V]); }

// Turns the three operand tags into the operand texts, reading the fields
// they call for in the order operand 1, 2, 3. The operand texts are empty
// when this runs (STARTOPFETCH emptied them and nothing writes an operand
// before its editor); a blank tag leaves its operand empty.
void EDIT386OPS(DECODESTATE& S) {
  for (int I = 1; I <= 3; ++I) {
    S.OPEDIT = S.OPTAGS.TAG[I - 1];
    if (S.OPEDIT.A == ' ') continue;
    switch (S.OPEDIT.A) {
      case 'A': EDITPOINTER(S, I); break;
      case 'C':
      case 'D':
      case 'T': EDITSPLREGS(S, I); break;
      case 'E': EDITEFFADDR(S, I); break;
      case 'G': EDITGPRREGS(S, I); break;
      case 'I': EDITIMMDATA(S, I); break;
      case 'J': EDITJMPDSPL(S, I); break;
      case 'M': EDITMEMADDR(S, I); break;
      case 'O': EDITOFSDSPL(S, I); break;
      case 'R': EDITDBLREGS(S, I); break;
      case 'S': EDITSEGREGS(S, I); break;
      case 'e': EDITVARREGS(S, I); break;
      case 'r': EDITLITERAL(S, I); break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------------------
// Driver: constants and prefixes

// Turns the instruction into a one-byte constant of its first byte.
void EMITCONSTANTS(DECODESTATE& S) {
  while (S.BYTESFETCHED > 1) UNFETCHCODEBYTE(S);
  TXTASSIGN(*S.MNEMONIC, "DB");
  S.HAVEINSTPFX = false;
  const uint8_t B = S.CODESTACK[1];
  OPRSTR& CODE = *S.CODETEXT;
  UnitImage::PUTHEXB(CODE.TXT, B);
  CODE.LEN = 2;
  OPRSTR& OUT = *S.OPND[1];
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
  TXTCLEAR(*S.OPND[2]);
  TXTCLEAR(*S.OPND[3]);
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
bool STOWPREFIX(DECODESTATE& S) {
  const uint8_t CLASS = PREFIXCLASS(S.CODEBYTE);
  switch (CLASS) {
    case 1:
      S.HAVEINSTPFX = true;
      S.IPFX = S.CODEBYTE;
      break;
    case 2: S.ASIZ32 = !SEGDBIT; break;
    case 3: S.DSIZ32 = !SEGDBIT; break;
    default:
      S.HAVESEGPFX = true;
      S.SPFX = static_cast<uint8_t>(S.BYTESFETCHED);
      S.REGSEGOVR = (S.CODEBYTE & 0xF0) == 0x60 ? &REGLIST[R_ES + (S.CODEBYTE & 7)] : &REGLIST[R_ES + ((S.CODEBYTE >> 3) & 3)];
      break;
  }
  if (CLASS > S.PFXMAX) {
    S.PFXMAX = CLASS;
    FORMATLASTBYTE(S, PFXFLG[CLASS]);
    return true;
  }
  UNFETCHCODEBYTE(S);
  EMITCONSTANTS(S);
  S.PFXMAX = 0;
  S.BYTEGATE = G_OOO;
  return false;
}

void HANDLEPREFIX(DECODESTATE& S) {
  if (S.FETCHFAILURE) {
    S.BYTEGATE = G_OOO;
    return;
  }
  if ((ACTLVL1[S.CODEBYTE].F & 7) > S.CPUAUTH) {
    EMITCONSTANTS(S);
    S.BYTEGATE = G_OOO;
    return;
  }
  if (!STOWPREFIX(S)) return;
  S.CODEBYTE = FETCHBYTE(S);
  S.BYTEGATE = S.FETCHFAILURE ? G_OOO : GATELVL1[S.CODEBYTE];
}

// Splits off an accepted segment prefix that no operand uses.
void REMOVEPREFIX(DECODESTATE& S) {
  while (S.BYTESFETCHED > S.SPFX) UNFETCHCODEBYTE(S);
  if (S.SPFX == 1) {
    TXTCLEAR(*S.CODETEXT);
    FORMATTEXT(S, 1, 1);
    TXTCLEAR(*S.OPND[1]);
    TXTCLEAR(*S.OPND[2]);
    TXTCLEAR(*S.OPND[3]);
    TXTASSIGN(*S.MNEMONIC, MNEM386[ACTLVL1[S.CODESTACK[1]].M]);
    return;
  }
  UNFETCHCODEBYTE(S);
  EMITCONSTANTS(S);
}

// ---------------------------------------------------------------------------
// Floating point

// Decodes a floating-point instruction whose escape opcode is in CODEBYTE.
// With EMULATION the escape byte is not in the code (an emulator call stood
// in its place) and the next byte is the ModR/M byte.
void HANDLE387OP(DECODESTATE& S, bool EMULATION) {
  const uint8_t ESC = S.CODEBYTE & 7;
  if (!EMULATION) FORMATLASTBYTE(S);
  S.CODEBYTE = FETCHBYTE(S);
  if (S.FETCHFAILURE) {
    EMITCONSTANTS(S);
    return;
  }
  UNPACKMODRM(S, S.CODEBYTE);
  FORMATLASTBYTE(S);
  MPUVEC MPUAUX;
  if (S.MRMMOD == 3) {
    MPUAUX = MPUM11[ESC][S.MRMREG];
    MPUAUX.M = MPUAUX.M == 0 ? 0 : MPUOV[MPUAUX.M][S.MRMRM];
  } else {
    MPUAUX = MPUEA[ESC][S.MRMREG];
  }
  if ((MPUAUX.F >> 4) == 0 || MPUAUX.M == 0) {
    EMITCONSTANTS(S);
    return;
  }
  const uint8_t FLAGOP = MPUAUX.F & 15;
  const char STKR = static_cast<char>('0' + S.MRMRM);
  OPRSTR& OUT = *S.OPND[1];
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
        DECODEMODRM(S, W0);
        S.ACTGROUP = CPUVEC{0, 0, 0};
        S.OPTAGS = OPTYPE386[TG_Ea];
        S.OPTAGS.TAG[0].V = T[FLAGOP];
        EDIT386OPS(S);
      }
      break;
  }
  TXTASSIGN(*S.MNEMONIC, MNEM387[MPUAUX.M]);
  TXTCLEAR(*S.OPND[2]);
  TXTCLEAR(*S.OPND[3]);
}

// The last step of every integer instruction: an INT 34h .. 3Eh without
// prefix is a call of the floating-point emulator.
void EMULATORCHECK(DECODESTATE& S) {
  EMUFLAG = 0;
  if (S.BYTESFETCHED != 2 || S.CODESTACK[1] != 0xCD) return;
  const uint8_t XX = S.CODESTACK[2];
  if (XX >= 0x34 && XX <= 0x3B) {
    EMUFLAG = XX;
    TXTASSIGN(*S.OPND[3], "; F-P Emulator Linkage");
  } else if (XX == 0x3C) {
    EMUFLAG = XX;
    TXTASSIGN(*S.OPND[3], "; Emulated SEG Prefix");
  } else if (XX == 0x3D) {
    TXTASSIGN(*S.OPND[3], "; Emulated FWAIT ");
  } else if (XX == 0x3E) {
    EMUFLAG = XX;
    TXTASSIGN(*S.OPND[3], "; F-P Emulator Linkage");
  }
}

void FINISHEMULATED(DECODESTATE& S) {
  TXTPREPEND(*S.MNEMONIC, "EMU_");
  EMUFLAG = 0;
  TXTASSIGN(*S.OPND[3], "; Emulated Operation");
}

// Decodes the line after an emulator call. Returns false when EMUFLAG holds
// no emulator call, for the normal decoding.
bool EMULATORDISPATCH(DECODESTATE& S) {
  if (EMUFLAG >= 0x34 && EMUFLAG <= 0x3B) {
    UNFETCHCODEBYTE(S);
    S.CODEBYTE = static_cast<uint8_t>(EMUFLAG + 0xA4);  // D8h .. DFh
    HANDLE387OP(S, true);
    FINISHEMULATED(S);
    return true;
  }
  if (EMUFLAG == 0x3C) {
    // The byte stands for an escape opcode with a segment override in bits 7..6.
    S.HAVESEGPFX = true;
    S.REGSEGOVR = &REGLIST[R_ES + ((S.CODEBYTE >> 6) ^ 3)];
    HANDLE387OP(S, false);
    FINISHEMULATED(S);
    return true;
  }
  if (EMUFLAG == 0x3E) {
    EMITCONSTANTS(S);
    TXTASSIGN(*S.OPND[3], "; Fast Path Emulations ");
    EMUFLAG = 0;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Classification

// Merges a group or two-byte action into ACTGROUP: the flags of both, the
// higher processor level.
void MERGEACTGRP(DECODESTATE& S, const CPUVEC& Z) {
  S.ACTGROUP.M = Z.M;
  if (Z.T != 0) S.ACTGROUP.T = Z.T;
  const uint8_t LA = S.ACTGROUP.F & 7;
  const uint8_t LZ = Z.F & 7;
  S.ACTGROUP.F = static_cast<uint8_t>(((S.ACTGROUP.F | Z.F) & 0xF8) | (LA > LZ ? LA : LZ));
}

// Lays the tags of OPTYPE386[N] that are not blank over OPTAGS.
void UPDATETAGS(DECODESTATE& S, uint8_t N) {
  for (int I = 0; I < 3; ++I) {
    if (OPTYPE386[N].TAG[I].A != ' ') S.OPTAGS.TAG[I] = OPTYPE386[N].TAG[I];
  }
}

// Reads the ModR/M byte of a group instruction and resolves the group.
void HANDLEOPMRM(DECODESTATE& S, GATING& OGATE) {
  S.DATABYTE = FETCHBYTE(S);
  if (S.FETCHFAILURE) return;
  FORMATLASTBYTE(S);
  UNPACKMODRM(S, S.DATABYTE);
  OGATE = S.BYTEGATE;
  S.BYTEGATE = GATELVL3[OGATE][S.MRMREG];
  if (S.BYTEGATE == G_HIT) {
    MERGEACTGRP(S, ACTLVL3[OGATE][S.MRMREG]);
    UPDATETAGS(S, S.ACTGROUP.T);
  }
}

// Reads the second opcode byte after 0Fh and resolves it.
void HANDLEOP0FX(DECODESTATE& S, GATING& OGATE) {
  S.CODEBYTE = FETCHBYTE(S);
  if (S.FETCHFAILURE) return;
  FORMATLASTBYTE(S);
  const GATE_2 ROWNDX = GATELVX2[S.CODEBYTE >> 4];
  const uint8_t COLNDX = S.CODEBYTE & 15;
  S.BYTEGATE = GATELVL2[ROWNDX][COLNDX];
  if (S.BYTEGATE == G_HIT) {
    MERGEACTGRP(S, ACTLVL2[ROWNDX][COLNDX]);
    UPDATETAGS(S, S.ACTGROUP.T);
  } else if (S.BYTEGATE == G_RM6 || S.BYTEGATE == G_RM7 || S.BYTEGATE == G_RM8) {
    HANDLEOPMRM(S, OGATE);
  }
}

// Decodes an integer instruction whose first byte after the prefixes is
// CODEBYTE, with a gate of G_RM1 .. G_0FX.
void HANDLE386OP(DECODESTATE& S) {
  GATING OGATE = S.BYTEGATE;
  const uint8_t OPCODE = S.CODEBYTE;
  FORMATLASTBYTE(S);
  S.ACTGROUP = ACTLVL1[S.CODEBYTE];
  S.OPTAGS = OPTYPE386[S.ACTGROUP.T];
  if (S.BYTEGATE <= G_RM9) {
    HANDLEOPMRM(S, OGATE);
  } else if (S.BYTEGATE == G_0FX) {
    HANDLEOP0FX(S, OGATE);
  }
  if ((S.ACTGROUP.F & 7) > S.CPUAUTH) S.BYTEGATE = G_OOO;
  if (!S.FETCHFAILURE && S.BYTEGATE != G_OOO) {
    if (IS_MODRMFLD(S) && !S.HAVEMRM) {
      S.CODEBYTE = FETCHBYTE(S);
      if (!S.FETCHFAILURE) {
        UNPACKMODRM(S, S.CODEBYTE);
        FORMATLASTBYTE(S);
      }
    }
    S.WBITMODE = IS_32BITMAX(S) || IS_16BITMIN(S) ? W1 : W0;
    if (REGFIELDZEROONLY(OPCODE) && S.MRMREG != 0) S.BYTEGATE = G_OOO;
  }
  if (S.FETCHFAILURE || S.BYTEGATE == G_OOO || S.ACTGROUP.M == 0) {
    EMITCONSTANTS(S);
    return;
  }
  // JCXZ names its count register, which has the address size.
  const bool NEXTFORM = S.ACTGROUP.M == M_JCXZ ? S.ASIZ32 : S.DSIZ32 && IS_386XTNSN(S);
  TXTASSIGN(*S.MNEMONIC, MNEM386[NEXTFORM ? S.ACTGROUP.M + 1 : S.ACTGROUP.M]);
  // The moves to and from control, debug and test registers (the R tag)
  // take a register from the r/m field whatever the mod bits: no
  // displacement follows.
  const bool RMREGISTER = S.OPTAGS.TAG[0].A == 'R' || S.OPTAGS.TAG[1].A == 'R';
  if (S.HAVEMRM && !RMREGISTER) DECODEMODRM(S, S.WBITMODE);
  EDIT386OPS(S);
  if (S.NOTINSTRUCTION) {
    EMITCONSTANTS(S);
    return;
  }
  switch (S.ACTGROUP.M) {
    case M_AAM:
    case M_AAD:
      // The base of the adjustment is shown unless it is the usual 10.
      if (S.FIELDREAD == 1 && S.CODESTACK[S.FIELDLOCN] == 0x0A) TXTCLEAR(*S.OPND[1]);
      break;
    case M_LOOP:
    case M_LOOPE:
    case M_LOOPNE:
      // The count register has the address size; it is shown when it is not
      // the segment's own.
      if (S.ASIZ32 != SEGDBIT && S.OPND[1]->LEN > 0) TXTASSIGN(*S.OPND[2], REGLIST[S.ASIZ32 ? R_ECX : R_CX]);
      break;
    default: break;
  }
  if (S.HAVESEGPFX && !S.HAVEMEMOPRND) {
    REMOVEPREFIX(S);
    return;
  }
  EMULATORCHECK(S);
}

// ---------------------------------------------------------------------------
// One call

// The record of no instruction yet. A new record is copied from it in
// fixed-size moves: value-initialising one in place cleared it with a
// string store, which cost more than the rest of a short instruction's
// decoding.
const DECODESTATE BLANKSTATE{};

// The decoding record of the instruction at CODE (AVAIL bytes may be read,
// at least 1), with its first byte read.
DECODESTATE STARTOPFETCH(const uint8_t* CODE, uint16_t AVAIL, CPUGATE CPU, OBJARG& P) {
  DECODESTATE S = BLANKSTATE;
  S.CODESTART = CODE;
  S.BYTESAVAILABLE = AVAIL;
  S.FETCHLIMIT = static_cast<uint16_t>(AVAIL < 16 ? AVAIL : 16);
  S.CPUAUTH = CPU;
  S.VIRTUALIP = P.OBJ;
  S.CODETEXT = &P.CODE;
  S.MNEMONIC = &P.MNEM;
  S.OPND[1] = &P.OPR1;
  S.OPND[2] = &P.OPR2;
  S.OPND[3] = &P.OPR3;
  // The address size of the segment holds until a prefix changes it, also
  // for the emulated instructions that are decoded without prefix handling.
  S.DSIZ32 = SEGDBIT;
  S.ASIZ32 = SEGDBIT;
  S.ADDRMODE = SEGDBIT ? ADR32 : ADR16;
  TXTCLEAR(P.CODE);
  TXTCLEAR(P.MNEM);
  TXTCLEAR(P.OPR1);
  TXTCLEAR(P.OPR2);
  TXTCLEAR(P.OPR3);
  S.CODEBYTE = FETCHBYTE(S);
  return S;
}

void HANDLEINSTRUCTION(DECODESTATE& S) {
  S.BYTEGATE = GATELVL1[S.CODEBYTE];
  while (S.BYTEGATE == G_PFX) HANDLEPREFIX(S);
  S.ADDRMODE = S.ASIZ32 ? ADR32 : ADR16;
  // The bytes ran out after one or more prefixes: the line shows them alone.
  if (S.FETCHFAILURE) return;
  if (S.BYTEGATE <= G_0FX) {
    HANDLE386OP(S);
  } else if (S.BYTEGATE == G_387) {
    HANDLE387OP(S, false);
  } else {
    EMITCONSTANTS(S);
  }
}

// Decodes the instruction at CODE into P; returns its decoding record.
DECODESTATE DISASSEMBLELINE(const uint8_t* CODE, uint16_t AVAIL, CPUGATE CPU, OBJARG& P) {
  DECODESTATE S = STARTOPFETCH(CODE, AVAIL, CPU, P);
  if (EMUFLAG != 0 && EMULATORDISPATCH(S)) return S;
  HANDLEINSTRUCTION(S);
  if (S.HAVEINSTPFX && S.MNEMONIC->LEN > 0) {
    TXTPREPEND(*S.MNEMONIC, " ");
    TXTPREPEND(*S.MNEMONIC, MNEM386[ACTLVL1[S.IPFX].M]);
  }
  return S;
}

void TERMINATETEXTS(OBJARG& P) {
  TXTTERMINATE(P.CODE);
  TXTTERMINATE(P.MNEM);
  TXTTERMINATE(P.OPR1);
  TXTTERMINATE(P.OPR2);
  TXTTERMINATE(P.OPR3);
}

}  // namespace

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
  if (AVAIL == 0) {
    P.LIM = 0;
    P.LOCN = P.OBJ;
    TXTCLEAR(P.CODE);
    TXTCLEAR(P.MNEM);
    TXTCLEAR(P.OPR1);
    TXTCLEAR(P.OPR2);
    TXTCLEAR(P.OPR3);
    TERMINATETEXTS(P);
    return;
  }
  const DECODESTATE S = DISASSEMBLELINE(U + P.OBJ, static_cast<uint16_t>(AVAIL), static_cast<CPUGATE>(P.TCPU), P);
  P.OBJ = static_cast<uint16_t>(P.OBJ + S.BYTESFETCHED);
  P.LIM = BYTESREMAINING(S);
  P.LOCN = S.VIRTUALIP;
  TERMINATETEXTS(P);
}

}  // namespace Unassembler
