// Constant decoding tables of the disassembler: opcode gates and actions of
// the one-byte, two-byte (0Fh) and group maps, the operand tag triples, the
// integer mnemonics, the register list, the ModR/M and SIB addressing forms
// and the floating-point tables.
#pragma once

#include <cstdint>
#include <string_view>

namespace Unassembler {

// ---------------------------------------------------------------------------
// Short texts of the tables (register names, size codes, mnemonics): up to
// 7 characters padded with zeros, then the length, so that one 8-byte move
// copies a text.
struct SHORTTEXT {
  char TXT[7];
  uint8_t LEN;
};
static_assert(sizeof(SHORTTEXT) == 8, "one 8-byte move per text");

constexpr SHORTTEXT ST(std::string_view S) {
  SHORTTEXT R{};
  for (size_t I = 0; I < S.size() && I < 7; ++I) R.TXT[I] = S[I];
  R.LEN = static_cast<uint8_t>(S.size() < 7 ? S.size() : 7);
  return R;
}

inline std::string_view TEXTOF(const SHORTTEXT& S) { return std::string_view(S.TXT, S.LEN); }

// ---------------------------------------------------------------------------
// Opcode classification

// Gate of an opcode: a group selected by the reg field of the ModR/M byte
// (G_RM1 .. G_RM9), an action found at once (G_HIT), a second opcode byte
// follows (G_0FX), a floating-point escape (G_387), a prefix (G_PFX) or no
// instruction (G_OOO).
enum GATING : uint8_t {
  G_RM1 = 0, G_RM2 = 1, G_RM3 = 2, G_RM4 = 3, G_RM5 = 4,
  G_RM6 = 5, G_RM7 = 6, G_RM8 = 7, G_RM9 = 8,
  G_HIT = 9, G_0FX = 10, G_387 = 11, G_PFX = 12, G_OOO = 13
};

// Rows of the two-byte opcode map, by the high nibble of the second byte.
enum GATE_2 : uint8_t { ROW_0 = 0, ROW_2 = 1, ROW_8 = 2, ROW_9 = 3, ROW_A = 4, ROW_B = 5, ROW_X = 6 };

// Bits of the action flag byte F. Bits 2..0 hold the lowest processor level.
inline constexpr uint8_t FL_386XTNSN = 128;  // 32-bit operand size: next mnemonic (CBW -> CWDE)
inline constexpr uint8_t FL_32BITMAX = 64;   // ModR/M registers are words or doublewords
inline constexpr uint8_t FL_16BITMIN = 32;   // same effect as FL_32BITMAX
inline constexpr uint8_t FL_SIGNXTND = 16;   // immediates are shown signed
inline constexpr uint8_t FL_MODRMFLD = 8;    // a ModR/M byte follows the opcode

// An action: flags and processor level, mnemonic index into MNEM386 (0 = no
// mnemonic), tag triple index into OPTYPE386 (0 = no operands; at the second
// and third levels 0 keeps the tags found so far).
struct CPUVEC {
  uint8_t F;
  uint8_t M;
  uint8_t T;
};

// One operand tag: the operand kind letter (blank = no operand) and a
// REGLIST index (a size code, a register or a literal).
struct TAGREC {
  char A;
  uint8_t V;
};

// The tags of operands 1, 2 and 3 (TAG[0] .. TAG[2]).
struct TAGGRP {
  TAGREC TAG[3];
};

// ---------------------------------------------------------------------------
// Integer mnemonics, MNEM386[1] .. MNEM386[170]. Alphabetical, each 32-bit
// form directly after its 16-bit form, JL appended last.
#define UNASM_MNEM386_LIST(X)                                                                    \
  X(AAA) X(AAD) X(AAM) X(AAS) X(ADC) X(ADD) X(AND) X(ARPL) X(BOUND) X(BSF) X(BSR) X(BT) X(BTC)   \
  X(BTR) X(BTS) X(CALL) X(CBW) X(CWDE) X(CLC) X(CLD) X(CLI) X(CLTS) X(CMC) X(CMP) X(CMPSB)       \
  X(CMPSW) X(CMPSD) X(CWD) X(CDQ) X(DAA) X(DAS) X(DEC) X(DIV) X(ENTER) X(HLT) X(IDIV) X(IMUL)    \
  X(IN) X(INC) X(INSB) X(INSW) X(INSD) X(INT) X(INTO) X(IRET) X(JB) X(JBE) X(JCXZ) X(JECXZ)      \
  X(JLE) X(JMP) X(JNB) X(JNBE) X(JNL) X(JNLE) X(JNO) X(JNP) X(JNS) X(JNZ) X(JO) X(JP) X(JS)      \
  X(JZ) X(LAHF) X(LAR) X(LDS) X(LEA) X(LEAVE) X(LES) X(LFS) X(LGDT) X(LGS) X(LIDT) X(LLDT)       \
  X(LMSW) X(LOCK) X(LODSB) X(LODSW) X(LODSD) X(LOOP) X(LOOPE) X(LOOPNE) X(LSL) X(LSS) X(LTR)     \
  X(MOV) X(MOVSB) X(MOVSW) X(MOVSD) X(MOVSX) X(MOVZX) X(MUL) X(NEG) X(NOP) X(NOT) X(OR) X(OUT)   \
  X(OUTSB) X(OUTSW) X(OUTSD) X(POP) X(POPA) X(POPAD) X(POPF) X(POPFD) X(PUSH) X(PUSHA)           \
  X(PUSHAD) X(PUSHF) X(PUSHFD) X(RCL) X(RCR) X(REP) X(REPNE) X(RET) X(RETF) X(ROL) X(ROR)        \
  X(SAHF) X(SAR) X(SBB) X(SCASB) X(SCASW) X(SCASD) X(SEGCS) X(SEGDS) X(SEGES) X(SEGFS) X(SEGGS)  \
  X(SEGSS) X(SETB) X(SETBE) X(SETL) X(SETLE) X(SETNB) X(SETNBE) X(SETNL) X(SETNLE) X(SETNO)      \
  X(SETNP) X(SETNS) X(SETNZ) X(SETO) X(SETP) X(SETS) X(SETZ) X(SGDT) X(SHL) X(SHLD) X(SHR)       \
  X(SHRD) X(SIDT) X(SLDT) X(SMSW) X(STC) X(STD) X(STI) X(STOSB) X(STOSW) X(STOSD) X(STR) X(SUB)  \
  X(TEST) X(VERR) X(VERW) X(WAIT) X(XCHG) X(XLATB) X(XOR) X(JL)

#define UNASM_MNEM_ENUM(NAME) M_##NAME,
enum MNEMIDX : uint8_t { M_NONE = 0, UNASM_MNEM386_LIST(UNASM_MNEM_ENUM) M_END386 };
#undef UNASM_MNEM_ENUM
static_assert(M_JL == 170, "170 integer mnemonics");

// Floating-point mnemonics, MNEM387[1] .. MNEM387[76].
#define UNASM_MNEM387_LIST(X)                                                                    \
  X(F2XM1) X(FABS) X(FADD) X(FADDP) X(FBLD) X(FBSTP) X(FCHS) X(FCLEX) X(FCOM) X(FCOMP) X(FCOMPP) \
  X(FCOS) X(FDECSTP) X(FDISI) X(FDIV) X(FDIVP) X(FDIVR) X(FDIVRP) X(FENI) X(FFREE) X(FIADD)      \
  X(FICOM) X(FICOMP) X(FIDIV) X(FIDIVR) X(FILD) X(FIMUL) X(FINCSTP) X(FINIT) X(FIST) X(FISTP)    \
  X(FISUB) X(FISUBR) X(FLD) X(FLD1) X(FLDCW) X(FLDENV) X(FLDLG2) X(FLDL2E) X(FLDL2T) X(FLDLN2)   \
  X(FLDPI) X(FLDZ) X(FMUL) X(FMULP) X(FNOP) X(FPATAN) X(FPREM) X(FPREM1) X(FPTAN) X(FRNDINT)     \
  X(FRSTOR) X(FSAVE) X(FSCALE) X(FSETPM) X(FSIN) X(FSINCOS) X(FSQRT) X(FST) X(FSTCW) X(FSTENV)   \
  X(FSTP) X(FSTSW) X(FSUB) X(FSUBP) X(FSUBR) X(FSUBRP) X(FTST) X(FUCOM) X(FUCOMP) X(FUCOMPP)     \
  X(FXAM) X(FXCH) X(FXTRACT) X(FYL2X) X(FYL2XP1)

#define UNASM_MNEM_ENUM(NAME) N_##NAME,
enum MNEM387IDX : uint8_t { N_NONE = 0, UNASM_MNEM387_LIST(UNASM_MNEM_ENUM) N_END387 };
#undef UNASM_MNEM_ENUM
static_assert(N_FYL2XP1 == 76, "76 floating-point mnemonics");

// ---------------------------------------------------------------------------
// Register list indices. Entries 33 .. 41 are the size codes of the tags.
enum REGIDX : uint8_t {
  R_AL = 0, R_CL, R_DL, R_BL, R_AH, R_CH, R_DH, R_BH,
  R_AX = 8, R_CX, R_DX, R_BX, R_SP, R_BP, R_SI, R_DI,
  R_EAX = 16, R_ECX, R_EDX, R_EBX, R_ESP, R_EBP, R_ESI, R_EDI,
  R_ES = 24, R_CS, R_SS, R_DS, R_FS, R_GS,
  R_NONE = 30,  // the empty text
  R_ONE = 31,   // "1"
  R_THREE = 32, // "3"
  SZ_a = 33, SZ_b, SZ_d, SZ_p, SZ_s, SZ_v, SZ_w, SZ_q, SZ_t
};
static_assert(SZ_t == 41, "42 register list entries");

// ---------------------------------------------------------------------------
// Operand tag triples, OPTYPE386[0] .. OPTYPE386[96]. The names read as the
// tags of operands 1, 2, 3: a letter and size code (Ev, Gb, Ib), e plus a
// 16-bit register for a register that follows the operand size (eAX), or a
// fixed text (AL, DX, ES, 1, 3). X_ stands for a blank tag that leaves an
// operand as the first level gave it.
enum TAGIDX : uint8_t {
  TG_NONE = 0, TG_X_Ib, TG_X_Iv, TG_Ap, TG_Cd_Rd, TG_Dd_Rd, TG_Eb, TG_Eb_Gb, TG_Eb_Ib, TG_Eb_1,
  TG_Eb_CL = 10, TG_Ep, TG_Ev, TG_Ev_Gv, TG_Ev_Gv_Ib, TG_Ev_Gv_CL, TG_Ev_Ib, TG_Ev_Iv, TG_Ev_1,
  TG_Ev_CL, TG_Ew = 20, TG_Ew_Gw, TG_Ew_Sw, TG_Gb_Eb, TG_Gv_Eb, TG_Gv_Ev, TG_Gv_Ev_Ib,
  TG_Gv_Ev_Iv, TG_Gv_Ew, TG_Gv_Iv, TG_Gv_M = 30, TG_Gv_Ma, TG_Gv_Mp, TG_Ib, TG_Ib_eAX, TG_Ib_AL,
  TG_Iv, TG_Iw, TG_Iw_Ib, TG_Jb, TG_Jv = 40, TG_Ms, TG_Ob_AL, TG_Ov_eAX, TG_Rd_Cd, TG_Rd_Dd,
  TG_Rd_Td, TG_Sw_Ew, TG_Td_Rd, TG_eAX, TG_eAX_Ev = 50, TG_eAX_Ib, TG_eAX_Iv, TG_eAX_Ov,
  TG_eAX_eBP, TG_eAX_eBX, TG_eAX_eCX, TG_eAX_eDI, TG_eAX_eDX, TG_eAX_eSI, TG_eAX_eSP = 60,
  TG_eAX_DX, TG_eBP, TG_eBP_Iv, TG_eBX, TG_eBX_Iv, TG_eCX, TG_eCX_Iv, TG_eDI, TG_eDI_Iv,
  TG_eDX = 70, TG_eDX_Iv, TG_eSI, TG_eSI_Iv, TG_eSP, TG_eSP_Iv, TG_3, TG_AH_Ib, TG_AL_Eb,
  TG_AL_Ib, TG_AL_Ob = 80, TG_AL_DX, TG_BH_Ib, TG_BL_Ib, TG_CH_Ib, TG_CL_Ib, TG_CS, TG_DH_Ib,
  TG_DL_Ib, TG_DS, TG_DX_eAX = 90, TG_DX_AL, TG_ES, TG_FS, TG_GS, TG_SS, TG_Ea
};
static_assert(TG_Ea == 96, "97 tag triples");

// ---------------------------------------------------------------------------
// ModR/M and SIB addressing

enum TADR : uint8_t { ADR16 = 0, ADR32 = 1 };
enum WBITSTATUS : uint8_t { W0 = 0, W1 = 1 };

// One addressing form of a ModR/M byte: displacement bytes, SIB byte
// follows (1), default segment register, base and index register (REGLIST
// indices, R_NONE = none).
struct TMRM {
  uint8_t D;
  uint8_t SIB;
  uint8_t RS;
  uint8_t RB;
  uint8_t RX;
};

// Base part of a SIB byte by mod and base field.
struct SIBREC {
  uint8_t D;
  uint8_t RS;
  uint8_t RB;
};

// Index part of a SIB byte by scale and index field; SF = 0: no index.
struct SXREC {
  uint8_t RX;
  uint8_t SF;
};

// ---------------------------------------------------------------------------
// Floating point

// One floating-point entry. High nibble of F: 0 = no instruction. Low
// nibble: operand form (0 none, 1 "AX", 2..10 memory operand of size
// T[form], 11 "ST(i)", 12 "ST(i),ST", 13 "ST,ST(i)"). M: MNEM387 index in a
// memory form, MPUOV row in a register form.
struct MPUVEC {
  uint8_t F;
  uint8_t M;
};

// ---------------------------------------------------------------------------
// The tables

extern const GATING GATELVL1[256];       // gate of each first opcode byte
extern const CPUVEC ACTLVL1[256];        // action of each first opcode byte
extern const GATE_2 GATELVX2[16];        // two-byte map row by the high nibble of the second byte
extern const GATING GATELVL2[7][16];     // two-byte map gates by row and low nibble
extern const CPUVEC ACTLVL2[6][16];      // two-byte map actions, rows ROW_0 .. ROW_B
extern const GATING GATELVL3[9][8];      // group gates by the reg field
extern const CPUVEC ACTLVL3[9][8];       // group actions by the reg field
extern const TAGGRP OPTYPE386[97];       // the distinct tag triples
extern const SHORTTEXT MNEM386[171];         // [1] .. [170]; [0] is empty
extern const SHORTTEXT REGLIST[42];
extern const uint8_t REGDECODE[2][2][8];     // [TADR][WBITSTATUS][register number]
extern const TMRM MRMTAB[2][3][8];           // [TADR][mod 0..2][r/m]
extern const SIBREC SIBTAB[3][8];            // [mod 0..2][base field]
extern const SXREC SXTAB[4][8];              // [scale field][index field]
extern const SHORTTEXT MNEM387[77];          // [1] .. [76]; [0] is empty
extern const MPUVEC MPUEA[8][8];             // memory forms [escape][reg]
extern const MPUVEC MPUM11[8][8];            // register forms [escape][reg]
extern const uint8_t MPUOV[39][8];           // rows [1] .. [38] by r/m; row 0 unused
extern const uint8_t T[11];                  // [2] .. [10]: REGLIST size code of each memory form

// First-level opcodes that are instructions only with 0 in the reg field of
// their ModR/M byte (MOV r/m,imm and POP r/m); other values are no
// instruction.
constexpr bool REGFIELDZEROONLY(uint8_t OPCODE) { return OPCODE == 0xC6 || OPCODE == 0xC7 || OPCODE == 0x8F; }

}  // namespace Unassembler
