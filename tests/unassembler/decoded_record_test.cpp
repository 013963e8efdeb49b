// The decoded instruction record: the kind of control transfer and the
// near target of branches, calls, returns and everything else; the parts of
// whole records (prefixes, fields, mnemonic, operands, emulator comments);
// and the formatter on records the decoder did not make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "decode_support.h"
#include "unassembler/unassembler.h"

namespace Unassembler {

// Found by googletest through argument-dependent lookup, so it has to sit in the namespace of
// OPERAND. The braces turn byte-sized fields into int, because a byte streamed as it is would come
// out as a character. Only VALUE and SEGMENT are in hexadecimal, and the stream is set back to
// decimal for whatever the caller prints next.
void PrintTo(const OPERAND& O, std::ostream* OS) {
  *OS << "{kind " << int{O.KIND} << " reg " << int{O.REG} << " base " << int{O.BASE} << " index " << int{O.INDEX}
      << " num " << int{O.NUM} << " size " << int{O.SIZE} << " width " << int{O.WIDTH} << " flags " << int{O.FLAGS}
      << " value " << std::hex << O.VALUE << " segment " << O.SEGMENT << std::dec << "}";
}

// Lets a failed record comparison show the two records part by part instead of as raw bytes. A
// field appears as its length followed by its mark, if it has one: a segment prefix is "1:" and a
// plain opcode byte "1".
void PrintTo(const DECODED& D, std::ostream* OS) {
  *OS << "{offset " << D.OFFSET << " length " << int{D.LENGTH} << " prefixes " << int{D.NPREFIX} << " fields";
  // The second bound keeps the loop within FIELDSMAX whatever NFIELDS claims; the formatter test
  // below builds a record that claims 12 fields.
  for (unsigned K = 0; K < D.NFIELDS && K < FIELDSMAX; ++K)
    *OS << " " << int{D.FIELDS[K].LEN} << (D.FIELDS[K].MARK != 0 ? std::string(1, D.FIELDS[K].MARK) : "");
  *OS << " mnemonic " << int{D.MNEMSET} << "/" << int{D.MNEM} << " repeat " << int{D.REPEAT} << " emulated "
      << D.EMULATED << " comment " << int{D.COMMENT} << " flow " << int{D.FLOW} << " target " << D.HASNEARTARGET
      << "/" << std::hex << D.NEARTARGET << std::dec << " operands";
  // Goes through the whole operand array, unused slots included, so a stray value in a slot that
  // should be empty is visible too.
  for (const OPERAND& O : D.OPND) {
    *OS << " ";
    // Picks the OPERAND overload, which must therefore be declared above this function.
    PrintTo(O, OS);
  }
  *OS << "}";
}

}  // namespace Unassembler

namespace {

using namespace Unassembler;

// Turns text such as "E8 34 12" into the bytes E8, 34, 12. Each blank-separated group gives one
// byte, whatever its length, so bytes must not be written together: "3412" would give the single
// byte 12.
std::vector<uint8_t> HEX(const char* S) {
  std::vector<uint8_t> OUT;
  char* END = nullptr;
  // strtoul skips leading blanks and leaves END just after the digits it read, which is where the
  // next round starts.
  for (const char* P = S; *P != '\0'; P = END) {
    const unsigned long V = std::strtoul(P, &END, 16);
    // No digits were found, as with a trailing blank or a mistyped character. END has not moved,
    // so going on would loop forever; the rest of the text is dropped without an error.
    if (END == P) break;
    OUT.push_back(static_cast<uint8_t>(V));
  }
  return OUT;
}

// The record of the first instruction of BYTES placed at ORIGIN of an image
// that ends right after them, with the settings STATE (updated).
DECODED DECODEFIRST(const char* BYTES, uint8_t CPU, uint16_t ORIGIN, UNASMSTATE& STATE) {
  // The filler makes index and offset agree: for ORIGIN 0100h the image holds 256 filler bytes and
  // the first byte of the instruction is at index 256.
  std::vector<uint8_t> IMAGE(ORIGIN, 0x90);
  const std::vector<uint8_t> B = HEX(BYTES);
  IMAGE.insert(IMAGE.end(), B.begin(), B.end());
  DECODED D;
  // The limit and the image end at the same byte, so a case that is cut short runs out of both at
  // once.
  DECODE(IMAGE.data(), static_cast<uint32_t>(IMAGE.size()), ORIGIN, static_cast<uint16_t>(B.size()), CPU, STATE, D);
  return D;
}

// ---------------------------------------------------------------------------
// Flow kinds and near targets

struct FLOWCASE {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  const char* NAME;
  const char* BYTES;
  uint8_t CPU;
  // Offset of the first byte; near targets are counted from it, so it decides whether a target
  // wraps around.
  uint16_t ORIGIN;
  FLOWKIND FLOW;
  bool HASTARGET;
  // Compared only when HASTARGET is true; the rows without a target put 0 here.
  uint32_t TARGET;
  // Bytes taken by the first decoded line, prefixes included. It can be less than BYTES holds, as
  // when a lone segment prefix or an emulated operation ends the line early.
  int LENGTH;
  bool SEG32 = false;    // a 32-bit code segment
  // Rows are filled by position, so one that sets this must also spell out SEG32.
  uint8_t EMUFLAG = 0;   // an emulator call pending
};

void PrintTo(const FLOWCASE& C, std::ostream* OS) { *OS << C.NAME << " [" << C.BYTES << "]"; }

class FlowCase : public testing::TestWithParam<FLOWCASE> {};

// Decodes the first line of the row under its own settings and compares offset, length, kind and
// target. For a row with a target, it then formats the same record and looks for the target's
// digits in the first operand, so record and listing cannot drift apart.
TEST_P(FlowCase, KindAndTargetMatch) {
  const FLOWCASE& C = GetParam();
  UNASMSTATE STATE;
  STATE.SEGDBIT = C.SEG32;
  STATE.EMUFLAG = C.EMUFLAG;
  const DECODED D = DECODEFIRST(C.BYTES, C.CPU, C.ORIGIN, STATE);
  EXPECT_EQ(D.OFFSET, C.ORIGIN);
  EXPECT_EQ(D.LENGTH, C.LENGTH);
  EXPECT_EQ(D.FLOW, C.FLOW);
  ASSERT_EQ(D.HASNEARTARGET, C.HASTARGET);
  // Nothing below applies without a target, and the first operand may then be of another kind, or
  // cut.
  if (!C.HASTARGET) return;
  EXPECT_EQ(D.NEARTARGET, C.TARGET) << std::hex << D.NEARTARGET;
  // The target is the branch's operand, and the listing shows it.
  ASSERT_EQ(D.OPND[0].KIND, OK_NEAR);
  EXPECT_EQ(D.OPND[0].VALUE, D.NEARTARGET);
  // The formatter wants a pointer to the first byte of the instruction, not the image and an
  // offset, so the bytes without filler will do.
  const std::vector<uint8_t> B = HEX(C.BYTES);
  LINETEXTS T;
  FORMATINSTRUCTION(D, B.data(), T);
  char DIGITS[16];
  // The digits expected follow the operand's width: a target of 0006h is "0006" with a 2-byte
  // operand, but "00000006" with a 4-byte one as in Jump32Backwards.
  std::snprintf(DIGITS, sizeof DIGITS, D.OPND[0].WIDTH == 4 ? "%08X" : "%04X", D.NEARTARGET);
  EXPECT_NE(VIEW(T.OPR1).find(DIGITS), std::string_view::npos) << VIEW(T.OPR1);
}

std::string FLOWNAME(const testing::TestParamInfo<FLOWCASE>& I) { return I.param.NAME; }

// A target is ORIGIN plus LENGTH plus the signed displacement, cut to 16 bits under a 16-bit
// operand size. NearCall gives 0100h + 3 + 1234h = 1337h. NearCallWrapsPast64K gives F000h + 3 +
// 2000h = 11003h, kept as 1003h. ShortJumpWrapsBelowZero gives 1 + 2 - 4 = -1, kept as FFFFh.
const FLOWCASE BRANCHCASES[] = {
    {"NearCall", "E8 34 12", C086, 0x0100, FLOW_CALL, true, 0x1337, 3},
    {"NearCallWrapsPast64K", "E8 00 20", C086, 0xF000, FLOW_CALL, true, 0x1003, 3},
    {"ShortJumpWrapsBelowZero", "EB FC", C086, 0x0001, FLOW_JUMP, true, 0xFFFF, 2},
    {"NearJumpToItself", "E9 FD FF", C086, 0x0010, FLOW_JUMP, true, 0x0010, 3},
    {"ShortConditional", "74 05", C086, 0, FLOW_CONDJUMP, true, 0x0007, 2},
    {"NearConditional386", "0F 8C 00 01", C386, 0x0100, FLOW_CONDJUMP, true, 0x0204, 4},
    {"NearConditionalIsNo286Instruction", "0F 8C 00 01", C286, 0x0100, FLOW_OTHER, false, 0, 1},
    {"Loop", "E2 FE", C086, 0x0050, FLOW_CONDJUMP, true, 0x0050, 2},
    {"LoopWhileEqual", "E1 10", C086, 0, FLOW_CONDJUMP, true, 0x0012, 2},
    {"LoopWhileNotEqual", "E0 F0", C086, 0, FLOW_CONDJUMP, true, 0xFFF2, 2},
    {"JumpIfCxZero", "E3 00", C086, 0, FLOW_CONDJUMP, true, 0x0002, 2},
    {"JumpIfEcxZero", "67 E3 02", C386, 0, FLOW_CONDJUMP, true, 0x0005, 3},
    {"LoopWithEcx", "67 E2 FD", C386, 0, FLOW_CONDJUMP, true, 0x0000, 3},
    {"RepeatPrefixedCall", "F3 E8 34 12", C086, 0, FLOW_CALL, true, 0x1238, 4},
    // A 32-bit operand size: a 4-byte displacement, and the target is not
    // kept to 16 bits.
    {"Call32", "66 E8 78 56 34 12", C386, 0x0100, FLOW_CALL, true, 0x1234577E, 6},
    {"Jump32Backwards", "66 E9 F0 FF FF FF", C386, 0x0010, FLOW_JUMP, true, 0x00000006, 6},
    {"Call32BitSegment", "E8 78 56 34 12", C386, 0, FLOW_CALL, true, 0x1234567D, 5, true},
    {"Call16In32BitSegment", "66 E8 FD FF", C386, 0x0100, FLOW_CALL, true, 0x0101, 4, true},
};
// The first argument keeps the tables apart in test names, as in
// Branches/FlowCase.KindAndTargetMatch/NearCall, and must differ for each table run through
// FlowCase.
INSTANTIATE_TEST_SUITE_P(Branches, FlowCase, testing::ValuesIn(BRANCHCASES), FLOWNAME);

// Indirect and far transfers have their kind but no target.
const FLOWCASE INDIRECTCASES[] = {
    {"CallRegister", "FF D0", C086, 0, FLOW_CALL, false, 0, 2},
    {"CallMemory", "FF 16 34 12", C086, 0, FLOW_CALL, false, 0, 4},
    {"CallFarIndirect", "FF 1E 34 12", C086, 0, FLOW_CALL, false, 0, 4},
    {"CallFarDirect", "9A 34 12 00 10", C086, 0, FLOW_CALL, false, 0, 5},
    {"JumpRegister", "FF E0", C086, 0, FLOW_JUMP, false, 0, 2},
    {"JumpFarIndirect", "FF 2E 34 12", C086, 0, FLOW_JUMP, false, 0, 4},
    {"JumpFarDirect", "EA 34 12 00 10", C086, 0, FLOW_JUMP, false, 0, 5},
};
// The FF rows are told apart by the middle three bits of their second byte: D0 and 16 hold 2 (near
// CALL), 1E holds 3 (far CALL), E0 holds 4 (near JMP) and 2E holds 5 (far JMP).
INSTANTIATE_TEST_SUITE_P(Indirect, FlowCase, testing::ValuesIn(INDIRECTCASES), FLOWNAME);

// Near, far and interrupt returns share one kind, while the interrupt instructions themselves
// count as FLOW_OTHER. The last rows start with or contain a jump or call opcode that must not be
// taken for one in this line.
const FLOWCASE OTHERCASES[] = {
    {"Return", "C3", C086, 0, FLOW_RETURN, false, 0, 1},
    {"ReturnPopping", "C2 04 00", C086, 0, FLOW_RETURN, false, 0, 3},
    {"FarReturn", "CB", C086, 0, FLOW_RETURN, false, 0, 1},
    {"FarReturnPopping", "CA 02 00", C086, 0, FLOW_RETURN, false, 0, 3},
    {"InterruptReturn", "CF", C086, 0, FLOW_RETURN, false, 0, 1},
    {"Interrupt", "CD 21", C086, 0, FLOW_OTHER, false, 0, 2},
    {"Breakpoint", "CC", C086, 0, FLOW_OTHER, false, 0, 1},
    {"InterruptOnOverflow", "CE", C086, 0, FLOW_OTHER, false, 0, 1},
    {"EmulatorCall", "CD 35", C086, 0, FLOW_OTHER, false, 0, 2},
    {"Move", "8B 46 FE", C086, 0, FLOW_OTHER, false, 0, 3},
    {"Constant", "F1", C086, 0, FLOW_OTHER, false, 0, 1},
    // An emulated operation, whatever its first byte: EB is the ModR/M byte
    // of D9 EB (FLDPI).
    {"EmulatedWithAJumpsOpcode", "EB 06", C086, 0, FLOW_OTHER, false, 0, 1, false, 0x35},
    {"FastPathByteWithACallsOpcode", "E8 34 12", C086, 0, FLOW_OTHER, false, 0, 1, false, 0x3E},
    // A segment prefix no operand uses is a line of its own.
    {"UnusedSegmentPrefixBeforeAJump", "2E EB 02", C086, 0, FLOW_OTHER, false, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Others, FlowCase, testing::ValuesIn(OTHERCASES), FLOWNAME);

// Cut short by the end of the bytes: the kind is known, the target is not.
const FLOWCASE CUTCASES[] = {
    {"CallWithoutItsSecondByte", "E8 34", C086, 0, FLOW_CALL, false, 0, 2},
    {"ConditionalWithoutDisplacement", "74", C086, 0, FLOW_CONDJUMP, false, 0, 1},
    {"NearConditionalHalf", "0F 84 12", C386, 0, FLOW_CONDJUMP, false, 0, 3},
    {"Call32Half", "66 E8 78 56", C386, 0, FLOW_CALL, false, 0, 4},
};
// The length is still the full number of bytes given, because what is there of the instruction is
// consumed even though no target can be worked out.
INSTANTIATE_TEST_SUITE_P(CutShort, FlowCase, testing::ValuesIn(CUTCASES), FLOWNAME);

// ---------------------------------------------------------------------------
// Whole records

struct RECORDCASE {
  const char* NAME;
  const char* BYTES;
  uint8_t CPU;
  DECODED RECORD;        // at offset 0
  uint8_t EMUFLAG = 0;   // pending before
  // The default of 0 is checked as well, so a row that leaves this out asserts that no emulator
  // call is left pending.
  uint8_t PENDING = 0;   // pending after
};

void PrintTo(const RECORDCASE& C, std::ostream* OS) { *OS << C.NAME << " [" << C.BYTES << "]"; }

class RecordCase : public testing::TestWithParam<RECORDCASE> {};

// Compares the record as a whole, so a member that a row does not name is checked against its
// default value.
TEST_P(RecordCase, PartsMatch) {
  const RECORDCASE& C = GetParam();
  UNASMSTATE STATE;
  STATE.EMUFLAG = C.EMUFLAG;
  // This call also updates STATE, which the next check reads.
  EXPECT_EQ(DECODEFIRST(C.BYTES, C.CPU, 0, STATE), C.RECORD);
  EXPECT_EQ(STATE.EMUFLAG, C.PENDING);
}

std::string RECORDNAME(const testing::TestParamInfo<RECORDCASE>& I) { return I.param.NAME; }

// Shorthand for a plain register operand, with the remaining members at their defaults.
constexpr OPERAND REG(uint8_t R) { return OPERAND{.KIND = OK_REG, .REG = R}; }

// FIELDS lists length and mark of each field in byte order, and the lengths add up to LENGTH.
// Signed one-byte values are stored extended to 32 bits: the FE in 26 8B 47 FE becomes FFFFFFFEh,
// which is -2. In ScaledIndex the byte 98h is 10 011 000 in binary: scale 4, index EBX, base EAX.
const RECORDCASE RECORDCASES[] = {
    {"SegmentOverrideAndSignedDisplacement", "26 8B 47 FE", C086,
     DECODED{.LENGTH = 4, .NPREFIX = 1, .NFIELDS = 4, .MNEMSET = MS_386, .MNEM = M_MOV,
             .FIELDS = {{1, ':'}, {1, 0}, {1, 0}, {1, 0}},
             .OPND = {REG(R_AX),
                      {.KIND = OK_MEM, .REG = R_ES, .BASE = R_BX, .SIZE = MZ_WORD, .WIDTH = 1, .FLAGS = OF_SIGNED,
                       .VALUE = 0xFFFFFFFEu}}}},
    {"DirectAddressAndImmediate", "C7 06 34 12 78 56", C086,
     DECODED{.LENGTH = 6, .NFIELDS = 4, .MNEMSET = MS_386, .MNEM = M_MOV,
             .FIELDS = {{1, 0}, {1, 0}, {2, 0}, {2, 0}},
             .OPND = {{.KIND = OK_MEM, .SIZE = MZ_WORD, .WIDTH = 2, .FLAGS = OF_SIGNED | OF_SHOWSIZE, .VALUE = 0x1234},
                      {.KIND = OK_IMM, .WIDTH = 2, .VALUE = 0x5678}}}},
    {"DirectOffsetIsUnsigned", "A1 34 92", C086,
     DECODED{.LENGTH = 3, .NFIELDS = 2, .MNEMSET = MS_386, .MNEM = M_MOV, .FIELDS = {{1, 0}, {2, 0}},
             .OPND = {REG(R_AX), {.KIND = OK_MEM, .SIZE = MZ_WORD, .WIDTH = 2, .VALUE = 0x9234}}}},
    {"ScaledIndex", "67 8B 04 98", C386,
     DECODED{.LENGTH = 4, .NPREFIX = 1, .NFIELDS = 4, .MNEMSET = MS_386, .MNEM = M_MOV,
             .FIELDS = {{1, '|'}, {1, 0}, {1, 0}, {1, 0}},
             .OPND = {REG(R_AX),
                      {.KIND = OK_MEM, .BASE = R_EAX, .INDEX = R_EBX, .NUM = 4, .SIZE = MZ_WORD, .FLAGS = OF_SIGNED}}}},
    {"SignExtendedImmediate", "83 C4 FE", C086,
     DECODED{.LENGTH = 3, .NFIELDS = 3, .MNEMSET = MS_386, .MNEM = M_ADD, .FIELDS = {{1, 0}, {1, 0}, {1, 0}},
             .OPND = {REG(R_SP), {.KIND = OK_IMM, .WIDTH = 1, .FLAGS = OF_SIGNED, .VALUE = 0xFFFFFFFEu}}}},
    {"FarPointer", "9A 78 56 34 12", C086,
     DECODED{.LENGTH = 5, .NFIELDS = 3, .MNEMSET = MS_386, .MNEM = M_CALL, .FLOW = FLOW_CALL,
             .FIELDS = {{1, 0}, {2, 'r'}, {2, 's'}},
             .OPND = {{.KIND = OK_FAR, .WIDTH = 2, .VALUE = 0x5678, .SEGMENT = 0x1234}}}},
    {"RepeatPrefix", "F3 A4", C086,
     DECODED{.LENGTH = 2, .NPREFIX = 1, .NFIELDS = 2, .MNEMSET = MS_386, .MNEM = M_MOVSB, .REPEAT = M_REP,
             .FIELDS = {{1, '>'}, {1, 0}}}},
    {"LockAndSegmentPrefixes", "F0 2E FF 06 34 12", C086,
     DECODED{.LENGTH = 6, .NPREFIX = 2, .NFIELDS = 5, .MNEMSET = MS_386, .MNEM = M_INC, .REPEAT = M_LOCK,
             .FIELDS = {{1, '>'}, {1, ':'}, {1, 0}, {1, 0}, {2, 0}},
             .OPND = {{.KIND = OK_MEM, .REG = R_CS, .SIZE = MZ_WORD, .WIDTH = 2, .FLAGS = OF_SIGNED | OF_SHOWSIZE,
                       .VALUE = 0x1234}}}},
    {"ShiftByOne", "D1 E0", C086,
     DECODED{.LENGTH = 2, .NFIELDS = 2, .MNEMSET = MS_386, .MNEM = M_SHL, .FIELDS = {{1, 0}, {1, 0}},
             .OPND = {REG(R_AX), {.KIND = OK_CONST, .VALUE = 1}}}},
    {"ControlRegister", "0F 20 C0", C386,
     DECODED{.LENGTH = 3, .NFIELDS = 3, .MNEMSET = MS_386, .MNEM = M_MOV, .FIELDS = {{1, 0}, {1, 0}, {1, 0}},
             .OPND = {REG(R_EAX), {.KIND = OK_SPECIAL, .REG = 'C', .NUM = 0}}}},
    {"FloatingPointPair", "D8 C1", C086,
     DECODED{.LENGTH = 2, .NFIELDS = 2, .MNEMSET = MS_387, .MNEM = N_FADD, .FIELDS = {{1, 0}, {1, 0}},
             .OPND = {{.KIND = OK_ST}, {.KIND = OK_STI, .NUM = 1}}}},
    {"Constant", "F1", C086,
     DECODED{.LENGTH = 1, .NFIELDS = 1, .MNEMSET = MS_DB, .FIELDS = {{1, 0}}, .OPND = {{.KIND = OK_DATA, .VALUE = 0xF1}}}},
    {"PrefixesAlone", "F3 26", C086,
     DECODED{.LENGTH = 2, .NPREFIX = 2, .NFIELDS = 2, .FIELDS = {{1, '>'}, {1, ':'}}}},
    {"ImmediateCutShort", "B8 34", C086,
     DECODED{.LENGTH = 2, .NFIELDS = 2, .MNEMSET = MS_386, .MNEM = M_MOV, .FIELDS = {{1, 0}, {1, 0}},
             .OPND = {REG(R_AX), {.KIND = OK_CUT}}}},
    {"EmulatorCall", "CD 35", C086,
     DECODED{.LENGTH = 2, .NFIELDS = 2, .MNEMSET = MS_386, .MNEM = M_INT, .COMMENT = CM_EMULINKAGE,
             .FIELDS = {{1, 0}, {1, 0}}, .OPND = {{.KIND = OK_IMM, .WIDTH = 1, .VALUE = 0x35}}},
     0, 0x35},
    {"EmulatedOperation", "46 FC", C086,
     DECODED{.LENGTH = 2, .NFIELDS = 2, .MNEMSET = MS_387, .MNEM = N_FLD, .EMULATED = true, .COMMENT = CM_EMULATED,
             .FIELDS = {{1, 0}, {1, 0}},
             .OPND = {{.KIND = OK_MEM, .BASE = R_BP, .SIZE = MZ_DWORD, .WIDTH = 1, .FLAGS = OF_SIGNED | OF_SHOWSIZE,
                       .VALUE = 0xFFFFFFFCu}}},
     0x35, 0},
    {"EmulatedSegmentPrefix", "C6 06 34 12", C086,
     DECODED{.LENGTH = 4, .NFIELDS = 3, .MNEMSET = MS_387, .MNEM = N_FIADD, .EMULATED = true, .COMMENT = CM_EMULATED,
             .FIELDS = {{1, 0}, {1, 0}, {2, 0}},
             .OPND = {{.KIND = OK_MEM, .REG = R_ES, .SIZE = MZ_WORD, .WIDTH = 2, .FLAGS = OF_SIGNED | OF_SHOWSIZE,
                       .VALUE = 0x1234}}},
     0x3C, 0},
    // D9 D8 is no instruction: the emulated line is a constant.
    {"EmulatedConstant", "D8", C086,
     DECODED{.LENGTH = 1, .NFIELDS = 1, .MNEMSET = MS_DB, .EMULATED = true, .COMMENT = CM_EMULATED,
             .FIELDS = {{1, 0}}, .OPND = {{.KIND = OK_DATA, .VALUE = 0xD8}}},
     0x35, 0},
    {"FastPathByte", "90", C086,
     DECODED{.LENGTH = 1, .NFIELDS = 1, .MNEMSET = MS_DB, .COMMENT = CM_FASTPATH, .FIELDS = {{1, 0}},
             .OPND = {{.KIND = OK_DATA, .VALUE = 0x90}}},
     0x3E, 0},
    // An FWAIT call leaves nothing pending.
    {"EmulatedWait", "CD 3D", C086,
     DECODED{.LENGTH = 2, .NFIELDS = 2, .MNEMSET = MS_386, .MNEM = M_INT, .COMMENT = CM_EMUFWAIT,
             .FIELDS = {{1, 0}, {1, 0}}, .OPND = {{.KIND = OK_IMM, .WIDTH = 1, .VALUE = 0x3D}}},
     0, 0},
};
// With 35h pending, the bytes are read as if D9 stood before them, so 46 FC is FLD of a doubleword
// at BP-4. EmulatedSegmentPrefix has ES in its operand but NPREFIX 0, as no prefix byte is among
// its fields.
INSTANTIATE_TEST_SUITE_P(Records, RecordCase, testing::ValuesIn(RECORDCASES), RECORDNAME);

// The three calls cover a limit of 0, an offset right at the end of the 3-byte image, and an
// offset beyond it. In each, the record comes back with its defaults and only OFFSET set, and
// formatting it gives empty texts.
TEST(DecodeCall, NothingReadableGivesAnEmptyRecordAndKeepsThePendingCall) {
  const std::vector<uint8_t> IMAGE = HEX("8B 46 FE");
  struct {
    uint16_t OBJ, LIM;
  } const CALLS[] = {{0, 0}, {3, 5}, {9, 1}};
  for (const auto& C : CALLS) {
    UNASMSTATE STATE;
    STATE.EMUFLAG = 0x35;
    DECODED D;
    // Leftovers of an earlier use: if DECODE did not clear them, the comparison with EMPTY would
    // fail.
    D.LENGTH = 7;
    D.MNEMSET = MS_386;
    DECODE(IMAGE.data(), 3, C.OBJ, C.LIM, C086, STATE, D);
    DECODED EMPTY;
    EMPTY.OFFSET = C.OBJ;
    EXPECT_EQ(D, EMPTY);
    EXPECT_EQ(STATE.EMUFLAG, 0x35);
    LINETEXTS T;
    FORMATINSTRUCTION(D, IMAGE.data(), T);
    EXPECT_EQ(T.CODE.LEN + T.MNEM.LEN + T.OPR1.LEN, 0);
  }
}

// ---------------------------------------------------------------------------
// The formatter on records the decoder did not make

TEST(FormatInstruction, RecordsNotMadeByTheDecoderStayWithinTheirTexts) {
  // Out-of-table numbers, fields that claim more bytes than there are, and
  // an instruction longer than any: the texts are cut, and only the bytes
  // given are read (the buffer ends with them).
  const std::vector<uint8_t> BYTES(16, 0xAB);
  // Has a segment, a size, a base, a scaled index and a 4-byte displacement at once, so that its
  // text cannot fit into 32 characters.
  const OPERAND LONGEST{.KIND = OK_MEM, .REG = R_ES, .BASE = R_EAX, .INDEX = R_EAX, .NUM = 8, .SIZE = MZ_DWORD,
                        .WIDTH = 4, .FLAGS = OF_SIGNED | OF_SHOWSIZE, .VALUE = 0x12345678u};
  // The six fields claim 24 bytes while LENGTH allows 16, and NFIELDS claims more fields than are
  // filled in. MNEM, REPEAT and the last register number are the out-of-table ones.
  DECODED D{.LENGTH = 16, .NFIELDS = 12, .MNEMSET = MS_387, .MNEM = 200, .REPEAT = 250, .COMMENT = CM_NONE,
            .FIELDS = {{4, 'r'}, {4, 's'}, {4, '>'}, {4, ':'}, {4, 0}, {4, 0}},
            .OPND = {LONGEST, LONGEST, {.KIND = OK_REG, .REG = 99}}};
  LINETEXTS T;
  FORMATINSTRUCTION(D, BYTES.data(), T);
  // The terminator is checked at LEN itself, so even a full text of 32 characters must be followed
  // by one.
  for (const OPRSTR* S : {&T.CODE, &T.MNEM, &T.OPR1, &T.OPR2, &T.OPR3}) {
    EXPECT_LE(S->LEN, 32);
    EXPECT_EQ(S->TXT[S->LEN], '\0');
  }
  // Three fields take 10 characters each: eight digits, the mark and a blank. That leaves room for
  // 2 of the 32, so the fourth field shows a single byte.
  EXPECT_EQ(VIEW(T.CODE), "ABABABABr ABABABABs ABABABAB> AB");
  // Neither number has a name, so just the blank between repeat prefix and mnemonic remains.
  EXPECT_EQ(VIEW(T.MNEM), " ");
  // Cut at 32 characters: the last digit of 12345678 and the closing bracket are lost.
  EXPECT_EQ(VIEW(T.OPR1), "[ES: DWORD PTR EAX+EAX*8+1234567");
  EXPECT_EQ(VIEW(T.OPR2), "");
  EXPECT_EQ(VIEW(T.OPR3), "");
  // A field past the bytes is not shown.
  const DECODED SHORT{.LENGTH = 2, .NFIELDS = 2, .MNEMSET = MS_386, .MNEM = M_NOP, .FIELDS = {{1, 0}, {4, 0}}};
  // Starts at the last 2 of the 16 bytes. The second field claims 4 bytes with one left, so
  // showing it would read beyond the buffer; the text stops after the blank that follows the first
  // field.
  FORMATINSTRUCTION(SHORT, BYTES.data() + 14, T);
  EXPECT_EQ(VIEW(T.CODE), "AB ");
  EXPECT_EQ(VIEW(T.MNEM), "NOP");
}

}  // namespace
