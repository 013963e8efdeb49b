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
//   one call       - STARTOPFETCH, HANDLEINSTRUCTION, DISASSEMBLELINE, UNASSEMBLE
//
// The texts are built in place in the caller's record, with fixed-size
// moves; a text is terminated by its 0 byte once, when the call returns.
#include "unassembler/unassembler.h"

#include <cstring>

#include "unassembler/decode_tables.h"
#include "unitimage/hex.h"

namespace Unassembler {

bool SEGDBIT = false;
uint8_t EMUFLAG = 0;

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
  if (FETCHFAILURE) return CODESTACK[K];
  const uint8_t B = CODESTART[K];
  CODESTACK[K + 1] = B;
  BYTESFETCHED = static_cast<uint16_t>(K + 1);
  return B;
}

// Gives back the last byte read.
[[gnu::always_inline]] inline void UNFETCHCODEBYTE() {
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
  return FETCHFAILURE ? 0 : FIELDLOCN;
}

// The general case of FORMATTEXT: a group of several bytes, a mark, or a
// text that is nearly full.
void FORMATGROUP(uint8_t LOCN, uint8_t SLEN, char PAD) {
  OPRSTR& S = *CODETEXT;
  const size_t N = 2u * SLEN + (PAD != '\0' ? 2u : 1u);
  char BUF[2 * 16 + 2];
  char* const START = S.LEN + N <= OPRMAX ? S.TXT + S.LEN : BUF;
  char* Q = START;
  for (int K = LOCN + SLEN - 1; K >= LOCN; --K) Q = UnitImage::PUTHEXB(Q, CODESTACK[K]);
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
[[gnu::always_inline]] inline void FORMATFIELD(char PAD = '\0') { FORMATTEXT(FIELDLOCN, FIELDREAD, PAD); }

// Appends the byte just read as a group of its own.
[[gnu::always_inline]] inline void FORMATLASTBYTE(char PAD = '\0') { FORMATTEXT(static_cast<uint8_t>(BYTESFETCHED), 1, PAD); }

// ---------------------------------------------------------------------------
// Addressing

[[gnu::always_inline]] inline const REGSTRING& EXTRACTREG(TADR AM, WBITSTATUS WBIT, uint8_t ARG) { return REGLIST[REGDECODE[AM][WBIT][ARG]]; }

// Appends the text of the SLEN-byte number at CODESTACK[LOCN] to SX:
// hexadecimal digits and "h", with a sign when SIGNED.
[[gnu::always_inline]] inline void PUTDISPL(OPRSTR& SX, uint8_t LOCN, uint8_t SLEN, bool SIGNED) {
  uint32_t VALUE;     // the number, sign-extended to 32 bits when SIGNED
  switch (SLEN) {
    case 1: VALUE = SIGNED ? static_cast<uint32_t>(static_cast<int8_t>(CODESTACK[LOCN])) : CODESTACK[LOCN]; break;
    case 2: {
      const uint16_t W = static_cast<uint16_t>(CODESTACK[LOCN] | CODESTACK[LOCN + 1] << 8);
      VALUE = SIGNED ? static_cast<uint32_t>(static_cast<int16_t>(W)) : W;
      break;
    }
    case 4:
      VALUE = static_cast<uint32_t>(CODESTACK[LOCN]) | static_cast<uint32_t>(CODESTACK[LOCN + 1]) << 8 |
              static_cast<uint32_t>(CODESTACK[LOCN + 2]) << 16 | static_cast<uint32_t>(CODESTACK[LOCN + 3]) << 24;
      break;
    default: return;  // no such field: the text stays as it is
  }
  char BUF[1 + 8 + 1];
  // Written straight into the text when it fits, else cut through BUF.
  const size_t N = 2u * SLEN + (SIGNED ? 2u : 1u);
  char* const START = SX.LEN + N <= OPRMAX ? SX.TXT + SX.LEN : BUF;
  char* Q = START;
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
  const TADR AM = DSIZ32 ? ADR32 : ADR16;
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

// A: direct far pointer, segment:offset.
void EDITPOINTER(int J) {
  const uint8_t K = ASIZ32 ? 4 : 2;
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
        case 'p': ASIZ32 ? TXTAPPEND(OUT, "FWORD PTR ") : TXTAPPEND(OUT, "DWORD PTR "); break;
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
  // Register form. The byte or word source of MOVZX and MOVSX is named as
  // a byte or 16-bit register, whatever the width of the destination.
  if (ACTGROUP.M == M_MOVZX || ACTGROUP.M == M_MOVSX) {
    const char SIZE = SIZECODE(OPEDIT.V);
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

// J: relative jump target, the offset of the next instruction plus the
// signed displacement.
void EDITJMPDSPL(int J) {
  OPRSTR& OUT = *OPND[J];
  char* Q = OUT.TXT;  // at most "SHORT ", 8 digits and "h": always fits
  if (SIZECODE(OPEDIT.V) == 'b') {
    const uint8_t L = FETCHDISPL(1);
    FORMATFIELD();
    if (L == 0) return;
    const uint16_t TARGET = static_cast<uint16_t>(CODEOFS() + static_cast<int8_t>(CODESTACK[L]));
    std::memcpy(Q, "SHORT ", 6);
    Q = UnitImage::PUTHEXW(Q + 6, TARGET);
  } else {
    const uint8_t K = ASIZ32 ? 4 : 2;
    const uint8_t L = FETCHDISPL(K);
    FORMATFIELD();
    if (L == 0) return;
    uint32_t DISP = 0;
    for (int I = K - 1; I >= 0; --I) DISP = (DISP << 8) | CODESTACK[L + I];
    if (K == 2) DISP = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(DISP)));
    const uint32_t TARGET = CODEOFS() + DISP;
    if (K == 4) Q = UnitImage::PUTHEXW(Q, static_cast<uint16_t>(TARGET >> 16));
    Q = UnitImage::PUTHEXW(Q, static_cast<uint16_t>(TARGET));
  }
  *Q++ = 'h';
  OUT.LEN = static_cast<uint8_t>(Q - OUT.TXT);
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
  }
  if (FETCHFAILURE || BYTEGATE == G_OOO || ACTGROUP.M == 0) {
    EMITCONSTANTS();
    return;
  }
  TXTASSIGN(*MNEMONIC, MNEM386[DSIZ32 && IS_386XTNSN() ? ACTGROUP.M + 1 : ACTGROUP.M]);
  if (HAVEMRM) DECODEMODRM(WBITMODE);
  EDIT386OPS();
  if (NOTINSTRUCTION) {
    EMITCONSTANTS();
    return;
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

}  // namespace

void INITUNASSEMBLER() {
  EMUFLAG = 0;
  SEGDBIT = false;
}

void UNASSEMBLE(const uint8_t* U, uint32_t USIZE, OBJARG& P) {
  if (P.TCPU > C386) P.TCPU = C086;
  CPUAUTH = static_cast<CPUGATE>(P.TCPU);
  CODETEXT = &P.CODE;
  MNEMONIC = &P.MNEM;
  OPND[1] = &P.OPR1;
  OPND[2] = &P.OPR2;
  OPND[3] = &P.OPR3;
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
  } else {
    VIRTUALIP = P.OBJ;
    CODESTART = U + P.OBJ;
    BYTESAVAILABLE = static_cast<uint16_t>(AVAIL);
    FETCHLIMIT = static_cast<uint16_t>(AVAIL < 16 ? AVAIL : 16);
    DISASSEMBLELINE();
    P.OBJ = static_cast<uint16_t>(P.OBJ + BYTESFETCHED);
    P.LIM = BYTESREMAINING();
    P.LOCN = VIRTUALIP;
  }
  TXTTERMINATE(P.CODE);
  TXTTERMINATE(P.MNEM);
  TXTTERMINATE(P.OPR1);
  TXTTERMINATE(P.OPR2);
  TXTTERMINATE(P.OPR3);
}

}  // namespace Unassembler
