// The Unassembler module's decoder: one instruction per call of DECODE,
// returned as a DECODED record (the texts are format.cpp's).
//
// Sections of this file, in the order of one decoding step:
//   state          - DECODESTATE, the record of one instruction's decoding
//   reading        - FETCHBYTE, UNFETCHCODEBYTE, FETCHDISPL, ADDFIELD
//   addressing     - ModR/M and SIB decoding
//   operands       - EDIT386OPS and its twelve editors
//   driver         - constants, prefixes, REMOVEPREFIX
//   floating point - HANDLE387OP, the emulator-call check and dispatch
//   classification - HANDLE386OP with the group and two-byte maps
//   one call       - STARTOPFETCH, HANDLEINSTRUCTION, DISASSEMBLELINE,
//                    DECODE, UNASSEMBLE
//
// Every step receives the decoding record S of the instruction, which
// STARTOPFETCH makes afresh for each call and which lives on the call's
// stack; the DECODED record is built in place in the caller's, and the
// caller's UNASMSTATE is read at the start and written back at the end.
#include "unassembler/unassembler.h"

#include <cstdint>

#include "unassembler/decode_tables.h"

namespace Unassembler {

namespace {

// ---------------------------------------------------------------------------
// State: everything one instruction's decoding reads and writes besides
// the tables and the record it builds. STARTOPFETCH makes the whole record
// afresh for every instruction, in one initialisation.
struct DECODESTATE {
  // Reading. The offset of the next byte to read (CODEOFS) and the bytes
  // that may still be read (BYTESREMAINING) follow from BYTESFETCHED. Byte
  // k (1, 2, ...) of the instruction is CODEBYTEAT(S, k), CODESTART[k - 1]:
  // the bytes read are read again where they lie, never one past those.
  const uint8_t* CODESTART = nullptr;  // the caller's image at the instruction's first byte
  uint16_t BYTESAVAILABLE = 0;         // bytes that may be read from VIRTUALIP on (the limit of this call)
  uint16_t FETCHLIMIT = 0;             // BYTESAVAILABLE, at most 16 (an instruction has up to 15 bytes)
  CPUGATE CPUAUTH = C086;
  uint16_t VIRTUALIP = 0;              // offset of the instruction's first byte
  uint16_t BYTESFETCHED = 0;           // bytes read so far for this instruction
  bool FETCHFAILURE = false;           // the last read found no byte left
  uint8_t CODEBYTE = 0;                // the byte being classified
  // Where the last FETCHDISPL field starts (its byte number) and how many
  // of its bytes were read: a field cut short by the end of the bytes still
  // shows what was read.
  uint8_t FIELDLOCN = 0;
  uint8_t FIELDREAD = 0;

  // The record being built, in place in the caller's; the counts of its
  // fields and prefixes are kept here and stored in it at the end.
  DECODED* D = nullptr;
  uint8_t NFIELDS = 0;
  uint8_t NPREFIX = 0;

  // The caller's settings: the segment's default size (read only) and the
  // pending emulator call (written back at the end of the call).
  bool SEGDBIT = false;
  uint8_t EMUFLAG = 0;

  // Prefixes.
  uint8_t PFXMAX = 0;
  bool HAVEINSTPFX = false;
  uint8_t IPFX = 0;
  bool HAVESEGPFX = false;
  uint8_t SPFX = 0;
  uint8_t REGSEGOVR = R_NONE;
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
  uint8_t REGBASE = R_NONE;     // REGLIST indices
  uint8_t REGINDEX = R_NONE;
  uint8_t REGOPERAND = R_NONE;
  uint8_t SCALE = 0;            // the SIB scale factor 1 .. 8 of REGINDEX; 0: none
  uint8_t DSIZE = 0;            // bytes of the displacement at DLOC
  bool EAINCOMPLETE = false;    // the SIB byte or the displacement ran out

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

// The size code of a tag: the first character of its REGLIST entry (0 for
// the empty entry).
inline char SIZECODE(uint8_t V) { return REGLIST[V].TXT[0]; }

// The size a size code names, with the operand size: v is a word or a
// doubleword, p a far pointer of 4 or 6 bytes.
inline MEMSIZE SIZEOFCODE(char CODE, bool DSIZ32) {
  switch (CODE) {
    case 'b': return MZ_BYTE;
    case 'w': return MZ_WORD;
    case 'v': return DSIZ32 ? MZ_DWORD : MZ_WORD;
    case 'p': return DSIZ32 ? MZ_FWORD : MZ_DWORD;
    case 'd': return MZ_DWORD;
    case 'q': return MZ_QWORD;
    case 't': return MZ_TBYTE;
    default: return MZ_NONE;  // a, s and none
  }
}

// The kind of control transfer of an integer mnemonic.
constexpr FLOWKIND FLOWKINDOF(uint8_t M) {
  switch (M) {
    case M_CALL: return FLOW_CALL;
    case M_JMP: return FLOW_JUMP;
    case M_JO: case M_JNO: case M_JB: case M_JNB: case M_JZ: case M_JNZ: case M_JBE: case M_JNBE:
    case M_JS: case M_JNS: case M_JP: case M_JNP: case M_JL: case M_JNL: case M_JLE: case M_JNLE:
    case M_JCXZ: case M_JECXZ: case M_LOOP: case M_LOOPE: case M_LOOPNE:
      return FLOW_CONDJUMP;
    case M_RET: case M_RETF: case M_IRET: return FLOW_RETURN;
    default: return FLOW_OTHER;
  }
}

// The same as a table, by MNEM386 index (of any byte value).
struct FLOWTABLE {
  FLOWKIND OF[256];
};
constexpr FLOWTABLE FLOWS = [] {
  FLOWTABLE T{};
  for (unsigned M = 0; M < 256; ++M) T.OF[M] = FLOWKINDOF(static_cast<uint8_t>(M));
  return T;
}();

// Operand J (1 .. 3) of the record.
[[gnu::always_inline]] inline OPERAND& OPND(DECODESTATE& S, int J) { return S.D->OPND[J - 1]; }

[[gnu::always_inline]] inline void SETREG(DECODESTATE& S, int J, uint8_t R) { OPND(S, J) = OPERAND{.KIND = OK_REG, .REG = R}; }

[[gnu::always_inline]] inline void SETNONE(DECODESTATE& S, int J) { OPND(S, J) = OPERAND{}; }

[[gnu::always_inline]] inline void SETCUT(DECODESTATE& S, int J) { OPND(S, J) = OPERAND{.KIND = OK_CUT}; }

// ---------------------------------------------------------------------------
// Reading

// Offset within the image of the next byte to read.
[[gnu::always_inline]] inline uint16_t CODEOFS(const DECODESTATE& S) { return static_cast<uint16_t>(S.VIRTUALIP + S.BYTESFETCHED); }

// Byte K (1 .. BYTESFETCHED, or one read before and given back) of the
// instruction.
[[gnu::always_inline]] inline uint8_t CODEBYTEAT(const DECODESTATE& S, unsigned K) { return S.CODESTART[K - 1]; }

// The bytes of the field that starts at byte K.
[[gnu::always_inline]] inline const uint8_t* FIELDAT(const DECODESTATE& S, unsigned K) { return S.CODESTART + (K - 1); }

// Reads the next byte. After a failure (no byte left) it returns the last
// byte read before and consumes nothing. An instruction never needs more
// than 15 bytes; FETCHLIMIT also bounds the reading whatever the tables
// say.
[[gnu::always_inline]] inline uint8_t FETCHBYTE(DECODESTATE& S) {
  const uint16_t K = S.BYTESFETCHED;
  S.FETCHFAILURE = K >= S.FETCHLIMIT;
  if (S.FETCHFAILURE) return K > 0 ? CODEBYTEAT(S, K) : uint8_t{0};
  S.BYTESFETCHED = static_cast<uint16_t>(K + 1);
  return S.CODESTART[K];
}

// Gives back the last byte read.
[[gnu::always_inline]] inline void UNFETCHCODEBYTE(DECODESTATE& S) {
  if (S.BYTESFETCHED > 0) --S.BYTESFETCHED;
}

// Reads a field of WIDTH bytes; returns the number of its first byte, or 0
// when the bytes ran out (FIELDLOCN and FIELDREAD then tell what was read).
[[gnu::always_inline]] inline uint8_t FETCHDISPL(DECODESTATE& S, uint8_t WIDTH) {
  const uint16_t K = S.BYTESFETCHED;
  S.FIELDLOCN = static_cast<uint8_t>(K + 1);
  const uint16_t LEFT = static_cast<uint16_t>(S.FETCHLIMIT - K);
  const uint8_t READ = WIDTH <= LEFT ? WIDTH : static_cast<uint8_t>(LEFT);
  S.BYTESFETCHED = static_cast<uint16_t>(K + READ);
  S.FIELDREAD = READ;
  S.FETCHFAILURE = READ < WIDTH;
  return S.FETCHFAILURE ? 0 : S.FIELDLOCN;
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

// Adds the next LEN bytes read as one field of the code, followed by MARK.
// The fields follow one another: each is made of the bytes read after the
// one before.
[[gnu::always_inline]] inline void ADDFIELD(DECODESTATE& S, uint8_t LEN, char MARK = '\0') {
  if (LEN == 0) return;
  if (S.NFIELDS < FIELDSMAX) S.D->FIELDS[S.NFIELDS++] = CODEFIELD{LEN, MARK};
}

// Adds the field last read by FETCHDISPL, complete or not.
[[gnu::always_inline]] inline void ADDREADFIELD(DECODESTATE& S, char MARK = '\0') { ADDFIELD(S, S.FIELDREAD, MARK); }

// Adds the byte just read as a field of its own.
[[gnu::always_inline]] inline void ADDLASTBYTE(DECODESTATE& S, char MARK = '\0') { ADDFIELD(S, 1, MARK); }

// The code of the instruction is its first byte alone.
inline void ONEBYTEFIELD(DECODESTATE& S) {
  S.NFIELDS = 1;
  S.D->FIELDS[0] = CODEFIELD{1, '\0'};
  S.NPREFIX = 0;
}

// ---------------------------------------------------------------------------
// Addressing

[[gnu::always_inline]] inline uint8_t EXTRACTREG(TADR AM, WBITSTATUS WBIT, uint8_t ARG) { return REGDECODE[AM][WBIT][ARG]; }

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
// SCALE, and the displacement of DSIZE bytes at DLOC. EAOPERAND gives them
// to an operand.
void DECODEMODRM(DECODESTATE& S, WBITSTATUS W) {
  // ARPL has 16-bit operands whatever the operand size.
  const TADR AM = S.DSIZ32 && S.ACTGROUP.M != M_ARPL ? ADR32 : ADR16;
  S.REGOPERAND = EXTRACTREG(AM, W, S.MRMREG);
  if (S.MRMMOD == 3) {
    S.REGBASE = EXTRACTREG(AM, W, S.MRMRM);
    S.REGINDEX = R_NONE;
    S.DSIZE = 0;
    return;
  }
  const TMRM& FORM = MRMTAB[S.ADDRMODE][S.MRMMOD][S.MRMRM];
  uint8_t D = FORM.D;
  uint8_t RB = FORM.RB;
  uint8_t RX = FORM.RX;
  S.SCALE = 0;
  if (FORM.SIB == 1) {
    S.DATABYTE = FETCHBYTE(S);
    if (S.FETCHFAILURE) {
      // No SIB byte: nothing more can be read for this operand.
      S.EAINCOMPLETE = true;
      return;
    }
    ADDLASTBYTE(S);
    UNPACKSIB(S, S.DATABYTE);
    const SIBREC& BASE = SIBTAB[S.MRMMOD][S.SIBBAS];
    const SXREC& INDEX = SXTAB[S.SIBSS][S.SIBNDX];
    D = BASE.D;
    RB = BASE.RB;
    RX = INDEX.SF == 0 ? static_cast<uint8_t>(R_NONE) : INDEX.RX;
    S.SCALE = INDEX.SF;
  }
  S.DLOC = FETCHDISPL(S, D);
  ADDREADFIELD(S);
  if (D > 0 && S.DLOC == 0) {
    S.EAINCOMPLETE = true;
    return;
  }
  S.DSIZE = D;
  S.REGBASE = RB;
  S.REGINDEX = RX;
}

// The memory operand of EAOPERAND: the segment override when a segment
// prefix was accepted, base, index and scale, and the signed displacement
// (direct addresses too: "+1234h"), of the size SIZE.
[[gnu::always_inline]] inline OPERAND EAMEMORY(const DECODESTATE& S, MEMSIZE SIZE, uint8_t FLAGS) {
  return OPERAND{.KIND = OK_MEM,
                 .REG = S.HAVESEGPFX ? S.REGSEGOVR : static_cast<uint8_t>(R_NONE),
                 .BASE = S.REGBASE,
                 .INDEX = S.REGINDEX,
                 .NUM = S.REGINDEX != R_NONE ? S.SCALE : static_cast<uint8_t>(0),
                 .SIZE = SIZE,
                 .WIDTH = S.DSIZE,
                 .FLAGS = static_cast<uint8_t>(FLAGS | OF_SIGNED),
                 .VALUE = S.DSIZE > 0 ? FIELDVALUE(FIELDAT(S, S.DLOC), S.DSIZE, true) : 0u};
}

// ---------------------------------------------------------------------------
// Operands

// A: direct far pointer, segment:offset; the offset has the operand size.
void EDITPOINTER(DECODESTATE& S, int J) {
  const uint8_t K = S.DSIZ32 ? 4 : 2;
  const uint8_t OFS = FETCHDISPL(S, K);
  ADDREADFIELD(S, 'r');
  if (OFS == 0) return SETCUT(S, J);
  const uint8_t SEG = FETCHDISPL(S, 2);
  ADDREADFIELD(S, 's');
  if (SEG == 0) return SETCUT(S, J);
  OPND(S, J) = OPERAND{.KIND = OK_FAR,
                       .WIDTH = K,
                       .VALUE = FIELDVALUE(FIELDAT(S, OFS), K, false),
                       .SEGMENT = static_cast<uint16_t>(FIELDVALUE(FIELDAT(S, SEG), 2, false))};
}

// C, D, T: control, debug or test register numbered by the reg field.
void EDITSPLREGS(DECODESTATE& S, int J) {
  OPND(S, J) = OPERAND{.KIND = OK_SPECIAL, .REG = static_cast<uint8_t>(S.OPEDIT.A), .NUM = S.MRMREG};
}

// E: register or memory operand of the ModR/M byte. A memory operand of
// the first operand shows its size.
void EDITEFFADDR(DECODESTATE& S, int J) {
  if (S.MRMMOD != 3) {
    S.HAVEMEMOPRND = true;
    if (S.EAINCOMPLETE) return SETCUT(S, J);  // its SIB byte or displacement ran out
    const MEMSIZE SIZE = SIZEOFCODE(SIZECODE(S.OPEDIT.V), S.DSIZ32);
    OPND(S, J) = EAMEMORY(S, SIZE, J == 1 && SIZE != MZ_NONE ? OF_SHOWSIZE : 0);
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
    if (SIZE == 'b' || SIZE == 'w') return SETREG(S, J, EXTRACTREG(ADR16, SIZE == 'b' ? W0 : W1, S.MRMRM));
  }
  SETREG(S, J, S.REGBASE);
}

// G: general register of the reg field.
void EDITGPRREGS(DECODESTATE& S, int J) { SETREG(S, J, S.REGOPERAND); }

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
  ADDREADFIELD(S);
  if (L == 0) return SETCUT(S, J);
  const bool SIGNED = IS_SIGNXTND(S);
  OPND(S, J) = OPERAND{.KIND = OK_IMM,
                       .WIDTH = WIDTH,
                       .FLAGS = SIGNED ? OF_SIGNED : uint8_t{0},
                       .VALUE = FIELDVALUE(FIELDAT(S, L), WIDTH, SIGNED)};
}

// J: relative jump target, the offset of the next instruction plus the
// signed displacement, kept to 16 bits unless the displacement has 4 bytes.
// A near displacement has the operand size.
void EDITJMPDSPL(DECODESTATE& S, int J) {
  const uint8_t WIDTH = SIZECODE(S.OPEDIT.V) == 'b' ? 1 : S.DSIZ32 ? 4 : 2;
  const uint8_t L = FETCHDISPL(S, WIDTH);
  ADDREADFIELD(S);
  if (L == 0) return SETCUT(S, J);
  uint32_t TARGET = CODEOFS(S) + FIELDVALUE(FIELDAT(S, L), WIDTH, true);
  if (WIDTH != 4) TARGET &= 0xFFFFu;
  OPND(S, J) = OPERAND{.KIND = OK_NEAR, .WIDTH = WIDTH, .VALUE = TARGET};
  S.D->HASNEARTARGET = true;
  S.D->NEARTARGET = TARGET;
}

// M: ModR/M operand that must be memory; its size is never shown.
void EDITMEMADDR(DECODESTATE& S, int J) {
  S.HAVEMEMOPRND = true;
  if (S.EAINCOMPLETE) return SETCUT(S, J);
  OPND(S, J) = EAMEMORY(S, SIZEOFCODE(SIZECODE(S.OPEDIT.V), S.DSIZ32), 0);
}

// O: direct memory offset, of the address size, shown without a sign.
void EDITOFSDSPL(DECODESTATE& S, int J) {
  const char SIZE = SIZECODE(S.OPEDIT.V);
  if (SIZE != 'b' && SIZE != 'v') return;
  const uint8_t K = S.ASIZ32 ? 4 : 2;
  const uint8_t L = FETCHDISPL(S, K);
  ADDREADFIELD(S);
  S.HAVEMEMOPRND = true;
  if (L == 0) return SETCUT(S, J);
  OPND(S, J) = OPERAND{.KIND = OK_MEM,
                       .REG = S.HAVESEGPFX ? S.REGSEGOVR : static_cast<uint8_t>(R_NONE),
                       .SIZE = SIZEOFCODE(SIZE, S.DSIZ32),
                       .WIDTH = K,
                       .VALUE = FIELDVALUE(FIELDAT(S, L), K, false)};
}

// R: 32-bit general register numbered by the r/m field.
void EDITDBLREGS(DECODESTATE& S, int J) { SETREG(S, J, static_cast<uint8_t>(R_EAX + S.MRMRM)); }

// S: segment register of the reg field; 6 and 7 name none.
void EDITSEGREGS(DECODESTATE& S, int J) {
  if (S.MRMREG > 5) {
    S.NOTINSTRUCTION = true;
    return;
  }
  SETREG(S, J, static_cast<uint8_t>(R_ES + S.MRMREG));
}

// e: fixed register, 16- or 32-bit by the operand size.
void EDITVARREGS(DECODESTATE& S, int J) { SETREG(S, J, static_cast<uint8_t>(S.DSIZ32 ? S.OPEDIT.V + 8 : S.OPEDIT.V)); }

// r: fixed register, or the number 1 or 3.
void EDITLITERAL(DECODESTATE& S, int J) {
  if (S.OPEDIT.V == R_ONE || S.OPEDIT.V == R_THREE) {
    OPND(S, J) = OPERAND{.KIND = OK_CONST, .VALUE = S.OPEDIT.V == R_ONE ? 1u : 3u};
    return;
  }
  SETREG(S, J, S.OPEDIT.V);
}

// Turns the three operand tags into the operands, reading the fields they
// call for in the order operand 1, 2, 3. The operands are none when this
// runs (the record starts blank and nothing sets an operand before its
// editor); a blank tag leaves its operand none.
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

// No transfer of control, and none of the operands.
inline void CLEAROPERANDS(DECODESTATE& S) {
  DECODED& D = *S.D;
  D.OPND[0] = OPERAND{};
  D.OPND[1] = OPERAND{};
  D.OPND[2] = OPERAND{};
  D.COMMENT = CM_NONE;
  D.FLOW = FLOW_OTHER;
  D.HASNEARTARGET = false;
  D.NEARTARGET = 0;
}

// Turns the instruction into a one-byte constant of its first byte.
void EMITCONSTANTS(DECODESTATE& S) {
  while (S.BYTESFETCHED > 1) UNFETCHCODEBYTE(S);
  DECODED& D = *S.D;
  CLEAROPERANDS(S);
  D.MNEMSET = MS_DB;
  D.MNEM = 0;
  D.EMULATED = false;
  S.HAVEINSTPFX = false;
  ONEBYTEFIELD(S);
  D.OPND[0] = OPERAND{.KIND = OK_DATA, .VALUE = CODEBYTEAT(S, 1)};
}

// Mark after each accepted prefix in the code, by class 1..4 (">||:").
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
    case 2: S.ASIZ32 = !S.SEGDBIT; break;
    case 3: S.DSIZ32 = !S.SEGDBIT; break;
    default:
      S.HAVESEGPFX = true;
      S.SPFX = static_cast<uint8_t>(S.BYTESFETCHED);
      S.REGSEGOVR = static_cast<uint8_t>((S.CODEBYTE & 0xF0) == 0x60 ? R_ES + (S.CODEBYTE & 7) : R_ES + ((S.CODEBYTE >> 3) & 3));
      break;
  }
  if (CLASS > S.PFXMAX) {
    S.PFXMAX = CLASS;
    ADDLASTBYTE(S, PFXFLG[CLASS]);
    ++S.NPREFIX;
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
    DECODED& D = *S.D;
    ONEBYTEFIELD(S);
    CLEAROPERANDS(S);
    D.MNEMSET = MS_386;
    D.MNEM = ACTLVL1[CODEBYTEAT(S, 1)].M;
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
  if (!EMULATION) ADDLASTBYTE(S);
  S.CODEBYTE = FETCHBYTE(S);
  if (S.FETCHFAILURE) {
    EMITCONSTANTS(S);
    return;
  }
  UNPACKMODRM(S, S.CODEBYTE);
  ADDLASTBYTE(S);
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
  DECODED& D = *S.D;
  CLEAROPERANDS(S);
  const OPERAND STI{.KIND = OK_STI, .NUM = S.MRMRM};
  const OPERAND ST{.KIND = OK_ST};
  switch (FLAGOP) {
    case 0: break;
    case 1: SETREG(S, 1, R_AX); break;
    case 11: D.OPND[0] = STI; break;
    case 12:
      D.OPND[0] = STI;
      D.OPND[1] = ST;
      break;
    case 13:
      D.OPND[0] = ST;
      D.OPND[1] = STI;
      break;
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
  D.MNEMSET = MS_387;
  D.MNEM = MPUAUX.M;
}

// The last step of every integer instruction: an INT 34h .. 3Eh without
// prefix is a call of the floating-point emulator.
void EMULATORCHECK(DECODESTATE& S) {
  S.EMUFLAG = 0;
  if (S.BYTESFETCHED != 2 || CODEBYTEAT(S, 1) != 0xCD) return;
  const uint8_t XX = CODEBYTEAT(S, 2);
  DECODED& D = *S.D;
  if (XX >= 0x34 && XX <= 0x3B) {
    S.EMUFLAG = XX;
    D.COMMENT = CM_EMULINKAGE;
  } else if (XX == 0x3C) {
    S.EMUFLAG = XX;
    D.COMMENT = CM_EMUSEG;
  } else if (XX == 0x3D) {
    D.COMMENT = CM_EMUFWAIT;
  } else if (XX == 0x3E) {
    S.EMUFLAG = XX;
    D.COMMENT = CM_EMULINKAGE;
  }
}

void FINISHEMULATED(DECODESTATE& S) {
  S.D->EMULATED = true;
  S.EMUFLAG = 0;
  S.D->COMMENT = CM_EMULATED;
}

// Decodes the line after an emulator call. Returns false when EMUFLAG holds
// no emulator call, for the normal decoding.
bool EMULATORDISPATCH(DECODESTATE& S) {
  if (S.EMUFLAG >= 0x34 && S.EMUFLAG <= 0x3B) {
    UNFETCHCODEBYTE(S);
    S.CODEBYTE = static_cast<uint8_t>(S.EMUFLAG + 0xA4);  // D8h .. DFh
    HANDLE387OP(S, true);
    FINISHEMULATED(S);
    return true;
  }
  if (S.EMUFLAG == 0x3C) {
    // The byte stands for an escape opcode with a segment override in bits 7..6.
    S.HAVESEGPFX = true;
    S.REGSEGOVR = static_cast<uint8_t>(R_ES + ((S.CODEBYTE >> 6) ^ 3));
    HANDLE387OP(S, false);
    FINISHEMULATED(S);
    return true;
  }
  if (S.EMUFLAG == 0x3E) {
    EMITCONSTANTS(S);
    S.D->COMMENT = CM_FASTPATH;
    S.EMUFLAG = 0;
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
  ADDLASTBYTE(S);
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
  ADDLASTBYTE(S);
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
  ADDLASTBYTE(S);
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
        ADDLASTBYTE(S);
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
  DECODED& D = *S.D;
  const uint8_t MNEM = static_cast<uint8_t>(NEXTFORM ? S.ACTGROUP.M + 1 : S.ACTGROUP.M);
  D.MNEMSET = MS_386;
  D.MNEM = MNEM;
  D.FLOW = FLOWS.OF[MNEM];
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
      if (S.FIELDREAD == 1 && CODEBYTEAT(S, S.FIELDLOCN) == 0x0A) SETNONE(S, 1);
      break;
    case M_LOOP:
    case M_LOOPE:
    case M_LOOPNE:
      // The count register has the address size; it is shown when it is not
      // the segment's own.
      if (S.ASIZ32 != S.SEGDBIT && D.OPND[0].KIND == OK_NEAR) SETREG(S, 2, S.ASIZ32 ? R_ECX : R_CX);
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

// Makes D the record of no instruction at OBJ, field by field: its fields
// past NFIELDS and the parts of its operands (all of kind OK_NONE) are no
// part of it and stay as they are (clearing the whole record at once was a
// string store as well).
[[gnu::always_inline]] inline void BLANKRECORD(DECODED& D, uint16_t OBJ) {
  D.OFFSET = OBJ;
  D.LENGTH = 0;
  D.NPREFIX = 0;
  D.NFIELDS = 0;
  D.MNEMSET = MS_NONE;
  D.MNEM = 0;
  D.REPEAT = 0;
  D.EMULATED = false;
  D.COMMENT = CM_NONE;
  D.FLOW = FLOW_OTHER;
  D.HASNEARTARGET = false;
  D.NEARTARGET = 0;
  D.OPND[0].KIND = OK_NONE;
  D.OPND[1].KIND = OK_NONE;
  D.OPND[2].KIND = OK_NONE;
}

// The decoding record of the instruction at CODE, offset OBJ (AVAIL bytes
// may be read, at least 1), with its first byte read; D is made blank.
DECODESTATE STARTOPFETCH(const uint8_t* CODE, uint16_t AVAIL, CPUGATE CPU, uint16_t OBJ, const UNASMSTATE& ST,
                         DECODED& D) {
  DECODESTATE S = BLANKSTATE;
  S.CODESTART = CODE;
  S.BYTESAVAILABLE = AVAIL;
  S.FETCHLIMIT = static_cast<uint16_t>(AVAIL < 16 ? AVAIL : 16);
  S.CPUAUTH = CPU;
  S.VIRTUALIP = OBJ;
  S.D = &D;
  S.SEGDBIT = ST.SEGDBIT;
  S.EMUFLAG = ST.EMUFLAG;
  // The address size of the segment holds until a prefix changes it, also
  // for the emulated instructions that are decoded without prefix handling.
  S.DSIZ32 = ST.SEGDBIT;
  S.ASIZ32 = ST.SEGDBIT;
  S.ADDRMODE = ST.SEGDBIT ? ADR32 : ADR16;
  BLANKRECORD(D, OBJ);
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

// Decodes the instruction at CODE, offset OBJ, into D (AVAIL bytes may be
// read, at least 1), with the settings of ST, which it updates.
[[gnu::always_inline]] inline void DISASSEMBLELINE(const uint8_t* CODE, uint16_t AVAIL, CPUGATE CPU, uint16_t OBJ,
                                                   UNASMSTATE& ST, DECODED& D) {
  DECODESTATE S = STARTOPFETCH(CODE, AVAIL, CPU, OBJ, ST, D);
  if (S.EMUFLAG == 0 || !EMULATORDISPATCH(S)) {
    HANDLEINSTRUCTION(S);
    if (S.HAVEINSTPFX && D.MNEMSET != MS_NONE) D.REPEAT = ACTLVL1[S.IPFX].M;
  }
  D.LENGTH = static_cast<uint8_t>(S.BYTESFETCHED);
  D.NFIELDS = S.NFIELDS;
  D.NPREFIX = S.NPREFIX;
  ST.EMUFLAG = S.EMUFLAG;
}

// The bytes that may be read from OBJ on: LIM, but never at or beyond the
// image (or the 64 KiB of an address space).
inline uint16_t AVAILABLE(const uint8_t* U, uint32_t USIZE, uint16_t OBJ, uint16_t LIM) {
  const uint32_t IMAGEEND = USIZE < 65536u ? USIZE : 65536u;
  const uint32_t AVAIL = U != nullptr && IMAGEEND > OBJ ? IMAGEEND - OBJ : 0;
  return static_cast<uint16_t>(AVAIL < LIM ? AVAIL : LIM);
}

inline CPUGATE CPUOF(uint8_t CPU) { return CPU > C386 ? C086 : static_cast<CPUGATE>(CPU); }

}  // namespace

void DECODE(const uint8_t* U, uint32_t USIZE, uint16_t OBJ, uint16_t LIM, uint8_t CPU, UNASMSTATE& S, DECODED& D) {
  const uint16_t AVAIL = AVAILABLE(U, USIZE, OBJ, LIM);
  if (AVAIL == 0) return BLANKRECORD(D, OBJ);
  DISASSEMBLELINE(U + OBJ, AVAIL, CPUOF(CPU), OBJ, S, D);
}

void UNASSEMBLE(const uint8_t* U, uint32_t USIZE, OBJARG& P, UNASMSTATE& S) {
  P.TCPU = CPUOF(P.TCPU);
  const uint16_t AVAIL = AVAILABLE(U, USIZE, P.OBJ, P.LIM);
  P.LOCN = P.OBJ;
  if (AVAIL == 0) {
    P.LIM = 0;
    BLANKRECORD(P.INSN, P.OBJ);
    FORMATINSTRUCTION(P.INSN, nullptr, P);
    return;
  }
  DISASSEMBLELINE(U + P.OBJ, AVAIL, static_cast<CPUGATE>(P.TCPU), P.OBJ, S, P.INSN);
  P.OBJ = static_cast<uint16_t>(P.OBJ + P.INSN.LENGTH);
  P.LIM = static_cast<uint16_t>(AVAIL - P.INSN.LENGTH);
  FORMATINSTRUCTION(P.INSN, U + P.LOCN, P);
}

}  // namespace Unassembler
