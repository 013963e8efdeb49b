// Constant decoding tables of the disassembler. Flag bytes are written in
// hexadecimal as in the opcode maps: bit 7 next mnemonic under a 32-bit
// operand size, bit 6 and bit 5 word/doubleword ModR/M registers, bit 4
// signed immediates, bit 3 ModR/M byte follows, bits 2..0 processor level.
#include "unassembler/decode_tables.h"

namespace Unassembler {

namespace {

// Operand tags: letter and size code, e + 16-bit register, or r + text.
constexpr TAGREC BLANK{' ', R_NONE};
constexpr TAGREC Ap{'A', SZ_p};
constexpr TAGREC Cd{'C', SZ_d};
constexpr TAGREC Dd{'D', SZ_d};
constexpr TAGREC Td{'T', SZ_d};
constexpr TAGREC Rd{'R', SZ_d};
constexpr TAGREC Ea{'E', SZ_a};
constexpr TAGREC Eb{'E', SZ_b};
constexpr TAGREC Ep{'E', SZ_p};
constexpr TAGREC Ev{'E', SZ_v};
constexpr TAGREC Ew{'E', SZ_w};
constexpr TAGREC Gb{'G', SZ_b};
constexpr TAGREC Gv{'G', SZ_v};
constexpr TAGREC Gw{'G', SZ_w};
constexpr TAGREC Ib{'I', SZ_b};
constexpr TAGREC Iv{'I', SZ_v};
constexpr TAGREC Iw{'I', SZ_w};
constexpr TAGREC Jb{'J', SZ_b};
constexpr TAGREC Jv{'J', SZ_v};
constexpr TAGREC Mx{'M', R_NONE};
constexpr TAGREC Ma{'M', SZ_a};
constexpr TAGREC Mp{'M', SZ_p};
constexpr TAGREC Ms{'M', SZ_s};
constexpr TAGREC Ob{'O', SZ_b};
constexpr TAGREC Ov{'O', SZ_v};
constexpr TAGREC Sw{'S', SZ_w};
constexpr TAGREC eAX{'e', R_AX};
constexpr TAGREC eCX{'e', R_CX};
constexpr TAGREC eDX{'e', R_DX};
constexpr TAGREC eBX{'e', R_BX};
constexpr TAGREC eSP{'e', R_SP};
constexpr TAGREC eBP{'e', R_BP};
constexpr TAGREC eSI{'e', R_SI};
constexpr TAGREC eDI{'e', R_DI};
constexpr TAGREC rAL{'r', R_AL};
constexpr TAGREC rCL{'r', R_CL};
constexpr TAGREC rDL{'r', R_DL};
constexpr TAGREC rBL{'r', R_BL};
constexpr TAGREC rAH{'r', R_AH};
constexpr TAGREC rCH{'r', R_CH};
constexpr TAGREC rDH{'r', R_DH};
constexpr TAGREC rBH{'r', R_BH};
constexpr TAGREC rDX{'r', R_DX};
constexpr TAGREC rES{'r', R_ES};
constexpr TAGREC rCS{'r', R_CS};
constexpr TAGREC rSS{'r', R_SS};
constexpr TAGREC rDS{'r', R_DS};
constexpr TAGREC rFS{'r', R_FS};
constexpr TAGREC rGS{'r', R_GS};
constexpr TAGREC r1{'r', R_ONE};
constexpr TAGREC r3{'r', R_THREE};

constexpr CPUVEC NOACT{0x00, M_NONE, TG_NONE};

}  // namespace

// ---------------------------------------------------------------------------
// First-level opcode map: gates.
const GATING GATELVL1[256] = {
    //      x0     x1     x2     x3     x4     x5     x6     x7     x8     x9     xA     xB     xC     xD     xE     xF
    /* 0x */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_0FX,
    /* 1x */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* 2x */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_PFX, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_PFX, G_HIT,
    /* 3x */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_PFX, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_PFX, G_HIT,
    /* 4x */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* 5x */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* 6x */ G_HIT, G_HIT, G_HIT, G_HIT, G_PFX, G_PFX, G_PFX, G_PFX, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* 7x */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* 8x */ G_RM1, G_RM1, G_RM1, G_RM1, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* 9x */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* Ax */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* Bx */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* Cx */ G_RM2, G_RM2, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* Dx */ G_RM2, G_RM2, G_RM2, G_RM2, G_HIT, G_HIT, G_OOO, G_HIT, G_387, G_387, G_387, G_387, G_387, G_387, G_387, G_387,
    /* Ex */ G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT,
    /* Fx */ G_PFX, G_OOO, G_PFX, G_PFX, G_HIT, G_HIT, G_RM3, G_RM9, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_RM4, G_RM5,
};

// First-level opcode map: actions {flags, mnemonic, tags}.
const CPUVEC ACTLVL1[256] = {
    /* 00 */ {0x08, M_ADD, TG_Eb_Gb},
    /* 01 */ {0x68, M_ADD, TG_Ev_Gv},
    /* 02 */ {0x08, M_ADD, TG_Gb_Eb},
    /* 03 */ {0x68, M_ADD, TG_Gv_Ev},
    /* 04 */ {0x00, M_ADD, TG_AL_Ib},
    /* 05 */ {0x60, M_ADD, TG_eAX_Iv},
    /* 06 */ {0x20, M_PUSH, TG_ES},
    /* 07 */ {0x00, M_POP, TG_ES},
    /* 08 */ {0x08, M_OR, TG_Eb_Gb},
    /* 09 */ {0x68, M_OR, TG_Ev_Gv},
    /* 0A */ {0x08, M_OR, TG_Gb_Eb},
    /* 0B */ {0x68, M_OR, TG_Gv_Ev},
    /* 0C */ {0x00, M_OR, TG_AL_Ib},
    /* 0D */ {0x60, M_OR, TG_eAX_Iv},
    /* 0E */ {0x20, M_PUSH, TG_CS},
    /* 0F */ NOACT,
    /* 10 */ {0x08, M_ADC, TG_Eb_Gb},
    /* 11 */ {0x68, M_ADC, TG_Ev_Gv},
    /* 12 */ {0x08, M_ADC, TG_Gb_Eb},
    /* 13 */ {0x68, M_ADC, TG_Gv_Ev},
    /* 14 */ {0x00, M_ADC, TG_AL_Ib},
    /* 15 */ {0x60, M_ADC, TG_eAX_Iv},
    /* 16 */ {0x20, M_PUSH, TG_SS},
    /* 17 */ {0x00, M_POP, TG_SS},
    /* 18 */ {0x08, M_SBB, TG_Eb_Gb},
    /* 19 */ {0x68, M_SBB, TG_Ev_Gv},
    /* 1A */ {0x08, M_SBB, TG_Gb_Eb},
    /* 1B */ {0x68, M_SBB, TG_Gv_Ev},
    /* 1C */ {0x00, M_SBB, TG_AL_Ib},
    /* 1D */ {0x60, M_SBB, TG_eAX_Iv},
    /* 1E */ {0x20, M_PUSH, TG_DS},
    /* 1F */ {0x00, M_POP, TG_DS},
    /* 20 */ {0x08, M_AND, TG_Eb_Gb},
    /* 21 */ {0x68, M_AND, TG_Ev_Gv},
    /* 22 */ {0x08, M_AND, TG_Gb_Eb},
    /* 23 */ {0x68, M_AND, TG_Gv_Ev},
    /* 24 */ {0x00, M_AND, TG_AL_Ib},
    /* 25 */ {0x60, M_AND, TG_eAX_Iv},
    /* 26 */ {0x00, M_SEGES, TG_NONE},
    /* 27 */ {0x00, M_DAA, TG_NONE},
    /* 28 */ {0x08, M_SUB, TG_Eb_Gb},
    /* 29 */ {0x68, M_SUB, TG_Ev_Gv},
    /* 2A */ {0x08, M_SUB, TG_Gb_Eb},
    /* 2B */ {0x68, M_SUB, TG_Gv_Ev},
    /* 2C */ {0x00, M_SUB, TG_AL_Ib},
    /* 2D */ {0x60, M_SUB, TG_eAX_Iv},
    /* 2E */ {0x00, M_SEGCS, TG_NONE},
    /* 2F */ {0x00, M_DAS, TG_NONE},
    /* 30 */ {0x08, M_XOR, TG_Eb_Gb},
    /* 31 */ {0x68, M_XOR, TG_Ev_Gv},
    /* 32 */ {0x08, M_XOR, TG_Gb_Eb},
    /* 33 */ {0x48, M_XOR, TG_Gv_Ev},
    /* 34 */ {0x00, M_XOR, TG_AL_Ib},
    /* 35 */ {0x60, M_XOR, TG_eAX_Iv},
    /* 36 */ {0x00, M_SEGSS, TG_NONE},
    /* 37 */ {0x00, M_AAA, TG_NONE},
    /* 38 */ {0x08, M_CMP, TG_Eb_Gb},
    /* 39 */ {0x68, M_CMP, TG_Ev_Gv},
    /* 3A */ {0x08, M_CMP, TG_Gb_Eb},
    /* 3B */ {0x68, M_CMP, TG_Gv_Ev},
    /* 3C */ {0x00, M_CMP, TG_AL_Ib},
    /* 3D */ {0x60, M_CMP, TG_eAX_Iv},
    /* 3E */ {0x00, M_SEGDS, TG_NONE},
    /* 3F */ {0x00, M_AAS, TG_NONE},
    /* 40 */ {0x60, M_INC, TG_eAX},
    /* 41 */ {0x60, M_INC, TG_eCX},
    /* 42 */ {0x60, M_INC, TG_eDX},
    /* 43 */ {0x60, M_INC, TG_eBX},
    /* 44 */ {0x60, M_INC, TG_eSP},
    /* 45 */ {0x60, M_INC, TG_eBP},
    /* 46 */ {0x60, M_INC, TG_eSI},
    /* 47 */ {0x60, M_INC, TG_eDI},
    /* 48 */ {0x60, M_DEC, TG_eAX},
    /* 49 */ {0x60, M_DEC, TG_eCX},
    /* 4A */ {0x60, M_DEC, TG_eDX},
    /* 4B */ {0x60, M_DEC, TG_eBX},
    /* 4C */ {0x60, M_DEC, TG_eSP},
    /* 4D */ {0x60, M_DEC, TG_eBP},
    /* 4E */ {0x60, M_DEC, TG_eSI},
    /* 4F */ {0x60, M_DEC, TG_eDI},
    /* 50 */ {0x60, M_PUSH, TG_eAX},
    /* 51 */ {0x60, M_PUSH, TG_eCX},
    /* 52 */ {0x60, M_PUSH, TG_eDX},
    /* 53 */ {0x60, M_PUSH, TG_eBX},
    /* 54 */ {0x60, M_PUSH, TG_eSP},
    /* 55 */ {0x60, M_PUSH, TG_eBP},
    /* 56 */ {0x60, M_PUSH, TG_eSI},
    /* 57 */ {0x60, M_PUSH, TG_eDI},
    /* 58 */ {0x60, M_POP, TG_eAX},
    /* 59 */ {0x60, M_POP, TG_eCX},
    /* 5A */ {0x60, M_POP, TG_eDX},
    /* 5B */ {0x60, M_POP, TG_eBX},
    /* 5C */ {0x60, M_POP, TG_eSP},
    /* 5D */ {0x60, M_POP, TG_eBP},
    /* 5E */ {0x60, M_POP, TG_eSI},
    /* 5F */ {0x60, M_POP, TG_eDI},
    /* 60 */ {0xE1, M_PUSHA, TG_NONE},
    /* 61 */ {0xE1, M_POPA, TG_NONE},
    /* 62 */ {0x69, M_BOUND, TG_Gv_Ma},
    /* 63 */ {0x2A, M_ARPL, TG_Ew_Gw},
    /* 64 */ {0x03, M_SEGFS, TG_NONE},
    /* 65 */ {0x03, M_SEGGS, TG_NONE},
    /* 66 */ {0x03, M_NONE, TG_NONE},
    /* 67 */ {0x03, M_NONE, TG_NONE},
    /* 68 */ {0x61, M_PUSH, TG_Iv},
    /* 69 */ {0x69, M_IMUL, TG_Gv_Ev_Iv},
    /* 6A */ {0x01, M_PUSH, TG_Ib},
    /* 6B */ {0x79, M_IMUL, TG_Gv_Ev_Ib},
    /* 6C */ {0x01, M_INSB, TG_NONE},
    /* 6D */ {0xC1, M_INSW, TG_NONE},
    /* 6E */ {0x01, M_OUTSB, TG_NONE},
    /* 6F */ {0xE1, M_OUTSW, TG_NONE},
    /* 70 */ {0x00, M_JO, TG_Jb},
    /* 71 */ {0x00, M_JNO, TG_Jb},
    /* 72 */ {0x00, M_JB, TG_Jb},
    /* 73 */ {0x00, M_JNB, TG_Jb},
    /* 74 */ {0x00, M_JZ, TG_Jb},
    /* 75 */ {0x00, M_JNZ, TG_Jb},
    /* 76 */ {0x00, M_JBE, TG_Jb},
    /* 77 */ {0x00, M_JNBE, TG_Jb},
    /* 78 */ {0x00, M_JS, TG_Jb},
    /* 79 */ {0x00, M_JNS, TG_Jb},
    /* 7A */ {0x00, M_JP, TG_Jb},
    /* 7B */ {0x00, M_JNP, TG_Jb},
    /* 7C */ {0x00, M_JL, TG_Jb},
    /* 7D */ {0x00, M_JNL, TG_Jb},
    /* 7E */ {0x00, M_JLE, TG_Jb},
    /* 7F */ {0x00, M_JNLE, TG_Jb},
    /* 80 */ {0x00, M_NONE, TG_Eb_Ib},
    /* 81 */ {0x60, M_NONE, TG_Ev_Iv},
    /* 82 */ {0x00, M_NONE, TG_Eb_Ib},  // the 80h group
    /* 83 */ {0x70, M_NONE, TG_Ev_Ib},
    /* 84 */ {0x08, M_TEST, TG_Eb_Gb},
    /* 85 */ {0x68, M_TEST, TG_Ev_Gv},
    /* 86 */ {0x08, M_XCHG, TG_Eb_Gb},
    /* 87 */ {0x68, M_XCHG, TG_Ev_Gv},
    /* 88 */ {0x08, M_MOV, TG_Eb_Gb},
    /* 89 */ {0x68, M_MOV, TG_Ev_Gv},
    /* 8A */ {0x08, M_MOV, TG_Gb_Eb},
    /* 8B */ {0x68, M_MOV, TG_Gv_Ev},
    /* 8C */ {0x28, M_MOV, TG_Ew_Sw},
    /* 8D */ {0x68, M_LEA, TG_Gv_M},
    /* 8E */ {0x28, M_MOV, TG_Sw_Ew},
    /* 8F */ {0x68, M_POP, TG_Ev},
    /* 90 */ {0x00, M_NOP, TG_NONE},
    /* 91 */ {0x60, M_XCHG, TG_eAX_eCX},
    /* 92 */ {0x40, M_XCHG, TG_eAX_eDX},
    /* 93 */ {0x60, M_XCHG, TG_eAX_eBX},
    /* 94 */ {0x60, M_XCHG, TG_eAX_eSP},
    /* 95 */ {0x60, M_XCHG, TG_eAX_eBP},
    /* 96 */ {0x60, M_XCHG, TG_eAX_eSI},
    /* 97 */ {0x60, M_XCHG, TG_eAX_eDI},
    /* 98 */ {0xF0, M_CBW, TG_NONE},
    /* 99 */ {0xE0, M_CWD, TG_NONE},
    /* 9A */ {0x00, M_CALL, TG_Ap},
    /* 9B */ {0x00, M_WAIT, TG_NONE},
    /* 9C */ {0xE0, M_PUSHF, TG_NONE},
    /* 9D */ {0xE0, M_POPF, TG_NONE},
    /* 9E */ {0x00, M_SAHF, TG_NONE},
    /* 9F */ {0x00, M_LAHF, TG_NONE},
    /* A0 */ {0x00, M_MOV, TG_AL_Ob},
    /* A1 */ {0x60, M_MOV, TG_eAX_Ov},
    /* A2 */ {0x00, M_MOV, TG_Ob_AL},
    /* A3 */ {0x60, M_MOV, TG_Ov_eAX},
    /* A4 */ {0x00, M_MOVSB, TG_NONE},
    /* A5 */ {0xE0, M_MOVSW, TG_NONE},
    /* A6 */ {0x00, M_CMPSB, TG_NONE},
    /* A7 */ {0xE0, M_CMPSW, TG_NONE},
    /* A8 */ {0x00, M_TEST, TG_AL_Ib},
    /* A9 */ {0x60, M_TEST, TG_eAX_Iv},
    /* AA */ {0x00, M_STOSB, TG_NONE},
    /* AB */ {0xE0, M_STOSW, TG_NONE},
    /* AC */ {0x00, M_LODSB, TG_NONE},
    /* AD */ {0xC0, M_LODSW, TG_NONE},
    /* AE */ {0x00, M_SCASB, TG_NONE},
    /* AF */ {0xE0, M_SCASW, TG_NONE},
    /* B0 */ {0x00, M_MOV, TG_AL_Ib},
    /* B1 */ {0x00, M_MOV, TG_CL_Ib},
    /* B2 */ {0x00, M_MOV, TG_DL_Ib},
    /* B3 */ {0x00, M_MOV, TG_BL_Ib},
    /* B4 */ {0x00, M_MOV, TG_AH_Ib},
    /* B5 */ {0x00, M_MOV, TG_CH_Ib},
    /* B6 */ {0x00, M_MOV, TG_DH_Ib},
    /* B7 */ {0x00, M_MOV, TG_BH_Ib},
    /* B8 */ {0x60, M_MOV, TG_eAX_Iv},
    /* B9 */ {0x60, M_MOV, TG_eCX_Iv},
    /* BA */ {0x60, M_MOV, TG_eDX_Iv},
    /* BB */ {0x60, M_MOV, TG_eBX_Iv},
    /* BC */ {0x60, M_MOV, TG_eSP_Iv},
    /* BD */ {0x60, M_MOV, TG_eBP_Iv},
    /* BE */ {0x60, M_MOV, TG_eSI_Iv},
    /* BF */ {0x60, M_MOV, TG_eDI_Iv},
    /* C0 */ {0x01, M_NONE, TG_Eb_Ib},
    /* C1 */ {0x61, M_NONE, TG_Ev_Ib},
    /* C2 */ {0x00, M_RET, TG_Iw},
    /* C3 */ {0x00, M_RET, TG_NONE},
    /* C4 */ {0x68, M_LES, TG_Gv_Mp},
    /* C5 */ {0x68, M_LDS, TG_Gv_Mp},
    /* C6 */ {0x08, M_MOV, TG_Eb_Ib},
    /* C7 */ {0x68, M_MOV, TG_Ev_Iv},
    /* C8 */ {0x01, M_ENTER, TG_Iw_Ib},
    /* C9 */ {0x01, M_LEAVE, TG_NONE},
    /* CA */ {0x00, M_RETF, TG_Iw},
    /* CB */ {0x00, M_RETF, TG_NONE},
    /* CC */ {0x00, M_INT, TG_3},
    /* CD */ {0x00, M_INT, TG_Ib},
    /* CE */ {0x00, M_INTO, TG_NONE},
    /* CF */ {0x00, M_IRET, TG_NONE},
    /* D0 */ {0x00, M_NONE, TG_Eb_1},
    /* D1 */ {0x60, M_NONE, TG_Ev_1},
    /* D2 */ {0x00, M_NONE, TG_Eb_CL},
    /* D3 */ {0x60, M_NONE, TG_Ev_CL},
    /* D4 */ {0x00, M_AAM, TG_Ib},  // the base: no operand shown when it is 0Ah
    /* D5 */ {0x00, M_AAD, TG_Ib},
    /* D6 */ NOACT,
    /* D7 */ {0x00, M_XLATB, TG_NONE},
    /* D8 */ NOACT,
    /* D9 */ NOACT,
    /* DA */ NOACT,
    /* DB */ NOACT,
    /* DC */ NOACT,
    /* DD */ NOACT,
    /* DE */ NOACT,
    /* DF */ NOACT,
    /* E0 */ {0x00, M_LOOPNE, TG_Jb},
    /* E1 */ {0x00, M_LOOPE, TG_Jb},
    /* E2 */ {0x00, M_LOOP, TG_Jb},
    /* E3 */ {0xE0, M_JCXZ, TG_Jb},
    /* E4 */ {0x00, M_IN, TG_AL_Ib},
    /* E5 */ {0x60, M_IN, TG_eAX_Ib},
    /* E6 */ {0x00, M_OUT, TG_Ib_AL},
    /* E7 */ {0x60, M_OUT, TG_Ib_eAX},
    /* E8 */ {0x60, M_CALL, TG_Jv},
    /* E9 */ {0x40, M_JMP, TG_Jv},
    /* EA */ {0x40, M_JMP, TG_Ap},
    /* EB */ {0x00, M_JMP, TG_Jb},
    /* EC */ {0x00, M_IN, TG_AL_DX},
    /* ED */ {0x60, M_IN, TG_eAX_DX},
    /* EE */ {0x00, M_OUT, TG_DX_AL},
    /* EF */ {0x60, M_OUT, TG_DX_eAX},
    /* F0 */ {0x00, M_LOCK, TG_NONE},
    /* F1 */ NOACT,
    /* F2 */ {0x00, M_REPNE, TG_NONE},
    /* F3 */ {0x00, M_REP, TG_NONE},
    /* F4 */ {0x00, M_HLT, TG_NONE},
    /* F5 */ {0x00, M_CMC, TG_NONE},
    /* F6 */ {0x00, M_NONE, TG_Eb},
    /* F7 */ {0x00, M_NONE, TG_Ev},
    /* F8 */ {0x00, M_CLC, TG_NONE},
    /* F9 */ {0x00, M_STC, TG_NONE},
    /* FA */ {0x00, M_CLI, TG_NONE},
    /* FB */ {0x00, M_STI, TG_NONE},
    /* FC */ {0x00, M_CLD, TG_NONE},
    /* FD */ {0x00, M_STD, TG_NONE},
    /* FE */ {0x00, M_NONE, TG_NONE},
    /* FF */ {0x00, M_NONE, TG_NONE},
};

// ---------------------------------------------------------------------------
// Two-byte opcode map (0F xx).

// Row by the high nibble of the second byte.
const GATE_2 GATELVX2[16] = {
    /* 0x */ ROW_0, /* 1x */ ROW_X, /* 2x */ ROW_2, /* 3x */ ROW_X,
    /* 4x */ ROW_X, /* 5x */ ROW_X, /* 6x */ ROW_X, /* 7x */ ROW_X,
    /* 8x */ ROW_8, /* 9x */ ROW_9, /* Ax */ ROW_A, /* Bx */ ROW_B,
    /* Cx */ ROW_X, /* Dx */ ROW_X, /* Ex */ ROW_X, /* Fx */ ROW_X,
};

const GATING GATELVL2[7][16] = {
    //          x0     x1     x2     x3     x4     x5     x6     x7     x8     x9     xA     xB     xC     xD     xE     xF
    /* ROW_0 */ {G_RM6, G_RM7, G_HIT, G_HIT, G_OOO, G_OOO, G_HIT, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO},
    /* ROW_2 */ {G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_OOO, G_HIT, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO},
    /* ROW_8 */ {G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT},
    /* ROW_9 */ {G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT},
    /* ROW_A */ {G_HIT, G_HIT, G_OOO, G_HIT, G_HIT, G_HIT, G_OOO, G_OOO, G_HIT, G_HIT, G_OOO, G_HIT, G_HIT, G_HIT, G_OOO, G_HIT},
    /* ROW_B */ {G_OOO, G_OOO, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_OOO, G_OOO, G_RM8, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT},
    /* ROW_X */ {G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO},
};

const CPUVEC ACTLVL2[6][16] = {
    {
        /* 0F 00 */ NOACT,  // group 6
        /* 0F 01 */ NOACT,  // group 7
        /* 0F 02 */ {0x4A, M_LAR, TG_Gv_Ew},
        /* 0F 03 */ {0x6A, M_LSL, TG_Gv_Ew},
        /* 0F 04 */ NOACT,
        /* 0F 05 */ NOACT,
        /* 0F 06 */ {0x02, M_CLTS, TG_NONE},
        /* 0F 07 */ NOACT,
        /* 0F 08 */ NOACT,
        /* 0F 09 */ NOACT,
        /* 0F 0A */ NOACT,
        /* 0F 0B */ NOACT,
        /* 0F 0C */ NOACT,
        /* 0F 0D */ NOACT,
        /* 0F 0E */ NOACT,
        /* 0F 0F */ NOACT,
    },
    {
        // Bit 1 of the second byte is the direction: 0 moves the special
        // register into the general register.
        /* 0F 20 */ {0x0B, M_MOV, TG_Rd_Cd},
        /* 0F 21 */ {0x0B, M_MOV, TG_Rd_Dd},
        /* 0F 22 */ {0x0B, M_MOV, TG_Cd_Rd},
        /* 0F 23 */ {0x0B, M_MOV, TG_Dd_Rd},
        /* 0F 24 */ {0x0B, M_MOV, TG_Rd_Td},
        /* 0F 25 */ NOACT,
        /* 0F 26 */ {0x0B, M_MOV, TG_Td_Rd},
        /* 0F 27 */ NOACT,
        /* 0F 28 */ NOACT,
        /* 0F 29 */ NOACT,
        /* 0F 2A */ NOACT,
        /* 0F 2B */ NOACT,
        /* 0F 2C */ NOACT,
        /* 0F 2D */ NOACT,
        /* 0F 2E */ NOACT,
        /* 0F 2F */ NOACT,
    },
    {
        /* 0F 80 */ {0x43, M_JO, TG_Jv},
        /* 0F 81 */ {0x43, M_JNO, TG_Jv},
        /* 0F 82 */ {0x43, M_JB, TG_Jv},
        /* 0F 83 */ {0x43, M_JNB, TG_Jv},
        /* 0F 84 */ {0x43, M_JZ, TG_Jv},
        /* 0F 85 */ {0x43, M_JNZ, TG_Jv},
        /* 0F 86 */ {0x43, M_JBE, TG_Jv},
        /* 0F 87 */ {0x43, M_JNBE, TG_Jv},
        /* 0F 88 */ {0x43, M_JS, TG_Jv},
        /* 0F 89 */ {0x43, M_JNS, TG_Jv},
        /* 0F 8A */ {0x43, M_JP, TG_Jv},
        /* 0F 8B */ {0x43, M_JNP, TG_Jv},
        /* 0F 8C */ {0x43, M_JL, TG_Jv},
        /* 0F 8D */ {0x43, M_JNL, TG_Jv},
        /* 0F 8E */ {0x43, M_JLE, TG_Jv},
        /* 0F 8F */ {0x43, M_JNLE, TG_Jv},
    },
    {
        /* 0F 90 */ {0x0B, M_SETO, TG_Eb},
        /* 0F 91 */ {0x0B, M_SETNO, TG_Eb},
        /* 0F 92 */ {0x0B, M_SETB, TG_Eb},
        /* 0F 93 */ {0x0B, M_SETNB, TG_Eb},
        /* 0F 94 */ {0x0B, M_SETZ, TG_Eb},
        /* 0F 95 */ {0x0B, M_SETNZ, TG_Eb},
        /* 0F 96 */ {0x0B, M_SETBE, TG_Eb},
        /* 0F 97 */ {0x0B, M_SETNBE, TG_Eb},
        /* 0F 98 */ {0x0B, M_SETS, TG_Eb},
        /* 0F 99 */ {0x0B, M_SETNS, TG_Eb},
        /* 0F 9A */ {0x0B, M_SETP, TG_Eb},
        /* 0F 9B */ {0x0B, M_SETNP, TG_Eb},
        /* 0F 9C */ {0x0B, M_SETL, TG_Eb},
        /* 0F 9D */ {0x0B, M_SETNL, TG_Eb},
        /* 0F 9E */ {0x0B, M_SETLE, TG_Eb},
        /* 0F 9F */ {0x0B, M_SETNLE, TG_Eb},
    },
    {
        /* 0F A0 */ {0x23, M_PUSH, TG_FS},
        /* 0F A1 */ {0x03, M_POP, TG_FS},
        /* 0F A2 */ NOACT,
        /* 0F A3 */ {0x6B, M_BT, TG_Ev_Gv},
        /* 0F A4 */ {0x6B, M_SHLD, TG_Ev_Gv_Ib},
        /* 0F A5 */ {0x6B, M_SHLD, TG_Ev_Gv_CL},
        /* 0F A6 */ NOACT,
        /* 0F A7 */ NOACT,
        /* 0F A8 */ {0x23, M_PUSH, TG_GS},
        /* 0F A9 */ {0x03, M_POP, TG_GS},
        /* 0F AA */ NOACT,
        /* 0F AB */ {0x6B, M_BTS, TG_Ev_Gv},
        /* 0F AC */ {0x6B, M_SHRD, TG_Ev_Gv_Ib},
        /* 0F AD */ {0x6B, M_SHRD, TG_Ev_Gv_CL},
        /* 0F AE */ NOACT,
        /* 0F AF */ {0x6B, M_IMUL, TG_Gv_Ev},
    },
    {
        /* 0F B0 */ NOACT,
        /* 0F B1 */ NOACT,
        /* 0F B2 */ {0x6B, M_LSS, TG_Gv_Mp},
        /* 0F B3 */ {0x6B, M_BTR, TG_Ev_Gv},
        /* 0F B4 */ {0x6B, M_LFS, TG_Gv_Mp},
        /* 0F B5 */ {0x6B, M_LGS, TG_Gv_Mp},
        /* 0F B6 */ {0x7B, M_MOVZX, TG_Gv_Eb},
        /* 0F B7 */ {0x7B, M_MOVZX, TG_Gv_Ew},
        /* 0F B8 */ NOACT,
        /* 0F B9 */ NOACT,
        /* 0F BA */ NOACT,  // group 8
        /* 0F BB */ {0x6B, M_BTC, TG_Ev_Gv},
        /* 0F BC */ {0x6B, M_BSF, TG_Gv_Ev},
        /* 0F BD */ {0x6B, M_BSR, TG_Gv_Ev},
        /* 0F BE */ {0x7B, M_MOVSX, TG_Gv_Eb},
        /* 0F BF */ {0x7B, M_MOVSX, TG_Gv_Ew},
    },
};

// ---------------------------------------------------------------------------
// Instruction groups, selected by the reg field of the ModR/M byte. A
// group entry's tags are laid over the first-level tags; TG_NONE keeps them.
const GATING GATELVL3[9][8] = {
    //                                reg 0  reg 1  reg 2  reg 3  reg 4  reg 5  reg 6  reg 7
    /* G_RM1 (80..83)          */ {G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT},
    /* G_RM2 (C0, C1, D0..D3)  */ {G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_OOO, G_HIT},
    /* G_RM3 (F6)              */ {G_HIT, G_OOO, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT},
    /* G_RM4 (FE)              */ {G_HIT, G_HIT, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO, G_OOO},
    /* G_RM5 (FF)              */ {G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_OOO},
    /* G_RM6 (0F 00)           */ {G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_OOO, G_OOO},
    /* G_RM7 (0F 01)           */ {G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_OOO, G_HIT, G_OOO},
    /* G_RM8 (0F BA)           */ {G_OOO, G_OOO, G_OOO, G_OOO, G_HIT, G_HIT, G_HIT, G_HIT},
    /* G_RM9 (F7)              */ {G_HIT, G_OOO, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT, G_HIT},
};

const CPUVEC ACTLVL3[9][8] = {
    {
        /* G_RM1 /0 */ {0x00, M_ADD, TG_NONE},
        /* G_RM1 /1 */ {0x00, M_OR, TG_NONE},
        /* G_RM1 /2 */ {0x00, M_ADC, TG_NONE},
        /* G_RM1 /3 */ {0x00, M_SBB, TG_NONE},
        /* G_RM1 /4 */ {0x00, M_AND, TG_NONE},
        /* G_RM1 /5 */ {0x00, M_SUB, TG_NONE},
        /* G_RM1 /6 */ {0x00, M_XOR, TG_NONE},
        /* G_RM1 /7 */ {0x00, M_CMP, TG_NONE},
    },
    {
        /* G_RM2 /0 */ {0x00, M_ROL, TG_NONE},
        /* G_RM2 /1 */ {0x00, M_ROR, TG_NONE},
        /* G_RM2 /2 */ {0x00, M_RCL, TG_NONE},
        /* G_RM2 /3 */ {0x00, M_RCR, TG_NONE},
        /* G_RM2 /4 */ {0x00, M_SHL, TG_NONE},
        /* G_RM2 /5 */ {0x00, M_SHR, TG_NONE},
        /* G_RM2 /6 */ NOACT,
        /* G_RM2 /7 */ {0x00, M_SAR, TG_NONE},
    },
    {
        /* G_RM3 /0 */ {0x00, M_TEST, TG_X_Ib},
        /* G_RM3 /1 */ NOACT,
        /* G_RM3 /2 */ {0x00, M_NOT, TG_NONE},
        /* G_RM3 /3 */ {0x00, M_NEG, TG_NONE},
        /* G_RM3 /4 */ {0x00, M_MUL, TG_AL_Eb},
        /* G_RM3 /5 */ {0x00, M_IMUL, TG_NONE},
        /* G_RM3 /6 */ {0x00, M_DIV, TG_NONE},
        /* G_RM3 /7 */ {0x00, M_IDIV, TG_NONE},
    },
    {
        /* G_RM4 /0 */ {0x00, M_INC, TG_Eb},
        /* G_RM4 /1 */ {0x00, M_DEC, TG_Eb},
        /* G_RM4 /2 */ NOACT,
        /* G_RM4 /3 */ NOACT,
        /* G_RM4 /4 */ NOACT,
        /* G_RM4 /5 */ NOACT,
        /* G_RM4 /6 */ NOACT,
        /* G_RM4 /7 */ NOACT,
    },
    {
        /* G_RM5 /0 */ {0x60, M_INC, TG_Ev},
        /* G_RM5 /1 */ {0x60, M_DEC, TG_Ev},
        /* G_RM5 /2 */ {0x60, M_CALL, TG_Ev},
        /* G_RM5 /3 */ {0x20, M_CALL, TG_Ep},
        /* G_RM5 /4 */ {0x40, M_JMP, TG_Ev},
        /* G_RM5 /5 */ {0x40, M_JMP, TG_Ep},
        /* G_RM5 /6 */ {0x60, M_PUSH, TG_Ev},
        /* G_RM5 /7 */ NOACT,
    },
    {
        /* G_RM6 /0 */ {0x22, M_SLDT, TG_Ew},
        /* G_RM6 /1 */ {0x22, M_STR, TG_Ew},
        /* G_RM6 /2 */ {0x22, M_LLDT, TG_Ew},
        /* G_RM6 /3 */ {0x22, M_LTR, TG_Ew},
        /* G_RM6 /4 */ {0x22, M_VERR, TG_Ew},
        /* G_RM6 /5 */ {0x22, M_VERW, TG_Ew},
        /* G_RM6 /6 */ NOACT,
        /* G_RM6 /7 */ NOACT,
    },
    {
        /* G_RM7 /0 */ {0x02, M_SGDT, TG_Ms},
        /* G_RM7 /1 */ {0x02, M_SIDT, TG_Ms},
        /* G_RM7 /2 */ {0x42, M_LGDT, TG_Ms},
        /* G_RM7 /3 */ {0x42, M_LIDT, TG_Ms},
        /* G_RM7 /4 */ {0x22, M_SMSW, TG_Ew},
        /* G_RM7 /5 */ NOACT,
        /* G_RM7 /6 */ {0x22, M_LMSW, TG_Ew},
        /* G_RM7 /7 */ NOACT,
    },
    {
        /* G_RM8 /0 */ NOACT,
        /* G_RM8 /1 */ NOACT,
        /* G_RM8 /2 */ NOACT,
        /* G_RM8 /3 */ NOACT,
        /* G_RM8 /4 */ {0x63, M_BT, TG_Ev_Ib},
        /* G_RM8 /5 */ {0x63, M_BTS, TG_Ev_Ib},
        /* G_RM8 /6 */ {0x63, M_BTR, TG_Ev_Ib},
        /* G_RM8 /7 */ {0x63, M_BTC, TG_Ev_Ib},
    },
    {
        /* G_RM9 /0 */ {0x60, M_TEST, TG_X_Iv},
        /* G_RM9 /1 */ NOACT,
        /* G_RM9 /2 */ {0x60, M_NOT, TG_NONE},
        /* G_RM9 /3 */ {0x60, M_NEG, TG_NONE},
        /* G_RM9 /4 */ {0x60, M_MUL, TG_eAX_Ev},
        /* G_RM9 /5 */ {0x60, M_IMUL, TG_NONE},
        /* G_RM9 /6 */ {0x60, M_DIV, TG_NONE},
        /* G_RM9 /7 */ {0x60, M_IDIV, TG_NONE},
    },
};

// ---------------------------------------------------------------------------
// Operand tag triples (operands 1, 2, 3).
const TAGGRP OPTYPE386[97] = {
    /*  0 none       */ {{BLANK, BLANK, BLANK}},
    /*  1 .,Ib       */ {{BLANK, Ib, BLANK}},
    /*  2 .,Iv       */ {{BLANK, Iv, BLANK}},
    /*  3 Ap         */ {{Ap, BLANK, BLANK}},
    /*  4 Cd,Rd      */ {{Cd, Rd, BLANK}},
    /*  5 Dd,Rd      */ {{Dd, Rd, BLANK}},
    /*  6 Eb         */ {{Eb, BLANK, BLANK}},
    /*  7 Eb,Gb      */ {{Eb, Gb, BLANK}},
    /*  8 Eb,Ib      */ {{Eb, Ib, BLANK}},
    /*  9 Eb,1       */ {{Eb, r1, BLANK}},
    /* 10 Eb,CL      */ {{Eb, rCL, BLANK}},
    /* 11 Ep         */ {{Ep, BLANK, BLANK}},
    /* 12 Ev         */ {{Ev, BLANK, BLANK}},
    /* 13 Ev,Gv      */ {{Ev, Gv, BLANK}},
    /* 14 Ev,Gv,Ib   */ {{Ev, Gv, Ib}},
    /* 15 Ev,Gv,CL   */ {{Ev, Gv, rCL}},
    /* 16 Ev,Ib      */ {{Ev, Ib, BLANK}},
    /* 17 Ev,Iv      */ {{Ev, Iv, BLANK}},
    /* 18 Ev,1       */ {{Ev, r1, BLANK}},
    /* 19 Ev,CL      */ {{Ev, rCL, BLANK}},
    /* 20 Ew         */ {{Ew, BLANK, BLANK}},
    /* 21 Ew,Gw      */ {{Ew, Gw, BLANK}},
    /* 22 Ew,Sw      */ {{Ew, Sw, BLANK}},
    /* 23 Gb,Eb      */ {{Gb, Eb, BLANK}},
    /* 24 Gv,Eb      */ {{Gv, Eb, BLANK}},
    /* 25 Gv,Ev      */ {{Gv, Ev, BLANK}},
    /* 26 Gv,Ev,Ib   */ {{Gv, Ev, Ib}},
    /* 27 Gv,Ev,Iv   */ {{Gv, Ev, Iv}},
    /* 28 Gv,Ew      */ {{Gv, Ew, BLANK}},
    /* 29 Gv,Iv      */ {{Gv, Iv, BLANK}},
    /* 30 Gv,M       */ {{Gv, Mx, BLANK}},
    /* 31 Gv,Ma      */ {{Gv, Ma, BLANK}},
    /* 32 Gv,Mp      */ {{Gv, Mp, BLANK}},
    /* 33 Ib         */ {{Ib, BLANK, BLANK}},
    /* 34 Ib,eAX     */ {{Ib, eAX, BLANK}},
    /* 35 Ib,AL      */ {{Ib, rAL, BLANK}},
    /* 36 Iv         */ {{Iv, BLANK, BLANK}},
    /* 37 Iw         */ {{Iw, BLANK, BLANK}},
    /* 38 Iw,Ib      */ {{Iw, Ib, BLANK}},
    /* 39 Jb         */ {{Jb, BLANK, BLANK}},
    /* 40 Jv         */ {{Jv, BLANK, BLANK}},
    /* 41 Ms         */ {{Ms, BLANK, BLANK}},
    /* 42 Ob,AL      */ {{Ob, rAL, BLANK}},
    /* 43 Ov,eAX     */ {{Ov, eAX, BLANK}},
    /* 44 Rd,Cd      */ {{Rd, Cd, BLANK}},
    /* 45 Rd,Dd      */ {{Rd, Dd, BLANK}},
    /* 46 Rd,Td      */ {{Rd, Td, BLANK}},
    /* 47 Sw,Ew      */ {{Sw, Ew, BLANK}},
    /* 48 Td,Rd      */ {{Td, Rd, BLANK}},
    /* 49 eAX        */ {{eAX, BLANK, BLANK}},
    /* 50 eAX,Ev     */ {{eAX, Ev, BLANK}},
    /* 51 eAX,Ib     */ {{eAX, Ib, BLANK}},
    /* 52 eAX,Iv     */ {{eAX, Iv, BLANK}},
    /* 53 eAX,Ov     */ {{eAX, Ov, BLANK}},
    /* 54 eAX,eBP    */ {{eAX, eBP, BLANK}},
    /* 55 eAX,eBX    */ {{eAX, eBX, BLANK}},
    /* 56 eAX,eCX    */ {{eAX, eCX, BLANK}},
    /* 57 eAX,eDI    */ {{eAX, eDI, BLANK}},
    /* 58 eAX,eDX    */ {{eAX, eDX, BLANK}},
    /* 59 eAX,eSI    */ {{eAX, eSI, BLANK}},
    /* 60 eAX,eSP    */ {{eAX, eSP, BLANK}},
    /* 61 eAX,DX     */ {{eAX, rDX, BLANK}},
    /* 62 eBP        */ {{eBP, BLANK, BLANK}},
    /* 63 eBP,Iv     */ {{eBP, Iv, BLANK}},
    /* 64 eBX        */ {{eBX, BLANK, BLANK}},
    /* 65 eBX,Iv     */ {{eBX, Iv, BLANK}},
    /* 66 eCX        */ {{eCX, BLANK, BLANK}},
    /* 67 eCX,Iv     */ {{eCX, Iv, BLANK}},
    /* 68 eDI        */ {{eDI, BLANK, BLANK}},
    /* 69 eDI,Iv     */ {{eDI, Iv, BLANK}},
    /* 70 eDX        */ {{eDX, BLANK, BLANK}},
    /* 71 eDX,Iv     */ {{eDX, Iv, BLANK}},
    /* 72 eSI        */ {{eSI, BLANK, BLANK}},
    /* 73 eSI,Iv     */ {{eSI, Iv, BLANK}},
    /* 74 eSP        */ {{eSP, BLANK, BLANK}},
    /* 75 eSP,Iv     */ {{eSP, Iv, BLANK}},
    /* 76 3          */ {{r3, BLANK, BLANK}},
    /* 77 AH,Ib      */ {{rAH, Ib, BLANK}},
    /* 78 AL,Eb      */ {{rAL, Eb, BLANK}},
    /* 79 AL,Ib      */ {{rAL, Ib, BLANK}},
    /* 80 AL,Ob      */ {{rAL, Ob, BLANK}},
    /* 81 AL,DX      */ {{rAL, rDX, BLANK}},
    /* 82 BH,Ib      */ {{rBH, Ib, BLANK}},
    /* 83 BL,Ib      */ {{rBL, Ib, BLANK}},
    /* 84 CH,Ib      */ {{rCH, Ib, BLANK}},
    /* 85 CL,Ib      */ {{rCL, Ib, BLANK}},
    /* 86 CS         */ {{rCS, BLANK, BLANK}},
    /* 87 DH,Ib      */ {{rDH, Ib, BLANK}},
    /* 88 DL,Ib      */ {{rDL, Ib, BLANK}},
    /* 89 DS         */ {{rDS, BLANK, BLANK}},
    /* 90 DX,eAX     */ {{rDX, eAX, BLANK}},
    /* 91 DX,AL      */ {{rDX, rAL, BLANK}},
    /* 92 ES         */ {{rES, BLANK, BLANK}},
    /* 93 FS         */ {{rFS, BLANK, BLANK}},
    /* 94 GS         */ {{rGS, BLANK, BLANK}},
    /* 95 SS         */ {{rSS, BLANK, BLANK}},
    /* 96 Ea         */ {{Ea, BLANK, BLANK}},  // floating-point memory operand template
};

// ---------------------------------------------------------------------------
// Mnemonics.
#define UNASM_MNEM_TEXT(NAME) ST(#NAME),
const SHORTTEXT MNEM386[171] = {ST(""), UNASM_MNEM386_LIST(UNASM_MNEM_TEXT)};
const SHORTTEXT MNEM387[77] = {ST(""), UNASM_MNEM387_LIST(UNASM_MNEM_TEXT)};
#undef UNASM_MNEM_TEXT

// ---------------------------------------------------------------------------
// Register list: every register name, the literals "1" and "3" and the size
// codes of the operand tags.
const SHORTTEXT REGLIST[42] = {
    /*  0.. 7 */ ST("AL"), ST("CL"), ST("DL"), ST("BL"), ST("AH"), ST("CH"), ST("DH"), ST("BH"),
    /*  8..15 */ ST("AX"), ST("CX"), ST("DX"), ST("BX"), ST("SP"), ST("BP"), ST("SI"), ST("DI"),
    /* 16..23 */ ST("EAX"), ST("ECX"), ST("EDX"), ST("EBX"), ST("ESP"), ST("EBP"), ST("ESI"), ST("EDI"),
    /* 24..29 */ ST("ES"), ST("CS"), ST("SS"), ST("DS"), ST("FS"), ST("GS"),
    /* 30     */ ST(""),
    /* 31, 32 */ ST("1"), ST("3"),
    /* 33..41 */ ST("a"), ST("b"), ST("d"), ST("p"), ST("s"), ST("v"), ST("w"), ST("q"), ST("t"),
};

// REGLIST index of register number 0..7 by address size and register width.
const uint8_t REGDECODE[2][2][8] = {
    /* ADR16 */ {/* W0 */ {0, 1, 2, 3, 4, 5, 6, 7}, /* W1 */ {8, 9, 10, 11, 12, 13, 14, 15}},
    /* ADR32 */ {/* W0 */ {0, 1, 2, 3, 4, 5, 6, 7}, /* W1 */ {16, 17, 18, 19, 20, 21, 22, 23}},
};

// ---------------------------------------------------------------------------
// ModR/M addressing forms {displacement bytes, SIB follows, default segment,
// base, index}.
const TMRM MRMTAB[2][3][8] = {
    {
        // 16-bit addressing
        {
            /* mod 0, r/m 0 */ {0, 0, R_DS, R_BX, R_SI},
            /* mod 0, r/m 1 */ {0, 0, R_DS, R_BX, R_DI},
            /* mod 0, r/m 2 */ {0, 0, R_SS, R_BP, R_SI},
            /* mod 0, r/m 3 */ {0, 0, R_SS, R_BP, R_DI},
            /* mod 0, r/m 4 */ {0, 0, R_DS, R_SI, R_NONE},
            /* mod 0, r/m 5 */ {0, 0, R_DS, R_DI, R_NONE},
            /* mod 0, r/m 6 */ {2, 0, R_DS, R_NONE, R_NONE},
            /* mod 0, r/m 7 */ {0, 0, R_DS, R_BX, R_NONE},
        },
        {
            /* mod 1, r/m 0 */ {1, 0, R_DS, R_BX, R_SI},
            /* mod 1, r/m 1 */ {1, 0, R_DS, R_BX, R_DI},
            /* mod 1, r/m 2 */ {1, 0, R_SS, R_BP, R_SI},
            /* mod 1, r/m 3 */ {1, 0, R_SS, R_BP, R_DI},
            /* mod 1, r/m 4 */ {1, 0, R_DS, R_SI, R_NONE},
            /* mod 1, r/m 5 */ {1, 0, R_DS, R_DI, R_NONE},
            /* mod 1, r/m 6 */ {1, 0, R_SS, R_BP, R_NONE},
            /* mod 1, r/m 7 */ {1, 0, R_DS, R_BX, R_NONE},
        },
        {
            /* mod 2, r/m 0 */ {2, 0, R_DS, R_BX, R_SI},
            /* mod 2, r/m 1 */ {2, 0, R_DS, R_BX, R_DI},
            /* mod 2, r/m 2 */ {2, 0, R_SS, R_BP, R_SI},
            /* mod 2, r/m 3 */ {2, 0, R_SS, R_BP, R_DI},
            /* mod 2, r/m 4 */ {2, 0, R_DS, R_SI, R_NONE},
            /* mod 2, r/m 5 */ {2, 0, R_DS, R_DI, R_NONE},
            /* mod 2, r/m 6 */ {2, 0, R_SS, R_BP, R_NONE},
            /* mod 2, r/m 7 */ {2, 0, R_DS, R_BX, R_NONE},
        },
    },
    {
        // 32-bit addressing
        {
            /* mod 0, r/m 0 */ {0, 0, R_DS, R_EAX, R_NONE},
            /* mod 0, r/m 1 */ {0, 0, R_DS, R_ECX, R_NONE},
            /* mod 0, r/m 2 */ {0, 0, R_DS, R_EDX, R_NONE},
            /* mod 0, r/m 3 */ {0, 0, R_DS, R_EBX, R_NONE},
            /* mod 0, r/m 4 */ {0, 1, R_NONE, R_NONE, R_NONE},  // SIB byte follows
            /* mod 0, r/m 5 */ {4, 0, R_DS, R_NONE, R_NONE},
            /* mod 0, r/m 6 */ {0, 0, R_DS, R_ESI, R_NONE},
            /* mod 0, r/m 7 */ {0, 0, R_DS, R_EDI, R_NONE},
        },
        {
            /* mod 1, r/m 0 */ {1, 0, R_DS, R_EAX, R_NONE},
            /* mod 1, r/m 1 */ {1, 0, R_DS, R_ECX, R_NONE},
            /* mod 1, r/m 2 */ {1, 0, R_DS, R_EDX, R_NONE},
            /* mod 1, r/m 3 */ {1, 0, R_DS, R_EBX, R_NONE},
            /* mod 1, r/m 4 */ {0, 1, R_NONE, R_NONE, R_NONE},  // SIB byte follows
            /* mod 1, r/m 5 */ {1, 0, R_SS, R_EBP, R_NONE},
            /* mod 1, r/m 6 */ {1, 0, R_DS, R_ESI, R_NONE},
            /* mod 1, r/m 7 */ {1, 0, R_DS, R_EDI, R_NONE},
        },
        {
            /* mod 2, r/m 0 */ {4, 0, R_DS, R_EAX, R_NONE},
            /* mod 2, r/m 1 */ {4, 0, R_DS, R_ECX, R_NONE},
            /* mod 2, r/m 2 */ {4, 0, R_DS, R_EDX, R_NONE},
            /* mod 2, r/m 3 */ {4, 0, R_DS, R_EBX, R_NONE},
            /* mod 2, r/m 4 */ {0, 1, R_NONE, R_NONE, R_NONE},  // SIB byte follows
            /* mod 2, r/m 5 */ {4, 0, R_SS, R_EBP, R_NONE},
            /* mod 2, r/m 6 */ {4, 0, R_DS, R_ESI, R_NONE},
            /* mod 2, r/m 7 */ {4, 0, R_DS, R_EDI, R_NONE},
        },
    },
};

// SIB base part {displacement bytes, default segment, base} by mod and base field.
const SIBREC SIBTAB[3][8] = {
    {
        /* mod 0, base 0 */ {0, R_DS, R_EAX},
        /* mod 0, base 1 */ {0, R_DS, R_ECX},
        /* mod 0, base 2 */ {0, R_DS, R_EDX},
        /* mod 0, base 3 */ {0, R_DS, R_EBX},
        /* mod 0, base 4 */ {0, R_SS, R_ESP},
        /* mod 0, base 5 */ {4, R_DS, R_NONE},
        /* mod 0, base 6 */ {0, R_DS, R_ESI},
        /* mod 0, base 7 */ {0, R_DS, R_EDI},
    },
    {
        /* mod 1, base 0 */ {1, R_DS, R_EAX},
        /* mod 1, base 1 */ {1, R_DS, R_ECX},
        /* mod 1, base 2 */ {1, R_DS, R_EDX},
        /* mod 1, base 3 */ {1, R_DS, R_EBX},
        /* mod 1, base 4 */ {1, R_SS, R_ESP},
        /* mod 1, base 5 */ {1, R_SS, R_EBP},
        /* mod 1, base 6 */ {1, R_DS, R_ESI},
        /* mod 1, base 7 */ {1, R_DS, R_EDI},
    },
    {
        /* mod 2, base 0 */ {4, R_DS, R_EAX},
        /* mod 2, base 1 */ {4, R_DS, R_ECX},
        /* mod 2, base 2 */ {4, R_DS, R_EDX},
        /* mod 2, base 3 */ {4, R_DS, R_EBX},
        /* mod 2, base 4 */ {4, R_SS, R_ESP},
        /* mod 2, base 5 */ {4, R_SS, R_EBP},
        /* mod 2, base 6 */ {4, R_DS, R_ESI},
        /* mod 2, base 7 */ {4, R_DS, R_EDI},
    },
};

// SIB index part {index register, scale factor} by scale and index field.
const SXREC SXTAB[4][8] = {
    //             index 0     index 1     index 2     index 3     index 4      index 5     index 6     index 7
    /* scale 0 */ {{R_EAX, 1}, {R_ECX, 1}, {R_EDX, 1}, {R_EBX, 1}, {R_NONE, 0}, {R_EBP, 1}, {R_ESI, 1}, {R_EDI, 1}},
    /* scale 1 */ {{R_EAX, 2}, {R_ECX, 2}, {R_EDX, 2}, {R_EBX, 2}, {R_NONE, 0}, {R_EBP, 2}, {R_ESI, 2}, {R_EDI, 2}},
    /* scale 2 */ {{R_EAX, 4}, {R_ECX, 4}, {R_EDX, 4}, {R_EBX, 4}, {R_NONE, 0}, {R_EBP, 4}, {R_ESI, 4}, {R_EDI, 4}},
    /* scale 3 */ {{R_EAX, 8}, {R_ECX, 8}, {R_EDX, 8}, {R_EBX, 8}, {R_NONE, 0}, {R_EBP, 8}, {R_ESI, 8}, {R_EDI, 8}},
};

// ---------------------------------------------------------------------------
// Floating point: memory forms {flags and operand form, MNEM387 index}.
const MPUVEC MPUEA[8][8] = {
    //        reg 0              reg 1              reg 2              reg 3               reg 4               reg 5               reg 6               reg 7
    /* D8 */ {{0x18, N_FADD},   {0x18, N_FMUL},   {0x18, N_FCOM},   {0x18, N_FCOMP},   {0x18, N_FSUB},    {0x18, N_FSUBR},   {0x18, N_FDIV},    {0x18, N_FDIVR}},
    /* D9 */ {{0x18, N_FLD},    {0x00, N_NONE},   {0x18, N_FST},    {0x18, N_FSTP},    {0x13, N_FLDENV},  {0x14, N_FLDCW},   {0x13, N_FSTENV},  {0x14, N_FSTCW}},
    /* DA */ {{0x15, N_FIADD},  {0x15, N_FIMUL},  {0x15, N_FICOM},  {0x15, N_FICOMP},  {0x15, N_FISUB},   {0x15, N_FISUBR},  {0x15, N_FIDIV},   {0x15, N_FIDIVR}},
    /* DB */ {{0x15, N_FILD},   {0x00, N_NONE},   {0x15, N_FIST},   {0x15, N_FISTP},   {0x00, N_NONE},    {0x1A, N_FLD},     {0x00, N_NONE},    {0x1A, N_FSTP}},
    /* DC */ {{0x19, N_FADD},   {0x19, N_FMUL},   {0x19, N_FCOM},   {0x19, N_FCOMP},   {0x19, N_FSUB},    {0x19, N_FSUBR},   {0x19, N_FDIV},    {0x19, N_FDIVR}},
    /* DD */ {{0x19, N_FLD},    {0x00, N_NONE},   {0x19, N_FST},    {0x19, N_FSTP},    {0x13, N_FRSTOR},  {0x00, N_NONE},    {0x13, N_FSAVE},   {0x14, N_FSTSW}},
    /* DE */ {{0x16, N_FIADD},  {0x16, N_FIMUL},  {0x16, N_FICOM},  {0x16, N_FICOMP},  {0x16, N_FISUB},   {0x16, N_FISUBR},  {0x16, N_FIDIV},   {0x16, N_FIDIVR}},
    /* DF */ {{0x16, N_FILD},   {0x00, N_NONE},   {0x16, N_FIST},   {0x16, N_FISTP},   {0x12, N_FBLD},    {0x17, N_FILD},    {0x12, N_FBSTP},   {0x17, N_FISTP}},
};

// Floating point: register forms {flags and operand form, MPUOV row}.
const MPUVEC MPUM11[8][8] = {
    //        reg 0         reg 1         reg 2         reg 3         reg 4         reg 5         reg 6         reg 7
    /* D8 */ {{0x1D, 1},   {0x1D, 2},   {0x1D, 3},   {0x1D, 4},   {0x1D, 5},   {0x1D, 6},   {0x1D, 7},   {0x1D, 8}},
    /* D9 */ {{0x1B, 9},   {0x1B, 10},  {0x20, 11},  {0x00, 0},   {0x20, 12},  {0x20, 13},  {0x20, 14},  {0x20, 15}},
    /* DA */ {{0x00, 0},   {0x00, 0},   {0x00, 0},   {0x00, 0},   {0x00, 0},   {0x20, 16},  {0x00, 0},   {0x00, 0}},
    /* DB */ {{0x00, 0},   {0x00, 0},   {0x00, 0},   {0x00, 0},   {0x20, 17},  {0x00, 0},   {0x00, 0},   {0x00, 0}},
    /* DC */ {{0x1C, 18},  {0x1C, 19},  {0x1C, 20},  {0x1C, 21},  {0x1C, 22},  {0x1C, 23},  {0x1C, 24},  {0x1C, 25}},
    /* DD */ {{0x1B, 26},  {0x00, 0},   {0x1B, 27},  {0x1B, 28},  {0x1B, 29},  {0x1B, 30},  {0x00, 0},   {0x00, 0}},
    /* DE */ {{0x1C, 31},  {0x1C, 32},  {0x00, 0},   {0x20, 33},  {0x1C, 34},  {0x1C, 35},  {0x1C, 36},  {0x1C, 37}},
    /* DF */ {{0x00, 0},   {0x00, 0},   {0x00, 0},   {0x00, 0},   {0x21, 38},  {0x00, 0},   {0x00, 0},   {0x00, 0}},
};

#define SAME8(N) {N, N, N, N, N, N, N, N}

// Floating point: mnemonic of a register form by r/m; 0 = no instruction.
const uint8_t MPUOV[39][8] = {
    /*  0 (unused)          */ SAME8(N_NONE),
    /*  1 D8 C0..C7         */ SAME8(N_FADD),
    /*  2 D8 C8..CF         */ SAME8(N_FMUL),
    /*  3 D8 D0..D7         */ SAME8(N_FCOM),
    /*  4 D8 D8..DF         */ SAME8(N_FCOMP),
    /*  5 D8 E0..E7         */ SAME8(N_FSUB),
    /*  6 D8 E8..EF         */ SAME8(N_FSUBR),
    /*  7 D8 F0..F7         */ SAME8(N_FDIV),
    /*  8 D8 F8..FF         */ SAME8(N_FDIVR),
    /*  9 D9 C0..C7         */ SAME8(N_FLD),
    /* 10 D9 C8..CF         */ SAME8(N_FXCH),
    /* 11 D9 D0..D7         */ {N_FNOP, 0, 0, 0, 0, 0, 0, 0},
    /* 12 D9 E0..E7         */ {N_FCHS, N_FABS, 0, 0, N_FTST, N_FXAM, 0, 0},
    /* 13 D9 E8..EF         */ {N_FLD1, N_FLDL2T, N_FLDL2E, N_FLDPI, N_FLDLG2, N_FLDLN2, N_FLDZ, 0},
    /* 14 D9 F0..F7         */ {N_F2XM1, N_FYL2X, N_FPTAN, N_FPATAN, N_FXTRACT, N_FPREM1, N_FDECSTP, N_FINCSTP},
    /* 15 D9 F8..FF         */ {N_FPREM, N_FYL2XP1, N_FSQRT, N_FSINCOS, N_FRNDINT, N_FSCALE, N_FSIN, N_FCOS},
    /* 16 DA E8..EF         */ {0, N_FUCOMPP, 0, 0, 0, 0, 0, 0},
    /* 17 DB E0..E7         */ {N_FENI, N_FDISI, N_FCLEX, N_FINIT, N_FSETPM, 0, 0, 0},
    /* 18 DC C0..C7         */ SAME8(N_FADD),
    /* 19 DC C8..CF         */ SAME8(N_FMUL),
    /* 20 DC D0..D7         */ SAME8(N_FCOM),
    /* 21 DC D8..DF         */ SAME8(N_FCOMP),
    // With ST(i) as the destination the register forms of DC and DE name
    // the reverse operations of D8's at the same reg values.
    /* 22 DC E0..E7         */ SAME8(N_FSUBR),
    /* 23 DC E8..EF         */ SAME8(N_FSUB),
    /* 24 DC F0..F7         */ SAME8(N_FDIVR),
    /* 25 DC F8..FF         */ SAME8(N_FDIV),
    /* 26 DD C0..C7         */ SAME8(N_FFREE),
    /* 27 DD D0..D7         */ SAME8(N_FST),
    /* 28 DD D8..DF         */ SAME8(N_FSTP),
    /* 29 DD E0..E7         */ SAME8(N_FUCOM),
    /* 30 DD E8..EF         */ SAME8(N_FUCOMP),
    /* 31 DE C0..C7         */ SAME8(N_FADDP),
    /* 32 DE C8..CF         */ SAME8(N_FMULP),
    /* 33 DE D8..DF         */ {0, N_FCOMPP, 0, 0, 0, 0, 0, 0},
    /* 34 DE E0..E7         */ SAME8(N_FSUBRP),
    /* 35 DE E8..EF         */ SAME8(N_FSUBP),
    /* 36 DE F0..F7         */ SAME8(N_FDIVRP),
    /* 37 DE F8..FF         */ SAME8(N_FDIVP),
    /* 38 DF E0..E7 (AX)    */ {N_FSTSW, 0, 0, 0, 0, 0, 0, 0},
};

#undef SAME8

// Size code of the memory operand of forms 2..10.
const uint8_t T[11] = {
    /* 0, 1 (unused)                 */ 0, 0,
    /*  2 packed decimal             */ SZ_t,
    /*  3 environment or state image */ SZ_s,
    /*  4 control or status word     */ SZ_w,
    /*  5 32-bit integer             */ SZ_d,
    /*  6 16-bit integer             */ SZ_w,
    /*  7 64-bit integer             */ SZ_q,
    /*  8 short real                 */ SZ_d,
    /*  9 long real                  */ SZ_q,
    /* 10 temporary real             */ SZ_t,
};

}  // namespace Unassembler
