// The Unassembler module: a table-driven decoder of 8086 to 80386 integer
// instructions, 8087 to 80387 floating-point instructions and the software
// interrupt calls of a floating-point emulator, and the formatter of its
// listing texts.
//
// The work is split in two, as in other disassemblers:
//   DECODE           reads one instruction and returns it as a DECODED
//                    record: its place and length, the fields of its bytes,
//                    its mnemonic, its operands as registers, memory
//                    references, numbers and targets, its kind of control
//                    transfer and the target of a near branch.
//   FORMATINSTRUCTION turns a DECODED record and its bytes into the five
//                    texts of a listing line: the bytes in hexadecimal
//                    grouped by field, the mnemonic and up to three
//                    operands.
//   UNASSEMBLE       does both for the callers that want the texts.
//
// The module is procedural: plain records and free functions, and no state
// of its own. What carries from one instruction to the next (a pending
// emulator call) and the code segment's default size are an UNASMSTATE
// record that the caller owns and passes to every call; a sequence of calls
// over consecutive code shares one, and threads decode at the same time
// each with its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "unassembler/decode_tables.h"

namespace Unassembler {

// Processor whose instruction set may be decoded.
enum CPUGATE : uint8_t { C086 = 0, C186 = 1, C286 = 2, C386 = 3 };

// What carries from one call to the next, owned by the caller.
//   SEGDBIT  default-size attribute of the code segment: false = 16-bit
//            operands and addresses, true = 32-bit. An operand-size or
//            address-size prefix selects the other size. The decoder only
//            reads it.
//   EMUFLAG  number of the floating-point emulator interrupt decoded on the
//            previous line, which makes the next call decode the following
//            bytes as the emulated instruction; 0 = none. Set and cleared
//            by the decoder.
// A value-initialised record is the state at the start of a run.
struct UNASMSTATE {
  bool SEGDBIT = false;
  uint8_t EMUFLAG = 0;
};

// ---------------------------------------------------------------------------
// The decoded instruction

// The kind of control transfer of an instruction.
//   FLOW_CALL      CALL: near relative (E8), near indirect (FF /2) and far,
//                  direct (9A) or indirect (FF /3).
//   FLOW_JUMP      JMP: near relative (E9, EB), near indirect (FF /4) and
//                  far, direct (EA) or indirect (FF /5).
//   FLOW_CONDJUMP  a branch that may fall through to the next instruction:
//                  Jcc (70..7F, 0F 80..8F), LOOP, LOOPE, LOOPNE and JCXZ /
//                  JECXZ (E0..E3).
//   FLOW_RETURN    RET and RET n, RETF and RETF n, IRET.
//   FLOW_OTHER     everything else: INT, INT 3 and INTO too (the handler
//                  returns to the next instruction, and INT 34h..3Eh stands
//                  for the floating-point instruction that follows), the
//                  floating-point instructions, emulated or not, a line of
//                  prefixes alone, a segment prefix shown alone, and DB.
enum FLOWKIND : uint8_t { FLOW_OTHER = 0, FLOW_CALL, FLOW_JUMP, FLOW_CONDJUMP, FLOW_RETURN };

// The table the mnemonic index refers to.
enum MNEMTABLE : uint8_t {
  MS_NONE = 0,  // no mnemonic: the bytes ran out after prefixes (or none could be read)
  MS_DB,        // "DB": a one-byte constant
  MS_386,       // MNEM386[MNEM] (an integer instruction, or a segment prefix shown alone)
  MS_387        // MNEM387[MNEM] (a floating-point instruction)
};

// The comment an emulator call or emulated operation has in place of a
// third operand.
enum COMMENTKIND : uint8_t {
  CM_NONE = 0,
  CM_EMULINKAGE,  // "; F-P Emulator Linkage": INT 34h..3Bh, 3Eh
  CM_EMUSEG,      // "; Emulated SEG Prefix": INT 3Ch
  CM_EMUFWAIT,    // "; Emulated FWAIT ": INT 3Dh
  CM_EMULATED,    // "; Emulated Operation": the instruction after INT 34h..3Ch
  CM_FASTPATH     // "; Fast Path Emulations ": the byte after INT 3Eh
};

// Size of a memory operand, as a size keyword names it.
enum MEMSIZE : uint8_t {
  MZ_NONE = 0,  // none is named: LEA's operand, BOUND's pair of bounds, a descriptor
                // table image (LGDT ...), a floating-point environment or state image
  MZ_BYTE, MZ_WORD, MZ_DWORD, MZ_FWORD, MZ_QWORD, MZ_TBYTE
};

// Operand kinds.
enum OPERANDKIND : uint8_t {
  OK_NONE = 0,  // no operand
  OK_CUT,       // an operand whose bytes ran out: it has no text
  OK_REG,       // REG, a register (REGLIST index: 8-, 16- or 32-bit general, segment)
  OK_SPECIAL,   // a control, debug or test register: REG is 'C', 'D' or 'T', NUM its number
  OK_ST,        // the top of the floating-point stack, ST
  OK_STI,       // floating-point stack register ST(NUM)
  OK_MEM,       // a memory reference: REG the segment override (R_NONE: none),
                // BASE, INDEX (R_NONE: none), NUM the scale factor 1, 2, 4 or 8 of
                // a SIB index (0: a 16-bit form, no scale), SIZE the operand's
                // size, WIDTH the bytes of the displacement VALUE (0: none),
                // sign-extended to 32 bits when OF_SIGNED (the ModR/M forms; a
                // direct offset, as of MOV AL,[1234h], is not). An operand that
                // must be memory (LEA's, LES's, ...) with a register in the r/m
                // field has that register as BASE, as the listing shows it.
  OK_IMM,       // an immediate VALUE of WIDTH = 1, 2 or 4 bytes (sign-extended to
                // 32 bits when OF_SIGNED)
  OK_CONST,     // a number the opcode implies: VALUE 1 (a shift by 1) or 3 (INT 3)
  OK_NEAR,      // a relative branch target VALUE (see DECODED.NEARTARGET) from a
                // displacement of WIDTH = 1, 2 or 4 bytes
  OK_FAR,       // a direct far pointer SEGMENT:VALUE, the offset of WIDTH = 2 or 4 bytes
  OK_DATA       // the byte VALUE of a DB line
};

// Flags of an operand.
inline constexpr uint8_t OF_SIGNED = 1;    // OK_IMM, OK_MEM: the number is shown with its sign
inline constexpr uint8_t OF_SHOWSIZE = 2;  // OK_MEM: the size keyword is shown ("WORD PTR ")

// An operand. The parts its kind does not name are those of the
// initialiser; in an operand of kind OK_NONE they are no part of it (the
// decoder leaves them as they were).
struct OPERAND {
  OPERANDKIND KIND = OK_NONE;
  uint8_t REG = R_NONE;
  uint8_t BASE = R_NONE;
  uint8_t INDEX = R_NONE;
  uint8_t NUM = 0;
  MEMSIZE SIZE = MZ_NONE;
  uint8_t WIDTH = 0;
  uint8_t FLAGS = 0;
  uint32_t VALUE = 0;
  uint16_t SEGMENT = 0;
};

// Two operands are equal when they are of the same kind and, unless that is
// OK_NONE, all of their parts are.
bool operator==(const OPERAND& A, const OPERAND& B);

// One field of the instruction's bytes: LEN bytes, shown as one group of
// digits, then MARK when it is not 0 (">", "|", ":" after a prefix, "r"
// and "s" after the offset and segment of a far pointer).
struct CODEFIELD {
  uint8_t LEN = 0;
  char MARK = 0;
  bool operator==(const CODEFIELD&) const = default;
};

// Room for the fields of the longest instruction (four prefixes, two
// opcode bytes, ModR/M, SIB, displacement, immediate).
inline constexpr std::size_t FIELDSMAX = 12;

// One decoded instruction.
//   OFFSET      offset of its first byte (in the caller's image, or window).
//   LENGTH      its bytes, 1 to 15 (0: nothing could be read).
//   NPREFIX     the prefixes accepted before the opcode: the first NPREFIX
//               fields (a segment prefix shown alone is no prefix of
//               anything: 0).
//   FIELDS      the fields of the bytes in order, NFIELDS of them, which
//               cover the LENGTH bytes; a DB line has one field and is
//               shown without the blank after it. The entries past NFIELDS
//               are no part of the record (the decoder leaves them as they
//               were).
//   MNEMSET, MNEM  the mnemonic: MNEM386[MNEM] or MNEM387[MNEM], or "DB".
//   REPEAT      the lock or repeat prefix shown before the mnemonic: M_LOCK,
//               M_REP or M_REPNE (0: none).
//   EMULATED    an emulated floating-point operation (the mnemonic shows
//               "EMU_" before it): the line after an emulator call.
//   OPND        operands 1 to 3.
//   COMMENT     the emulator comment shown in the place of operand 3.
//   FLOW        the kind of control transfer.
//   HASNEARTARGET, NEARTARGET  the target of a near relative CALL, JMP, Jcc,
//               LOOP.. or JCXZ whose displacement was read whole: the offset
//               of the next instruction plus the displacement, in the offset
//               space of OFFSET, kept to 16 bits unless the displacement has
//               4 bytes (a 32-bit operand size). Not given for indirect or
//               far branches, nor when the bytes ran out.
struct DECODED {
  uint16_t OFFSET = 0;
  uint8_t LENGTH = 0;
  uint8_t NPREFIX = 0;
  uint8_t NFIELDS = 0;
  MNEMTABLE MNEMSET = MS_NONE;
  uint8_t MNEM = 0;
  uint8_t REPEAT = 0;
  bool EMULATED = false;
  COMMENTKIND COMMENT = CM_NONE;
  FLOWKIND FLOW = FLOW_OTHER;
  bool HASNEARTARGET = false;
  uint32_t NEARTARGET = 0;
  CODEFIELD FIELDS[FIELDSMAX] = {};
  OPERAND OPND[3] = {};
};

// Two records are equal when all of their parts are (the fields up to
// NFIELDS).
bool operator==(const DECODED& A, const DECODED& B);

// Decodes one instruction at U[OBJ]. U is the whole loaded image (or a
// window of it) of USIZE bytes (at most 65535 for a unit; a full 65536-byte
// address space is accepted, anything beyond it is ignored). Reads only the
// bytes OBJ .. OBJ + LIM - 1 and never one at or beyond USIZE. CPU is the
// highest processor decoded (a value outside C086..C386 is taken as C086).
// When not a single byte may be read (LIM = 0 or OBJ at or beyond USIZE)
// nothing is decoded: D is the empty record at OFFSET = OBJ with LENGTH 0,
// and S.EMUFLAG is kept.
void DECODE(const uint8_t* U, uint32_t USIZE, uint16_t OBJ, uint16_t LIM, uint8_t CPU, UNASMSTATE& S, DECODED& D);

// ---------------------------------------------------------------------------
// The texts

// A text of at most 32 characters in a fixed buffer. Every store into an
// OPRSTR keeps only the first 32 characters. TXT[LEN] is always 0.
struct OPRSTR {
  uint8_t LEN = 0;
  char TXT[33] = {};
};

inline std::string_view VIEW(const OPRSTR& S) { return std::string_view(S.TXT, S.LEN); }
inline std::string STR(const OPRSTR& S) { return std::string(S.TXT, S.LEN); }

// The texts of one instruction.
//   CODE the bytes in hexadecimal, grouped by field ("8B 46 FE ").
//   MNEM mnemonic, possibly preceded by a repeat or lock mnemonic.
//   OPR1..OPR3 operands, empty when absent; OPR3 may instead hold a comment
//        that begins with ";". A floating-point register pair is one text,
//        OPR1 ("ST(1),ST").
struct LINETEXTS {
  OPRSTR CODE, MNEM, OPR1, OPR2, OPR3;
};

// Writes the texts of D to T. BYTES are D's LENGTH bytes (the image at
// D.OFFSET); nothing else is read.
void FORMATINSTRUCTION(const DECODED& D, const uint8_t* BYTES, LINETEXTS& T);

// Room for the operands joined as a listing line shows them.
inline constexpr std::size_t OPERANDSMAX = 3 * 32 + 2;

// Writes the operands of P as a listing line joins them to OUT (room for
// OPERANDSMAX characters): OPR1, then "," and OPR2 when it is not empty,
// then OPR3 after a blank when it is a ";" comment, else after ",".
// Returns the number of characters written. Each text is moved as its 32
// characters of room, of which its length counts (a move of a fixed size
// is a few register moves; what lies past the count is no part of the
// result).
inline std::size_t JOINOPERANDS(const LINETEXTS& P, char* OUT) {
  constexpr std::size_t ROOM = 32;
  static_assert(sizeof(OPRSTR::TXT) >= ROOM && OPERANDSMAX == 3 * ROOM + 2);
  auto put = [&](std::size_t AT, const OPRSTR& S) {
    std::memcpy(OUT + AT, S.TXT, ROOM);
    return AT + (S.LEN < ROOM ? S.LEN : ROOM);
  };
  std::size_t n = put(0, P.OPR1);
  if (P.OPR2.LEN > 0) {
    OUT[n] = ',';
    n = put(n + 1, P.OPR2);
  }
  if (P.OPR3.LEN > 0) {
    OUT[n] = P.OPR3.TXT[0] == ';' ? ' ' : ',';
    n = put(n + 1, P.OPR3);
  }
  return n;
}

// ---------------------------------------------------------------------------
// Decoding and formatting in one call

// The call record of UNASSEMBLE: its texts, and
//   OBJ  in: image offset of the first byte to decode; out: advanced by the
//        instruction's length.
//   LIM  in: bytes that may be read from OBJ on (at least 1); out: bytes
//        still left after the instruction (never more than the image holds
//        beyond it).
//   TCPU highest processor decoded; a value outside C086..C386 is treated as
//        C086 and corrected in the record.
//   LOCN out: image offset of the instruction's first byte.
//   INSN out: the decoded instruction.
struct OBJARG : LINETEXTS {
  uint16_t OBJ = 0;
  uint16_t LIM = 0;
  uint8_t TCPU = C086;
  uint16_t LOCN = 0;
  DECODED INSN;
};

// Decodes the instruction at U[P.OBJ] (as DECODE, with P.LIM and P.TCPU),
// with S, into P.INSN, and formats its texts. When not a single byte may be
// read all texts are empty, OBJ stays, LOCN = OBJ, LIM becomes 0 and
// S.EMUFLAG is kept.
void UNASSEMBLE(const uint8_t* U, uint32_t USIZE, OBJARG& P, UNASMSTATE& S);

}  // namespace Unassembler
