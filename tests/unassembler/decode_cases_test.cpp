// Tables of byte sequences and the listing lines they decode to: code text,
// mnemonic, operands as the listing joins them, and length.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode_support.h"
#include "unassembler/unassembler.h"

namespace {

using UnasmTest::LINE;
using namespace Unassembler;

// Turns text such as "8B 46 FE" into the bytes 8Bh, 46h and FEh, letting strtoul take one number
// at a time and going on from where it stopped. The size of the result is the image size the
// decoder gets, so a byte left out of the text is a byte the decoder cannot read; the truncated
// cases depend on that. Each token has to be a separate hexadecimal byte: a run such as "8B46"
// would be read as one number and end up as the single byte 46h.
std::vector<uint8_t> HEX(const char* S) {
  std::vector<uint8_t> OUT;
  // Takes the place where strtoul stopped and is also the loop's next start, so the body has to
  // set it before the loop steps.
  char* END = nullptr;
  // The separators need no code of their own, because strtoul skips leading white space. For "F3
  // A4" the first call stops at the blank, the second starts on that blank, reads A4h and stops at
  // the terminator, which ends the loop.
  for (const char* P = S; *P != '\0'; P = END) {
    const unsigned long V = std::strtoul(P, &END, 16);
    // With no digits to read, strtoul reports a stop at its own start, and without this exit the
    // loop would stay on the same character for good. A trailing blank ends here, and so does a
    // character that is not hexadecimal: the bytes before it are kept and the rest of the text is
    // dropped without a message.
    if (END == P) break;
    // The cast keeps the low eight bits, so a larger number is not reported but loses its upper
    // part.
    OUT.push_back(static_cast<uint8_t>(V));
  }
  return OUT;
}

// One row of the tables: what to decode, under which settings, and the lines that must come out.
// The rows are brace-initialised in field order, so a new field belongs at the end with a default
// value; anywhere else it would shift the meaning of the existing rows. The text pointers refer to
// string literals, which live as long as the program, so copying a row into the test framework is
// no problem.
struct CASE {
  // Becomes part of the test's name through CASENAME, so it has to be unique within its table and
  // made of letters, digits and underscores, as GoogleTest demands of parameter names.
  const char* NAME;
  const char* BYTES;
  // The processor level decides whether bytes are an instruction at all. 0F B6 C3 is MOVZX AX,BL
  // for C386, but for C086 the 0F becomes a DB line and B6 C3 is read afresh as MOV DH,C3h.
  uint8_t CPU;
  // The address of the first byte. It shows up in relative jumps, whose target is counted from the
  // end of the instruction: 74 05 at 0100h is two bytes long, so it goes to 0102h + 05h = 0107h.
  uint16_t ORIGIN;
  // The expected lines in order, each as code text, mnemonic, joined operands and length. Blanks
  // count: the code text of a decoded instruction ends in a blank, as in "41 ", while that of a DB
  // line does not, as in "F1". Multi-byte fields are written as one value, so the bytes 34 12
  // appear as 1234.
  std::vector<LINE> LINES;
  // Being last and having a default, it can be left out by the rows for a 16-bit segment; the rows
  // of SEGMENT32CASES are the ones that set it.
  bool SEG32 = false;  // default-size attribute of the segment (UNASMSTATE::SEGDBIT)
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of CASE and keep its name and parameters. Without it a failing case would be printed as a dump
// of the object's raw bytes instead of its name and byte sequence.
void PrintTo(const CASE& C, std::ostream* OS) { *OS << C.NAME << " [" << C.BYTES << "]"; }

// The fixture adds nothing of its own; it ties the parameter type to the single test body below.
// Each INSTANTIATE_TEST_SUITE_P line then runs that body over one table, so a new table needs such
// a line or its rows are never run.
class DecodeCase : public testing::TestWithParam<CASE> {};

// Runs one row: the text becomes bytes, the bytes are decoded to the end as one block, and the
// list of lines is compared as a whole. The state is created here for each row, so an emulator
// call left pending at the end of one row, as in EmulatorCallLast, cannot change how the next row
// is read.
TEST_P(DecodeCase, LinesMatch) {
  const CASE& C = GetParam();
  UNASMSTATE STATE;
  // Has to be set before decoding, since it decides the default sizes from the first byte on. 8B
  // 04 98 is a single MOV EAX,[EAX+EBX*4] with it set; without it, 8B 04 alone would be MOV
  // AX,[SI] and 98 a separate CBW.
  STATE.SEGDBIT = C.SEG32;
  // The same state serves all lines of the block, which is what lets an emulator call on one line
  // change the reading of the next: after CD 35 the bytes 06 34 12 become one EMU_FLD line rather
  // than PUSH ES and XOR AL,12h.
  const std::vector<LINE> GOT = UnasmTest::DECODEBLOCK(HEX(C.BYTES), C.CPU, C.ORIGIN, STATE);
  // Comparing the vectors also checks the number of lines, so an instruction split into two lines,
  // or two merged into one, fails even if the text of the first line is right.
  EXPECT_EQ(GOT, C.LINES);
}

// Given to each instantiation as its name generator. It replaces GoogleTest's running index, so a
// failure reads Driver/DecodeCase.LinesMatch/MovFromFrame and inserting a row does not rename the
// ones after it.
std::string CASENAME(const testing::TestParamInfo<CASE>& I) { return I.param.NAME; }

// ---------------------------------------------------------------------------
// Instruction driver: lengths, constants, prefixes and their order.
const CASE DRIVERCASES[] = {
    {"MovFromFrame", "8B 46 FE", C086, 0, {{"8B 46 FE ", "MOV", "AX,[BP-02h]", 3}}},
    {"UndefinedF1", "F1", C086, 0, {{"F1", "DB", "0F1h", 1}}},
    {"IncCx", "41", C086, 0, {{"41 ", "INC", "CX", 1}}},
    {"OperandSizeAbove8086", "66 40", C086, 0, {{"66", "DB", "'f'", 1}, {"40 ", "INC", "AX", 1}}},
    {"OperandSize386", "66 40", C386, 0, {{"66| 40 ", "INC", "EAX", 2}}},
    {"RepMovsb", "F3 A4", C086, 0, {{"F3> A4 ", "REP MOVSB", "", 2}}},
    {"RepneScasb", "F2 AE", C086, 0, {{"F2> AE ", "REPNE SCASB", "", 2}}},
    {"LockAdd", "F0 01 07", C086, 0, {{"F0> 01 07 ", "LOCK ADD", "[WORD PTR BX],AX", 3}}},
    {"UnusedSegmentSplitOff", "2E A4", C086, 0, {{"2E ", "SEGCS", "", 1}, {"A4 ", "MOVSB", "", 1}}},
    {"UnusedSegmentAfterRep", "F3 2E A4", C086, 0,
     {{"F3", "DB", "0F3h", 1}, {"2E ", "SEGCS", "", 1}, {"A4 ", "MOVSB", "", 1}}},
    {"UnusedSegmentAfterOperandSize", "66 2E 40", C386, 0,
     {{"66", "DB", "'f'", 1}, {"2E ", "SEGCS", "", 1}, {"40 ", "INC", "AX", 1}}},
    {"SegmentUsedByMemory", "2E 8B 07", C086, 0, {{"2E: 8B 07 ", "MOV", "AX,[CS: BX]", 3}}},
    {"SegmentLastByte", "2E", C086, 0, {{"2E: ", "", "", 1}}},
    {"RepLastByte", "F3", C086, 0, {{"F3> ", "", "", 1}}},
    {"OperandSizeLastByte", "66", C386, 0, {{"66| ", "", "", 1}}},
    {"ModRmMissing", "D1", C086, 0, {{"D1", "DB", "0D1h", 1}}},
    {"ModRmMissingAfterPrefix", "26 8B", C086, 0, {{"26", "DB", "'&'", 1}, {"8B", "DB", "08Bh", 1}}},
    {"ThreePeriods", "2E 2E 2E", C086, 0,
     {{"2E", "DB", "'.'", 1}, {"2E", "DB", "'.'", 1}, {"2E: ", "", "", 1}}},
    {"RepeatedSegment", "2E 2E 8B 07", C086, 0, {{"2E", "DB", "'.'", 1}, {"2E: 8B 07 ", "MOV", "AX,[CS: BX]", 3}}},
    {"SegmentBeforeOperandSize", "2E 66 40", C386, 0, {{"2E", "DB", "'.'", 1}, {"66| 40 ", "INC", "EAX", 2}}},
    {"RepeatedOperandSize", "66 66 40", C386, 0, {{"66", "DB", "'f'", 1}, {"66| 40 ", "INC", "EAX", 2}}},
    {"RepeatedRep", "F3 F3 A4", C086, 0, {{"F3", "DB", "0F3h", 1}, {"F3> A4 ", "REP MOVSB", "", 2}}},
    {"OperandSizeBeforeAddressSize", "66 67 8B 07", C386, 0,
     {{"66", "DB", "'f'", 1}, {"67| 8B 07 ", "MOV", "AX,[EDI]", 3}}},
    {"AllFourPrefixClasses", "F0 67 66 26 01 07", C386, 0,
     {{"F0> 67| 66| 26: 01 07 ", "LOCK ADD", "[ES: DWORD PTR EDI],EAX", 6}}},
    {"PrefixAboveCpuAfterAccepted", "2E 64 8B 07", C286, 0,
     {{"2E", "DB", "'.'", 1}, {"64", "DB", "'d'", 1}, {"8B 07 ", "MOV", "AX,[BX]", 2}}},
    {"LockBeforeNoInstruction", "F0 D6", C086, 0, {{"F0", "DB", "0F0h", 1}, {"D6", "DB", "0D6h", 1}}},
};
// The rows fix one recovery rule: when a prefix cannot stay with what follows, its byte alone
// becomes a line and decoding starts again at the next byte. Prefixes are joined in the order LOCK
// or REP, address size, operand size, segment. So 66 67 8B 07 gives DB 'f' and then a MOV with the
// 67 kept, while F0 67 66 26 01 07 stays one line of six bytes. A segment prefix with no memory
// operand to apply to becomes SEGCS or its like, and a prefix in front of it is split off as DB.
INSTANTIATE_TEST_SUITE_P(Driver, DecodeCase, testing::ValuesIn(DRIVERCASES), CASENAME);

// How a one-byte constant shows its byte: as a character from 20h to 7Fh
// except the apostrophe, otherwise in hexadecimal. The byte after a
// fast-path emulator call is always such a constant.
const CASE CONSTANTCASES[] = {
    {"Char1F", "CD 3E 1F", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"1F", "DB", "01Fh ; Fast Path Emulations ", 1}}},
    {"Char20", "CD 3E 20", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"20", "DB", "' ' ; Fast Path Emulations ", 1}}},
    {"Char26", "CD 3E 26", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"26", "DB", "'&' ; Fast Path Emulations ", 1}}},
    {"Char27", "CD 3E 27", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"27", "DB", "027h ; Fast Path Emulations ", 1}}},
    {"Char28", "CD 3E 28", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"28", "DB", "'(' ; Fast Path Emulations ", 1}}},
    {"Char41", "CD 3E 41", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"41", "DB", "'A' ; Fast Path Emulations ", 1}}},
    {"Char7F", "CD 3E 7F", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"7F", "DB", "'\x7F' ; Fast Path Emulations ", 1}}},
    {"Char80", "CD 3E 80", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"80", "DB", "080h ; Fast Path Emulations ", 1}}},
    {"Char00", "CD 3E 00", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"00", "DB", "000h ; Fast Path Emulations ", 1}}},
    {"CharC8", "CD 3E C8", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"C8", "DB", "0C8h ; Fast Path Emulations ", 1}}},
};
// The rows sit on both sides of each limit: 1Fh and 20h, 26h to 28h around the apostrophe, 7Fh and
// 80h. In hexadecimal the constant has a leading zero and three digits, so 80h is 080h and C8h is
// 0C8h; immediate operands elsewhere follow another form, FFh without the zero. In the row for 7Fh
// the quote after \x7F also ends the escape, which would otherwise swallow any hexadecimal digit
// placed behind it.
INSTANTIATE_TEST_SUITE_P(Constant, DecodeCase, testing::ValuesIn(CONSTANTCASES), CASENAME);

// ---------------------------------------------------------------------------
// Opcode maps: first level, groups, two-byte map, processor gating.
const CASE OPCODECASES[] = {
    {"AddByteRegs", "00 C3", C086, 0, {{"00 C3 ", "ADD", "BL,AL", 2}}},
    {"AddWordRegs", "01 C3", C086, 0, {{"01 C3 ", "ADD", "BX,AX", 2}}},
    {"XchgByteRegs", "86 C4", C086, 0, {{"86 C4 ", "XCHG", "AH,AL", 2}}},
    {"MovzxAbove8086", "0F B6 C3", C086, 0, {{"0F", "DB", "00Fh", 1}, {"B6 C3 ", "MOV", "DH,C3h", 2}}},
    {"MovzxByteSource", "0F B6 C3", C386, 0, {{"0F B6 C3 ", "MOVZX", "AX,BL", 3}}},
    {"MovzxByteSource32", "66 0F B6 C3", C386, 0, {{"66| 0F B6 C3 ", "MOVZX", "EAX,BL", 4}}},
    {"MovzxWordSource32", "66 0F B7 C3", C386, 0, {{"66| 0F B7 C3 ", "MOVZX", "EAX,BX", 4}}},
    {"MovsxByteSource", "0F BE C3", C386, 0, {{"0F BE C3 ", "MOVSX", "AX,BL", 3}}},
    {"MovsxWordSource", "0F BF C3", C386, 0, {{"0F BF C3 ", "MOVSX", "AX,BX", 3}}},
    {"MovsxWordSource32", "66 0F BF C3", C386, 0, {{"66| 0F BF C3 ", "MOVSX", "EAX,BX", 4}}},
    {"MovsxMemory", "0F BE 07", C386, 0, {{"0F BE 07 ", "MOVSX", "AX,[BX]", 3}}},
    {"MovzxMemoryDisp", "0F B6 46 FE", C386, 0, {{"0F B6 46 FE ", "MOVZX", "AX,[BP-02h]", 4}}},
    {"Cwde", "66 98", C386, 0, {{"66| 98 ", "CWDE", "", 2}}},
    {"Cbw", "98", C086, 0, {{"98 ", "CBW", "", 1}}},
    {"Cdq", "66 99", C386, 0, {{"66| 99 ", "CDQ", "", 2}}},
    // JCXZ names its count register, which follows the address size.
    {"JecxzAddressSize", "67 E3 05", C386, 0x100, {{"67| E3 05 ", "JECXZ", "SHORT 0108h", 3}}},
    {"JcxzOperandSize", "66 E3 05", C386, 0x100, {{"66| E3 05 ", "JCXZ", "SHORT 0108h", 3}}},
    {"Jcxz", "E3 05", C086, 0x100, {{"E3 05 ", "JCXZ", "SHORT 0107h", 2}}},
    {"Pusha", "60", C186, 0, {{"60 ", "PUSHA", "", 1}}},
    {"Pushad", "66 60", C386, 0, {{"66| 60 ", "PUSHAD", "", 2}}},
    {"Popad", "66 61", C386, 0, {{"66| 61 ", "POPAD", "", 2}}},
    {"Pushfd", "66 9C", C386, 0, {{"66| 9C ", "PUSHFD", "", 2}}},
    {"Popfd", "66 9D", C386, 0, {{"66| 9D ", "POPFD", "", 2}}},
    {"Movsd", "66 A5", C386, 0, {{"66| A5 ", "MOVSD", "", 2}}},
    {"Cmpsd", "66 A7", C386, 0, {{"66| A7 ", "CMPSD", "", 2}}},
    {"Stosd", "66 AB", C386, 0, {{"66| AB ", "STOSD", "", 2}}},
    {"Lodsd", "66 AD", C386, 0, {{"66| AD ", "LODSD", "", 2}}},
    {"Scasd", "66 AF", C386, 0, {{"66| AF ", "SCASD", "", 2}}},
    {"Insd", "66 6D", C386, 0, {{"66| 6D ", "INSD", "", 2}}},
    {"Outsd", "66 6F", C386, 0, {{"66| 6F ", "OUTSD", "", 2}}},
    {"Movsw", "A5", C086, 0, {{"A5 ", "MOVSW", "", 1}}},
    {"MulByte", "F6 E3", C086, 0, {{"F6 E3 ", "MUL", "AL,BL", 2}}},
    {"MulWord", "F7 E3", C086, 0, {{"F7 E3 ", "MUL", "AX,BX", 2}}},
    {"MulMemorySecond", "F6 27", C086, 0, {{"F6 27 ", "MUL", "AL,[BX]", 2}}},
    {"NegWord", "F7 D8", C086, 0, {{"F7 D8 ", "NEG", "AX", 2}}},
    {"TestByteImmediate", "F6 06 34 12 7F", C086, 0, {{"F6 06 1234 7F ", "TEST", "[BYTE PTR +1234h],7Fh", 5}}},
    {"TestWordImmediate", "F7 C3 34 12", C086, 0, {{"F7 C3 1234 ", "TEST", "BX,1234h", 4}}},
    {"Group3Reg1", "F6 C8", C086, 0, {{"F6", "DB", "0F6h", 1}, {"C8", "DB", "0C8h", 1}}},
    {"Group9Reg1", "F7 C8", C086, 0, {{"F7", "DB", "0F7h", 1}, {"C8", "DB", "0C8h", 1}}},
    {"IncByte", "FE C0", C086, 0, {{"FE C0 ", "INC", "AL", 2}}},
    {"Group4Reg2", "FE D0", C086, 0, {{"FE", "DB", "0FEh", 1}, {"D0", "DB", "0D0h", 1}}},
    {"PushMemory", "FF 76 FC", C086, 0, {{"FF 76 FC ", "PUSH", "[WORD PTR BP-04h]", 3}}},
    {"JmpRegister", "FF E0", C086, 0, {{"FF E0 ", "JMP", "AX", 2}}},
    {"JmpFarMemory", "FF 2F", C086, 0, {{"FF 2F ", "JMP", "[DWORD PTR BX]", 2}}},
    {"Group5Reg7", "FF F8", C086, 0, {{"FF", "DB", "0FFh", 1}, {"F8 ", "CLC", "", 1}}},
    // A far CALL or JMP through a register, and MOV r/m,imm or POP r/m with
    // a reg field other than 0, are no instruction.
    {"FarCallRegister", "FF D8 C1", C086, 0, {{"FF", "DB", "0FFh", 1}, {"D8 C1 ", "FADD", "ST,ST(1)", 2}}},
    {"FarJmpRegister", "FF E8 03 00", C086, 0, {{"FF", "DB", "0FFh", 1}, {"E8 0003 ", "CALL", "0007h", 3}}},
    {"MovImmediateReg4", "C6 27 C7 27", C086, 0,
     {{"C6", "DB", "0C6h", 1}, {"27 ", "DAA", "", 1}, {"C7", "DB", "0C7h", 1}, {"27 ", "DAA", "", 1}}},
    {"MovImmediateReg1", "C7 0E 34 12", C086, 0,
     {{"C7", "DB", "0C7h", 1}, {"0E ", "PUSH", "CS", 1}, {"34 12 ", "XOR", "AL,12h", 2}}},
    {"PopReg6", "8F 37 8F C0", C086, 0,
     {{"8F", "DB", "08Fh", 1}, {"37 ", "AAA", "", 1}, {"8F C0 ", "POP", "AX", 2}}},
    {"PopMemory", "8F 06 34 12", C086, 0, {{"8F 06 1234 ", "POP", "[WORD PTR +1234h]", 4}}},
    {"ShlByOne", "D1 E0", C086, 0, {{"D1 E0 ", "SHL", "AX,1", 2}}},
    {"ShrByCl", "D3 E8", C086, 0, {{"D3 E8 ", "SHR", "AX,CL", 2}}},
    {"Group2Reg6", "D0 F0", C086, 0, {{"D0", "DB", "0D0h", 1}, {"F0> ", "", "", 1}}},
    {"ShiftImmediate186", "C0 E0 04", C186, 0, {{"C0 E0 04 ", "SHL", "AL,04h", 3}}},
    {"ShiftImmediateAbove8086", "C0 E0 04", C086, 0, {{"C0", "DB", "0C0h", 1}, {"E0 04 ", "LOOPNE", "SHORT 0007h", 2}}},
    {"SarImmediate", "C1 F8 02", C386, 0, {{"C1 F8 02 ", "SAR", "AX,02h", 3}}},
    {"Int3", "CC", C086, 0, {{"CC ", "INT", "3", 1}}},
    // 82h runs as the 80h group.
    {"Group1At82", "82 C0 05 82 3E 34 12 FF", C086, 0,
     {{"82 C0 05 ", "ADD", "AL,05h", 3}, {"82 3E 1234 FF ", "CMP", "[BYTE PTR +1234h],FFh", 5}}},
    {"GapD6", "D6", C086, 0, {{"D6", "DB", "0D6h", 1}}},
    // AAM and AAD take their base as an immediate byte, shown unless it is 10.
    {"AamAadBase", "D4 0A D5 0A D4 10 D5 07", C086, 0,
     {{"D4 0A ", "AAM", "", 2}, {"D5 0A ", "AAD", "", 2}, {"D4 10 ", "AAM", "10h", 2}, {"D5 07 ", "AAD", "07h", 2}}},
    {"AadKeepsStep", "D5 0A BF 10 27", C086, 0, {{"D5 0A ", "AAD", "", 2}, {"BF 2710 ", "MOV", "DI,2710h", 3}}},
    {"Str286", "0F 00 C8", C286, 0, {{"0F 00 C8 ", "STR", "AX", 3}}},
    {"Arpl286", "63 C3", C286, 0, {{"63 C3 ", "ARPL", "BX,AX", 2}}},
    // ARPL has 16-bit operands whatever the operand size.
    {"ArplOperandSize", "66 63 C3 66 63 07", C386, 0,
     {{"66| 63 C3 ", "ARPL", "BX,AX", 3}, {"66| 63 07 ", "ARPL", "[WORD PTR BX],AX", 3}}},
    {"ArplAbove8086", "63 C3", C086, 0, {{"63", "DB", "'c'", 1}, {"C3 ", "RET", "", 1}}},
    {"ImulImmediateWord", "69 C3 34 12", C186, 0, {{"69 C3 1234 ", "IMUL", "AX,BX,1234h", 4}}},
    {"ImulImmediateByteSigned", "6B C3 FE", C186, 0, {{"6B C3 FE ", "IMUL", "AX,BX,-02h", 3}}},
    {"Bound", "62 07", C186, 0, {{"62 07 ", "BOUND", "AX,[BX]", 2}}},
    {"Leave", "C9", C186, 0, {{"C9 ", "LEAVE", "", 1}}},
    {"JzNear", "0F 84 FE FF", C386, 0x100, {{"0F 84 FFFE ", "JZ", "0102h", 4}}},
    {"Setz", "0F 94 C0", C386, 0, {{"0F 94 C0 ", "SETZ", "AL", 3}}},
    {"ShldImmediate", "0F A4 C3 04", C386, 0, {{"0F A4 C3 04 ", "SHLD", "BX,AX,04h", 4}}},
    {"ShrdCl", "0F AD C3", C386, 0, {{"0F AD C3 ", "SHRD", "BX,AX,CL", 3}}},
    {"PushFs", "0F A0", C386, 0, {{"0F A0 ", "PUSH", "FS", 2}}},
    {"PopGs", "0F A9", C386, 0, {{"0F A9 ", "POP", "GS", 2}}},
    {"BtImmediate", "0F BA E0 05", C386, 0, {{"0F BA E0 05 ", "BT", "AX,05h", 4}}},
    {"Group8Reg0", "0F BA C0 05", C386, 0, {{"0F", "DB", "00Fh", 1}, {"BA 05C0 ", "MOV", "DX,05C0h", 3}}},
    {"Lgdt", "0F 01 16 34 12", C286, 0, {{"0F 01 16 1234 ", "LGDT", "[+1234h]", 5}}},
    {"Smsw", "0F 01 E0", C286, 0, {{"0F 01 E0 ", "SMSW", "AX", 3}}},
    {"Clts286", "0F 06", C286, 0, {{"0F 06 ", "CLTS", "", 2}}},
    {"CltsAbove186", "0F 06", C186, 0, {{"0F", "DB", "00Fh", 1}, {"06 ", "PUSH", "ES", 1}}},
    {"Lar", "0F 02 C3", C286, 0, {{"0F 02 C3 ", "LAR", "AX,BX", 3}}},
    {"ImulTwoByte", "0F AF C3", C386, 0, {{"0F AF C3 ", "IMUL", "AX,BX", 3}}},
    {"Lss", "0F B2 07", C386, 0, {{"0F B2 07 ", "LSS", "AX,[BX]", 3}}},
    {"TwoByteGapRow", "0F FF", C386, 0, {{"0F", "DB", "00Fh", 1}, {"FF", "DB", "0FFh", 1}}},
    {"TwoByteGapInRow", "0F A2 34 12", C386, 0, {{"0F", "DB", "00Fh", 1}, {"A2 1234 ", "MOV", "[1234h],AL", 3}}},
    {"SecondByteMissing", "0F", C386, 0, {{"0F", "DB", "00Fh", 1}}},
    // Moves to and from special registers: bit 1 of the second byte is the
    // direction, the r/m field names a 32-bit register whatever the mod bits.
    {"MovFromTestRegister", "0F 24 C3", C386, 0, {{"0F 24 C3 ", "MOV", "EBX,TR0", 3}}},
    {"MovToTestRegister", "0F 26 F3", C386, 0, {{"0F 26 F3 ", "MOV", "TR6,EBX", 3}}},
    {"MovFromDebugRegister", "0F 21 F8", C386, 0, {{"0F 21 F8 ", "MOV", "EAX,DR7", 3}}},
    {"MovToDebugRegister", "0F 23 C8", C386, 0, {{"0F 23 C8 ", "MOV", "DR1,EAX", 3}}},
    {"MovFromControlRegisterMemoryMod", "0F 20 06 34 12", C386, 0,
     {{"0F 20 06 ", "MOV", "ESI,CR0", 3}, {"34 12 ", "XOR", "AL,12h", 2}}},
    {"MovToControlRegisterMod1", "0F 22 46 90", C386, 0, {{"0F 22 46 ", "MOV", "CR0,ESI", 3}, {"90 ", "NOP", "", 1}}},
    {"MovSpecialRegisterUnusedSegment", "2E 0F 20 C3", C386, 0, {{"2E ", "SEGCS", "", 1}, {"0F 20 C3 ", "MOV", "EBX,CR0", 3}}},
    {"InWordImmediate", "E5 60", C086, 0, {{"E5 60 ", "IN", "AX,60h", 2}}},
    {"InDwordImmediate", "66 E5 60", C386, 0, {{"66| E5 60 ", "IN", "EAX,60h", 3}}},
    {"OutWordImmediate", "E7 60", C086, 0, {{"E7 60 ", "OUT", "60h,AX", 2}}},
    {"OutByteImmediate", "E6 60", C086, 0, {{"E6 60 ", "OUT", "60h,AL", 2}}},
    {"InOutDx", "ED EE EF", C086, 0, {{"ED ", "IN", "AX,DX", 1}, {"EE ", "OUT", "DX,AL", 1}, {"EF ", "OUT", "DX,AX", 1}}},
    {"OutDxDword", "66 EF", C386, 0, {{"66| EF ", "OUT", "DX,EAX", 2}}},
    {"XchgAccumulator", "91 97", C086, 0, {{"91 ", "XCHG", "AX,CX", 1}, {"97 ", "XCHG", "AX,DI", 1}}},
    {"XchgAccumulator32", "66 92", C386, 0, {{"66| 92 ", "XCHG", "EAX,EDX", 2}}},
    {"MovByteRegImmediate", "B4 12", C086, 0, {{"B4 12 ", "MOV", "AH,12h", 2}}},
    {"MovWordRegImmediate", "BF 34 12", C086, 0, {{"BF 1234 ", "MOV", "DI,1234h", 3}}},
    {"SegmentPushPop", "07 1E 17 0E", C086, 0,
     {{"07 ", "POP", "ES", 1}, {"1E ", "PUSH", "DS", 1}, {"17 ", "POP", "SS", 1}, {"0E ", "PUSH", "CS", 1}}},
    {"NoOperandOnes", "27 3F D7 9B CE CF CB", C086, 0,
     {{"27 ", "DAA", "", 1}, {"3F ", "AAS", "", 1}, {"D7 ", "XLATB", "", 1}, {"9B ", "WAIT", "", 1},
      {"CE ", "INTO", "", 1}, {"CF ", "IRET", "", 1}, {"CB ", "RETF", "", 1}}},
    {"RetfImmediate", "CA 04 00", C086, 0, {{"CA 0004 ", "RETF", "0004h", 3}}},
    {"TestAccumulator", "A8 7F A9 34 12", C086, 0, {{"A8 7F ", "TEST", "AL,7Fh", 2}, {"A9 1234 ", "TEST", "AX,1234h", 3}}},
    {"MovFromFsGs", "8C E0 8C E8", C086, 0, {{"8C E0 ", "MOV", "AX,FS", 2}, {"8C E8 ", "MOV", "AX,GS", 2}}},
    {"SegmentRegister6", "8C F0", C086, 0, {{"8C", "DB", "08Ch", 1}, {"F0> ", "", "", 1}}},
    {"SegmentRegister7", "8E F8", C086, 0, {{"8E", "DB", "08Eh", 1}, {"F8 ", "CLC", "", 1}}},
};
// An opcode with an undefined reg field gives one DB line, and the following byte is then decoded
// as an opcode, so the second line depends on what that byte happens to mean: FF F8 ends in CLC,
// but D0 F0 ends in a lone LOCK prefix. Offsets move on accordingly. In FF E8 03 00 the CALL
// starts at 1 and ends at 4, so its target is 4 + 3 = 0007h. A prefix counts as part of the length
// as well: 67 E3 05 at 0100h jumps to 0103h + 5 = 0108h, one more than without it.
INSTANTIATE_TEST_SUITE_P(OpcodeMap, DecodeCase, testing::ValuesIn(OPCODECASES), CASENAME);

// ---------------------------------------------------------------------------
// ModR/M, SIB and displacements.
const CASE ADDRESSINGCASES[] = {
    {"BaseOnly", "8B 07", C086, 0, {{"8B 07 ", "MOV", "AX,[BX]", 2}}},
    {"DirectPositive", "8B 06 34 12", C086, 0, {{"8B 06 1234 ", "MOV", "AX,[+1234h]", 4}}},
    {"DirectNegative", "8B 06 FE FF", C086, 0, {{"8B 06 FFFE ", "MOV", "AX,[-0002h]", 4}}},
    {"BaseIndexDisp16", "8B 80 10 00", C086, 0, {{"8B 80 0010 ", "MOV", "AX,[BX+SI+0010h]", 4}}},
    {"Disp8Negative80", "8B 46 80", C086, 0, {{"8B 46 80 ", "MOV", "AX,[BP-80h]", 3}}},
    {"Disp8Zero", "8B 46 00", C086, 0, {{"8B 46 00 ", "MOV", "AX,[BP+00h]", 3}}},
    {"Disp8Positive7F", "8B 46 7F", C086, 0, {{"8B 46 7F ", "MOV", "AX,[BP+7Fh]", 3}}},
    {"Mod0Forms16", "8B 00 8B 01 8B 02 8B 03 8B 04 8B 05 8B 0F", C086, 0,
     {{"8B 00 ", "MOV", "AX,[BX+SI]", 2}, {"8B 01 ", "MOV", "AX,[BX+DI]", 2}, {"8B 02 ", "MOV", "AX,[BP+SI]", 2},
      {"8B 03 ", "MOV", "AX,[BP+DI]", 2}, {"8B 04 ", "MOV", "AX,[SI]", 2}, {"8B 05 ", "MOV", "AX,[DI]", 2},
      {"8B 0F ", "MOV", "CX,[BX]", 2}}},
    {"Mod1Forms16", "8B 40 01 8B 41 02 8B 42 03 8B 43 04 8B 44 05 8B 45 06 8B 46 07 8B 47 08", C086, 0,
     {{"8B 40 01 ", "MOV", "AX,[BX+SI+01h]", 3}, {"8B 41 02 ", "MOV", "AX,[BX+DI+02h]", 3},
      {"8B 42 03 ", "MOV", "AX,[BP+SI+03h]", 3}, {"8B 43 04 ", "MOV", "AX,[BP+DI+04h]", 3},
      {"8B 44 05 ", "MOV", "AX,[SI+05h]", 3}, {"8B 45 06 ", "MOV", "AX,[DI+06h]", 3},
      {"8B 46 07 ", "MOV", "AX,[BP+07h]", 3}, {"8B 47 08 ", "MOV", "AX,[BX+08h]", 3}}},
    {"Mod2Bp", "8B 96 34 12", C086, 0, {{"8B 96 1234 ", "MOV", "DX,[BP+1234h]", 4}}},
    {"SibScale4", "67 8B 04 98", C386, 0, {{"67| 8B 04 98 ", "MOV", "AX,[EAX+EBX*4]", 4}}},
    {"SibScale1", "67 8B 04 18", C386, 0, {{"67| 8B 04 18 ", "MOV", "AX,[EAX+EBX*1]", 4}}},
    {"SibEspBase", "67 8B 44 24 08", C386, 0, {{"67| 8B 44 24 08 ", "MOV", "AX,[ESP+08h]", 5}}},
    {"SibEbpBase", "67 8B 44 25 08", C386, 0, {{"67| 8B 44 25 08 ", "MOV", "AX,[EBP+08h]", 5}}},
    {"SibNoBaseNoIndex", "67 8B 04 25 78 56 34 12", C386, 0, {{"67| 8B 04 25 12345678 ", "MOV", "AX,[+12345678h]", 8}}},
    {"SibNoBaseScale8", "67 8B 04 DD 78 56 34 12", C386, 0, {{"67| 8B 04 DD 12345678 ", "MOV", "AX,[+EBX*8+12345678h]", 8}}},
    {"SibNoIndex", "67 8B 04 E0", C386, 0, {{"67| 8B 04 E0 ", "MOV", "AX,[EAX]", 4}}},
    {"SibMod2Scale2", "67 8B 84 6E 78 56 34 12", C386, 0, {{"67| 8B 84 6E 12345678 ", "MOV", "AX,[ESI+EBP*2+12345678h]", 8}}},
    {"SibEspNegative", "67 8B 4C 24 FC", C386, 0, {{"67| 8B 4C 24 FC ", "MOV", "CX,[ESP-04h]", 5}}},
    {"Direct32", "67 8B 05 78 56 34 12", C386, 0, {{"67| 8B 05 12345678 ", "MOV", "AX,[+12345678h]", 7}}},
    {"Ebp32Disp8", "67 8B 45 08", C386, 0, {{"67| 8B 45 08 ", "MOV", "AX,[EBP+08h]", 4}}},
    {"Edi32Disp32", "67 8B 87 78 56 34 12", C386, 0, {{"67| 8B 87 12345678 ", "MOV", "AX,[EDI+12345678h]", 7}}},
    {"Disp32MostNegative", "67 8B 80 00 00 00 80", C386, 0, {{"67| 8B 80 80000000 ", "MOV", "AX,[EAX+80000000h]", 7}}},
    {"Disp32Negative", "67 8B 80 FE FF FF FF", C386, 0, {{"67| 8B 80 FFFFFFFE ", "MOV", "AX,[EAX-00000002h]", 7}}},
    {"BothSizes", "67 66 8B 04 98", C386, 0, {{"67| 66| 8B 04 98 ", "MOV", "EAX,[EAX+EBX*4]", 5}}},
    {"Registers32", "66 8B C3", C386, 0, {{"66| 8B C3 ", "MOV", "EAX,EBX", 3}}},
    {"Registers16", "8B C3", C086, 0, {{"8B C3 ", "MOV", "AX,BX", 2}}},
    {"Registers8", "8A C3", C086, 0, {{"8A C3 ", "MOV", "AL,BL", 2}}},
    {"RegisterFour8", "8A C4", C086, 0, {{"8A C4 ", "MOV", "AL,AH", 2}}},
    {"RegisterFour16", "8B C4", C086, 0, {{"8B C4 ", "MOV", "AX,SP", 2}}},
    {"RegisterFour32", "66 8B C4", C386, 0, {{"66| 8B C4 ", "MOV", "EAX,ESP", 3}}},
};
// The code text shows a displacement as stored and the operand shows it signed: FE FF is FFFE in
// one and -0002h in the other. The digits follow the stored width, so a zero byte still prints as
// +00h. The 32-bit value 80000000h is printed with a plus sign, unlike the byte 80h, which becomes
// -80h. A SIB byte splits into scale, index and base: 98h is 10 011 000, giving EAX+EBX*4. Index
// 100 means no index, so E0h is just [EAX], and base 101 with mod 0 means a 32-bit displacement
// without a base.
INSTANTIATE_TEST_SUITE_P(Addressing, DecodeCase, testing::ValuesIn(ADDRESSINGCASES), CASENAME);

// A 32-bit code segment (SEGDBIT set): the prefixes select 16-bit sizes.
const CASE SEGMENT32CASES[] = {
    {"Seg32Sib", "8B 04 98", C386, 0, {{"8B 04 98 ", "MOV", "EAX,[EAX+EBX*4]", 3}}, true},
    {"Seg32OperandPrefix", "66 8B 07", C386, 0, {{"66| 8B 07 ", "MOV", "AX,[EDI]", 3}}, true},
    {"Seg32AddressPrefix", "67 8B 07", C386, 0, {{"67| 8B 07 ", "MOV", "EAX,[BX]", 3}}, true},
    {"Seg32IncCwde", "40 98", C386, 0, {{"40 ", "INC", "EAX", 1}, {"98 ", "CWDE", "", 1}}, true},
    {"Seg32Call", "E8 78 56 34 12", C386, 0, {{"E8 12345678 ", "CALL", "1234567Dh", 5}}, true},
    {"Seg32MovImmediate", "B8 78 56 34 12", C386, 0, {{"B8 12345678 ", "MOV", "EAX,12345678h", 5}}, true},
    {"Seg32FarPointer", "9A 78 56 34 12 00 10", C386, 0, {{"9A 12345678r 1000s ", "CALL", "1000h:12345678h", 7}}, true},
    {"Seg32Les", "C4 07", C386, 0, {{"C4 07 ", "LES", "EAX,[EDI]", 2}}, true},
    {"Seg32FarCall", "FF 1F", C386, 0, {{"FF 1F ", "CALL", "[FWORD PTR EDI]", 2}}, true},
    {"Seg32DirectOffset", "A1 78 56 34 12", C386, 0, {{"A1 12345678 ", "MOV", "EAX,[12345678h]", 5}}, true},
    {"Seg32CallOperandPrefix", "66 E8 FD FF", C386, 0x100, {{"66| E8 FFFD ", "CALL", "0101h", 4}}, true},
    {"Seg32FarCallOperandPrefix", "66 FF 1F", C386, 0, {{"66| FF 1F ", "CALL", "[DWORD PTR EDI]", 3}}, true},
    {"Seg32CountRegister", "E3 FE 67 E3 FE E2 FE 67 E2 FE", C386, 0x100,
     {{"E3 FE ", "JECXZ", "SHORT 0100h", 2}, {"67| E3 FE ", "JCXZ", "SHORT 0103h", 3},
      {"E2 FE ", "LOOP", "SHORT 0105h", 2}, {"67| E2 FE ", "LOOP", "SHORT 0108h,CX", 3}},
     true},
    // The emulated instruction after an emulator call uses the segment's
    // address size although no prefix handling runs for it.
    {"Seg32Emulated", "CD 35 04 24", C086, 0,
     {{"CD 35 ", "INT", "35h ; F-P Emulator Linkage", 2}, {"04 24 ", "EMU_FLD", "[DWORD PTR ESP] ; Emulated Operation", 2}},
     true},
};
// Targets are worked out from the running address, as in Seg32CountRegister: the instructions
// start at 0100h, 0102h, 0105h and 0107h, and the displacement FEh takes two off the end of each,
// giving 0100h, 0103h, 0105h and 0108h. With the 66 prefix a near call has a 16-bit displacement,
// so 66 E8 FD FF at 0100h goes to 0104h - 3 = 0101h. In Seg32Emulated the byte 04 asks for a SIB
// byte, which 24h supplies; with 16-bit addressing it would mean [SI] and leave the 24h for the
// next line.
INSTANTIATE_TEST_SUITE_P(Segment32, DecodeCase, testing::ValuesIn(SEGMENT32CASES), CASENAME);

// ---------------------------------------------------------------------------
// Operand texts.
const CASE OPERANDCASES[] = {
    {"MemoryFirstHasSize", "89 46 06", C086, 0, {{"89 46 06 ", "MOV", "[WORD PTR BP+06h],AX", 3}}},
    {"MemorySecondNoSize", "8B 46 06", C086, 0, {{"8B 46 06 ", "MOV", "AX,[BP+06h]", 3}}},
    {"SegmentSecond", "26 8B 07", C086, 0, {{"26: 8B 07 ", "MOV", "AX,[ES: BX]", 3}}},
    {"SegmentFirst", "26 89 07", C086, 0, {{"26: 89 07 ", "MOV", "[ES: WORD PTR BX],AX", 3}}},
    {"SegmentSs", "36 8B 46 FE", C086, 0, {{"36: 8B 46 FE ", "MOV", "AX,[SS: BP-02h]", 4}}},
    {"SegmentDsByte", "3E 88 47 02", C086, 0, {{"3E: 88 47 02 ", "MOV", "[DS: BYTE PTR BX+02h],AL", 4}}},
    {"SegmentFs", "64 8B 07", C386, 0, {{"64: 8B 07 ", "MOV", "AX,[FS: BX]", 3}}},
    {"SegmentGsOffset", "65 A1 34 12", C386, 0, {{"65: A1 1234 ", "MOV", "AX,[GS: 1234h]", 4}}},
    {"ByteImmediateToMemory", "C6 06 34 12 FF", C086, 0, {{"C6 06 1234 FF ", "MOV", "[BYTE PTR +1234h],FFh", 5}}},
    {"WordImmediateWithSegment", "26 C7 06 34 12 78 56", C086, 0, {{"26: C7 06 1234 5678 ", "MOV", "[ES: WORD PTR +1234h],5678h", 7}}},
    {"DwordMemory", "66 89 07", C386, 0, {{"66| 89 07 ", "MOV", "[DWORD PTR BX],EAX", 3}}},
    {"FarCallMemory", "FF 1E 34 12", C086, 0, {{"FF 1E 1234 ", "CALL", "[DWORD PTR +1234h]", 4}}},
    {"PushWithSegment", "26 FF 37", C086, 0, {{"26: FF 37 ", "PUSH", "[ES: WORD PTR BX]", 3}}},
    {"MulSegmentSecond", "26 F7 27", C086, 0, {{"26: F7 27 ", "MUL", "AX,[ES: BX]", 3}}},
    {"LesNoSize", "C4 1E 34 12", C086, 0, {{"C4 1E 1234 ", "LES", "BX,[+1234h]", 4}}},
    {"LesWithSegment", "2E C4 07", C086, 0, {{"2E: C4 07 ", "LES", "AX,[CS: BX]", 3}}},
    {"LeaRegisterForm", "8D C3", C086, 0, {{"8D C3 ", "LEA", "AX,[BX]", 2}}},
    {"LeaWithSegment", "2E 8D 07", C086, 0, {{"2E: 8D 07 ", "LEA", "AX,[CS: BX]", 3}}},
    {"OffsetLoad", "A1 34 12", C086, 0, {{"A1 1234 ", "MOV", "AX,[1234h]", 3}}},
    {"OffsetLoadSegment", "26 A0 34 12", C086, 0, {{"26: A0 1234 ", "MOV", "AL,[ES: 1234h]", 4}}},
    {"OffsetStore", "A2 34 12", C086, 0, {{"A2 1234 ", "MOV", "[1234h],AL", 3}}},
    {"OffsetAddress32", "67 A1 78 56 34 12", C386, 0, {{"67| A1 12345678 ", "MOV", "AX,[12345678h]", 6}}},
    {"FarPointer", "9A 34 12 00 10", C086, 0, {{"9A 1234r 1000s ", "CALL", "1000h:1234h", 5}}},
    {"FarJump", "EA 34 12 00 10", C086, 0, {{"EA 1234r 1000s ", "JMP", "1000h:1234h", 5}}},
    // The offset of a far pointer follows the operand size, not the address size.
    {"FarPointerOperandSize", "66 9A 78 56 34 12 00 10", C386, 0, {{"66| 9A 12345678r 1000s ", "CALL", "1000h:12345678h", 8}}},
    {"FarPointerAddressSize", "67 9A 78 56 34 12 00 10", C386, 0,
     {{"67| 9A 5678r 1234s ", "CALL", "1234h:5678h", 6}, {"00 10 ", "ADD", "[BYTE PTR BX+SI],DL", 2}}},
    {"FarMemoryOperandSize", "66 FF 1F 67 FF 1F 66 FF 2E 34 12", C386, 0,
     {{"66| FF 1F ", "CALL", "[FWORD PTR BX]", 3}, {"67| FF 1F ", "CALL", "[DWORD PTR EDI]", 3},
      {"66| FF 2E 1234 ", "JMP", "[FWORD PTR +1234h]", 5}}},
    {"ShortJumpToItself", "EB FE", C086, 0x100, {{"EB FE ", "JMP", "SHORT 0100h", 2}}},
    {"ShortJz", "74 05", C086, 0x100, {{"74 05 ", "JZ", "SHORT 0107h", 2}}},
    {"ShortJumpBackWraps", "EB 80", C086, 0, {{"EB 80 ", "JMP", "SHORT FF82h", 2}}},
    {"Loop", "E2 FE", C086, 0x100, {{"E2 FE ", "LOOP", "SHORT 0100h", 2}}},
    {"NearCallBack", "E8 FD FF", C086, 0x100, {{"E8 FFFD ", "CALL", "0100h", 3}}},
    {"NearCallWraps", "E8 20 00", C086, 0xFFF0, {{"E8 0020 ", "CALL", "0013h", 3}}},
    {"NearJumpFarBack", "E9 00 80", C086, 0x100, {{"E9 8000 ", "JMP", "8103h", 3}}},
    // The displacement of a near jump follows the operand size; the count
    // register of LOOP follows the address size and is shown when it is not
    // the segment's own.
    {"NearCallOperandSize", "66 E8 FA FF FF FF", C386, 0x100, {{"66| E8 FFFFFFFA ", "CALL", "00000100h", 6}}},
    {"NearJzOperandSize", "66 0F 84 00 01 00 00", C386, 0, {{"66| 0F 84 00000100 ", "JZ", "00000107h", 7}}},
    {"NearCallAddressSize", "67 E8 78 56 34 12", C386, 0,
     {{"67| E8 5678 ", "CALL", "567Ch", 4}, {"34 12 ", "XOR", "AL,12h", 2}}},
    {"NearJmpAddressSize", "67 E9 00 00 67 0F 84 FE FF", C386, 0x100,
     {{"67| E9 0000 ", "JMP", "0104h", 4}, {"67| 0F 84 FFFE ", "JZ", "0107h", 5}}},
    {"LoopCountRegister", "67 E2 FE 67 E1 FE 67 E0 FE 66 E2 FE", C386, 0x100,
     {{"67| E2 FE ", "LOOP", "SHORT 0101h,ECX", 3}, {"67| E1 FE ", "LOOPE", "SHORT 0104h,ECX", 3},
      {"67| E0 FE ", "LOOPNE", "SHORT 0107h,ECX", 3}, {"66| E2 FE ", "LOOP", "SHORT 010Ah", 3}}},
    {"SignedByteImmediate", "83 C0 FF", C086, 0, {{"83 C0 FF ", "ADD", "AX,-01h", 3}}},
    {"SignedBytePositive", "83 C0 10", C086, 0, {{"83 C0 10 ", "ADD", "AX,+10h", 3}}},
    {"SignedByteImmediate32", "66 83 C0 FF", C386, 0, {{"66| 83 C0 FF ", "ADD", "EAX,-01h", 4}}},
    {"UnsignedByteImmediate", "80 C0 FF", C086, 0, {{"80 C0 FF ", "ADD", "AL,FFh", 3}}},
    {"DwordImmediate", "66 81 C3 78 56 34 12", C386, 0, {{"66| 81 C3 12345678 ", "ADD", "EBX,12345678h", 7}}},
    {"ImulSignedByte", "6B C0 F0", C386, 0, {{"6B C0 F0 ", "IMUL", "AX,AX,-10h", 3}}},
    {"PushByte", "6A FF", C386, 0, {{"6A FF ", "PUSH", "FFh", 2}}},
    {"PushWord", "68 34 12", C386, 0, {{"68 1234 ", "PUSH", "1234h", 3}}},
    {"PushDword", "66 68 78 56 34 12", C386, 0, {{"66| 68 12345678 ", "PUSH", "12345678h", 6}}},
    {"Enter", "C8 04 00 00", C386, 0, {{"C8 0004 00 ", "ENTER", "0004h,00h", 4}}},
    {"RetImmediate", "C2 04 00", C086, 0, {{"C2 0004 ", "RET", "0004h", 3}}},
    {"IntNoComment", "CD 21", C086, 0, {{"CD 21 ", "INT", "21h", 2}}},
    {"InImmediate", "E4 60", C086, 0, {{"E4 60 ", "IN", "AL,60h", 2}}},
    {"InDx", "EC", C086, 0, {{"EC ", "IN", "AL,DX", 1}}},
    {"MovFromSegment", "8C D8", C086, 0, {{"8C D8 ", "MOV", "AX,DS", 2}}},
    {"MovToSegment", "8E D8", C086, 0, {{"8E D8 ", "MOV", "DS,AX", 2}}},
    {"SegmentUnusedByRegisters", "2E 8C D8", C086, 0, {{"2E ", "SEGCS", "", 1}, {"8C D8 ", "MOV", "AX,DS", 2}}},
    {"MovFromControlRegister", "0F 20 C3", C386, 0, {{"0F 20 C3 ", "MOV", "EBX,CR0", 3}}},
    {"MovToControlRegister", "0F 22 D8", C386, 0, {{"0F 22 D8 ", "MOV", "CR3,EAX", 3}}},
    {"SegmentUnusedByString", "26 A4", C086, 0, {{"26 ", "SEGES", "", 1}, {"A4 ", "MOVSB", "", 1}}},
    {"OperandCutAt32", "67 66 26 C7 84 98 78 56 34 12 EF CD AB 89", C386, 0,
     {{"67| 66| 26: C7 84 98 12345678 89", "MOV", "[ES: DWORD PTR EAX+EBX*4+1234567,89ABCDEFh", 14}}},
};
// A 16-bit target wraps within the segment: E8 20 00 at FFF0h ends at FFF3h, and adding 20h gives
// 0013h. With a 32-bit operand size the target has eight digits instead. Sign depends on the
// opcode: FFh after 83 is shown as -01h, after 80 as FFh. OperandCutAt32 pins the text limit. Its
// first operand stops after 32 characters, before the last digit of the displacement, and its code
// text also stops at 32, after the first two digits of the immediate, yet the length still counts
// all 14 bytes.
INSTANTIATE_TEST_SUITE_P(Operands, DecodeCase, testing::ValuesIn(OPERANDCASES), CASENAME);

// ---------------------------------------------------------------------------
// Floating point and the emulator calls.
const CASE FLOATCASES[] = {
    {"Fld1", "D9 E8", C086, 0, {{"D9 E8 ", "FLD1", "", 2}}},
    {"Constants", "D9 EC D9 ED D9 EE", C086, 0,
     {{"D9 EC ", "FLDLG2", "", 2}, {"D9 ED ", "FLDLN2", "", 2}, {"D9 EE ", "FLDZ", "", 2}}},
    {"Fsin", "D9 FE", C086, 0, {{"D9 FE ", "FSIN", "", 2}}},
    {"NoOperandRows", "D9 D0 D9 E4 D9 E5 D9 F0 D9 F5 D9 FF", C086, 0,
     {{"D9 D0 ", "FNOP", "", 2}, {"D9 E4 ", "FTST", "", 2}, {"D9 E5 ", "FXAM", "", 2},
      {"D9 F0 ", "F2XM1", "", 2}, {"D9 F5 ", "FPREM1", "", 2}, {"D9 FF ", "FCOS", "", 2}}},
    {"ControlRow", "DB E0 DB E4", C086, 0, {{"DB E0 ", "FENI", "", 2}, {"DB E4 ", "FSETPM", "", 2}}},
    {"StackTop", "D8 C1", C086, 0, {{"D8 C1 ", "FADD", "ST,ST(1)", 2}}},
    {"StackTopDivr", "D8 F9", C086, 0, {{"D8 F9 ", "FDIVR", "ST,ST(1)", 2}}},
    {"StackOther", "DC C1", C086, 0, {{"DC C1 ", "FADD", "ST(1),ST", 2}}},
    {"Faddp", "DE C1", C086, 0, {{"DE C1 ", "FADDP", "ST(1),ST", 2}}},
    // With ST(i) as the destination, reg 4..7 name FSUBR, FSUB, FDIVR, FDIV
    // (and their popping forms), the reverse of D8's order.
    {"StackOtherSubDiv", "DC E1 DC E9 DC F1 DC F9", C086, 0,
     {{"DC E1 ", "FSUBR", "ST(1),ST", 2}, {"DC E9 ", "FSUB", "ST(1),ST", 2},
      {"DC F1 ", "FDIVR", "ST(1),ST", 2}, {"DC F9 ", "FDIV", "ST(1),ST", 2}}},
    {"PoppingSubDiv", "DE E1 DE E9 DE F1 DE F9", C086, 0,
     {{"DE E1 ", "FSUBRP", "ST(1),ST", 2}, {"DE E9 ", "FSUBP", "ST(1),ST", 2},
      {"DE F1 ", "FDIVRP", "ST(1),ST", 2}, {"DE F9 ", "FDIVP", "ST(1),ST", 2}}},
    {"StackTopSubDiv", "D8 E1 D8 E9 D8 F1", C086, 0,
     {{"D8 E1 ", "FSUB", "ST,ST(1)", 2}, {"D8 E9 ", "FSUBR", "ST,ST(1)", 2}, {"D8 F1 ", "FDIV", "ST,ST(1)", 2}}},
    {"FstpStack", "DD D9", C086, 0, {{"DD D9 ", "FSTP", "ST(1)", 2}}},
    {"FfreeFucom", "DD C1 DD E1 DD E9", C086, 0,
     {{"DD C1 ", "FFREE", "ST(1)", 2}, {"DD E1 ", "FUCOM", "ST(1)", 2}, {"DD E9 ", "FUCOMP", "ST(1)", 2}}},
    {"Fxch", "D9 C9", C086, 0, {{"D9 C9 ", "FXCH", "ST(1)", 2}}},
    {"FstswAx", "DF E0", C086, 0, {{"DF E0 ", "FSTSW", "AX", 2}}},
    {"Fcompp", "DE D9", C086, 0, {{"DE D9 ", "FCOMPP", "", 2}}},
    {"Fucompp", "DA E9", C086, 0, {{"DA E9 ", "FUCOMPP", "", 2}}},
    {"Finit", "DB E3", C086, 0, {{"DB E3 ", "FINIT", "", 2}}},
    {"RowGap", "D9 D1", C086, 0, {{"D9", "DB", "0D9h", 1}, {"D1", "DB", "0D1h", 1}}},
    {"RegisterFormGap", "DE D0", C086, 0, {{"DE", "DB", "0DEh", 1}, {"D0", "DB", "0D0h", 1}}},
    {"RegisterFormGapDd", "DD C9", C086, 0, {{"DD", "DB", "0DDh", 1}, {"C9", "DB", "0C9h", 1}}},
    {"RowGapThenIn", "DB E5", C086, 0, {{"DB", "DB", "0DBh", 1}, {"E5 ", "IN", "AX", 1}}},
    {"MemoryFormGap", "D9 0E 34 12", C086, 0,
     {{"D9", "DB", "0D9h", 1}, {"0E ", "PUSH", "CS", 1}, {"34 12 ", "XOR", "AL,12h", 2}}},
    {"MemoryFormGapsDb", "DB 26 90 DB 36 90", C086, 0,
     {{"DB", "DB", "0DBh", 1}, {"26 ", "SEGES", "", 1}, {"90 ", "NOP", "", 1},
      {"DB", "DB", "0DBh", 1}, {"36 ", "SEGSS", "", 1}, {"90 ", "NOP", "", 1}}},
    {"MemoryFormGapsDdDf", "DD 2E 90 DF 0E", C086, 0,
     {{"DD", "DB", "0DDh", 1}, {"2E ", "SEGCS", "", 1}, {"90 ", "NOP", "", 1},
      {"DF", "DB", "0DFh", 1}, {"0E ", "PUSH", "CS", 1}}},
    {"LongReal", "DD 46 F8", C086, 0, {{"DD 46 F8 ", "FLD", "[QWORD PTR BP-08h]", 3}}},
    {"DwordInteger", "DB 46 FC", C086, 0, {{"DB 46 FC ", "FILD", "[DWORD PTR BP-04h]", 3}}},
    {"WordInteger", "DF 46 FC", C086, 0, {{"DF 46 FC ", "FILD", "[WORD PTR BP-04h]", 3}}},
    {"QwordInteger", "DF 6E F8", C086, 0, {{"DF 6E F8 ", "FILD", "[QWORD PTR BP-08h]", 3}}},
    {"TempReal", "DB 7E F6", C086, 0, {{"DB 7E F6 ", "FSTP", "[TBYTE PTR BP-0Ah]", 3}}},
    {"ControlWord", "D9 7E FE", C086, 0, {{"D9 7E FE ", "FSTCW", "[WORD PTR BP-02h]", 3}}},
    {"Environment", "D9 76 F2", C086, 0, {{"D9 76 F2 ", "FSTENV", "[BP-0Eh]", 3}}},
    {"PackedDecimal", "DF 76 F6", C086, 0, {{"DF 76 F6 ", "FBSTP", "[TBYTE PTR BP-0Ah]", 3}}},
    {"MemoryForms", "DA 06 34 12 DE 06 34 12 DD 36 34 12 DD 26 34 12 DD 3E 34 12 D9 2E 34 12", C086, 0,
     {{"DA 06 1234 ", "FIADD", "[DWORD PTR +1234h]", 4}, {"DE 06 1234 ", "FIADD", "[WORD PTR +1234h]", 4},
      {"DD 36 1234 ", "FSAVE", "[+1234h]", 4}, {"DD 26 1234 ", "FRSTOR", "[+1234h]", 4},
      {"DD 3E 1234 ", "FSTSW", "[WORD PTR +1234h]", 4}, {"D9 2E 1234 ", "FLDCW", "[WORD PTR +1234h]", 4}}},
    {"MoreMemoryForms", "DF 26 34 12 DB 2E 34 12 DF 3E 34 12 DC 0E 34 12", C086, 0,
     {{"DF 26 1234 ", "FBLD", "[TBYTE PTR +1234h]", 4}, {"DB 2E 1234 ", "FLD", "[TBYTE PTR +1234h]", 4},
      {"DF 3E 1234 ", "FISTP", "[QWORD PTR +1234h]", 4}, {"DC 0E 1234 ", "FMUL", "[QWORD PTR +1234h]", 4}}},
    {"SegmentInside", "2E D9 06 34 12", C086, 0, {{"2E: D9 06 1234 ", "FLD", "[CS: DWORD PTR +1234h]", 5}}},
    {"SegmentKeptRegisterForm", "2E D9 E8", C086, 0, {{"2E: D9 E8 ", "FLD1", "", 3}}},
    {"RepBeforeEscape", "F3 D9 E8", C086, 0, {{"F3> D9 E8 ", "REP FLD1", "", 3}}},
    {"Address32", "67 DD 04 24", C386, 0, {{"67| DD 04 24 ", "FLD", "[QWORD PTR ESP]", 4}}},
    {"WaitThenStore", "9B D9 7E FE", C086, 0, {{"9B ", "WAIT", "", 1}, {"D9 7E FE ", "FSTCW", "[WORD PTR BP-02h]", 3}}},
    {"EmulatedFld", "CD 35 06 34 12", C086, 0,
     {{"CD 35 ", "INT", "35h ; F-P Emulator Linkage", 2},
      {"06 1234 ", "EMU_FLD", "[DWORD PTR +1234h] ; Emulated Operation", 3}}},
    {"EmulatedFadd", "CD 34 46 F8", C086, 0,
     {{"CD 34 ", "INT", "34h ; F-P Emulator Linkage", 2},
      {"46 F8 ", "EMU_FADD", "[DWORD PTR BP-08h] ; Emulated Operation", 2}}},
    {"EmulatedFstp", "CD 39 5E F8", C086, 0,
     {{"CD 39 ", "INT", "39h ; F-P Emulator Linkage", 2},
      {"5E F8 ", "EMU_FSTP", "[QWORD PTR BP-08h] ; Emulated Operation", 2}}},
    {"EmulatedStack", "CD 3A E9", C086, 0,
     {{"CD 3A ", "INT", "3Ah ; F-P Emulator Linkage", 2},
      {"E9 ", "EMU_FSUBP", "ST(1),ST ; Emulated Operation", 1}}},
    {"EmulatedStackDiv", "CD 38 F9 CD 3A F1", C086, 0,
     {{"CD 38 ", "INT", "38h ; F-P Emulator Linkage", 2}, {"F9 ", "EMU_FDIV", "ST(1),ST ; Emulated Operation", 1},
      {"CD 3A ", "INT", "3Ah ; F-P Emulator Linkage", 2}, {"F1 ", "EMU_FDIVRP", "ST(1),ST ; Emulated Operation", 1}}},
    {"EmulatedNothing", "CD 37 C1", C086, 0,
     {{"CD 37 ", "INT", "37h ; F-P Emulator Linkage", 2}, {"C1", "EMU_DB", "0C1h ; Emulated Operation", 1}}},
    {"EmulatedNothingLast", "CD 3B C0", C086, 0,
     {{"CD 3B ", "INT", "3Bh ; F-P Emulator Linkage", 2}, {"C0", "EMU_DB", "0C0h ; Emulated Operation", 1}}},
    {"EmulatedSegmentEs", "CD 3C C6 06 34 12", C086, 0,
     {{"CD 3C ", "INT", "3Ch ; Emulated SEG Prefix", 2},
      {"C6 06 1234 ", "EMU_FIADD", "[ES: WORD PTR +1234h] ; Emulated Operation", 4}}},
    {"EmulatedSegmentCs", "CD 3C 9B 06 34 12", C086, 0,
     {{"CD 3C ", "INT", "3Ch ; Emulated SEG Prefix", 2},
      {"9B 06 1234 ", "EMU_FILD", "[CS: DWORD PTR +1234h] ; Emulated Operation", 4}}},
    {"EmulatedSegmentSs", "CD 3C 5D 46 F8", C086, 0,
     {{"CD 3C ", "INT", "3Ch ; Emulated SEG Prefix", 2},
      {"5D 46 F8 ", "EMU_FLD", "[SS: QWORD PTR BP-08h] ; Emulated Operation", 3}}},
    {"EmulatedSegmentDs", "CD 3C 1F 06 34 12", C086, 0,
     {{"CD 3C ", "INT", "3Ch ; Emulated SEG Prefix", 2},
      {"1F 06 1234 ", "EMU_FILD", "[DS: WORD PTR +1234h] ; Emulated Operation", 4}}},
    {"EmulatedSegmentRegisterForm", "CD 3C D9 C0", C086, 0,
     {{"CD 3C ", "INT", "3Ch ; Emulated SEG Prefix", 2}, {"D9 C0 ", "EMU_FLD", "ST(0) ; Emulated Operation", 2}}},
    {"EmulatedFwait", "CD 3D 90", C086, 0, {{"CD 3D ", "INT", "3Dh ; Emulated FWAIT ", 2}, {"90 ", "NOP", "", 1}}},
    {"FastPath", "CD 3E 55", C086, 0,
     {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"55", "DB", "'U' ; Fast Path Emulations ", 1}}},
    {"FastPathThenNormal", "CD 3E 55 55", C086, 0,
     {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}, {"55", "DB", "'U' ; Fast Path Emulations ", 1},
      {"55 ", "PUSH", "BP", 1}}},
    {"PrefixedIntIsNoCall", "F3 CD 35 06", C086, 0, {{"F3> CD 35 ", "REP INT", "35h", 3}, {"06 ", "PUSH", "ES", 1}}},
    {"SegmentSplitBeforeCall", "2E CD 35", C086, 0,
     {{"2E ", "SEGCS", "", 1}, {"CD 35 ", "INT", "35h ; F-P Emulator Linkage", 2}}},
};
// The number of an emulator call replaces the escape byte: 34h to 3Bh stand for D8h to DFh, so CD
// 35 06 34 12 reads like D9 06 34 12. After 3Ch the next byte holds both escape and segment. Its
// low three bits pick the escape and its top two the segment: C6h is 11 000 110, giving DEh and
// ES, 9Bh gives DBh and CS, 5Dh gives DDh and SS, 1Fh gives DFh and DS. If nothing matches, one
// byte is shown as EMU_DB and the call counts as used.
INSTANTIATE_TEST_SUITE_P(FloatingPoint, DecodeCase, testing::ValuesIn(FLOATCASES), CASENAME);

// ---------------------------------------------------------------------------
// Bytes that run out inside an instruction: the bytes read are all shown,
// the operands that need the missing bytes are empty.
const CASE TRUNCATEDCASES[] = {
    {"DisplacementHalf", "8B 06 34", C086, 0, {{"8B 06 34 ", "MOV", "AX", 3}}},
    {"DisplacementMissing", "8B 46", C086, 0, {{"8B 46 ", "MOV", "AX", 2}}},
    {"ImmediateHalf", "C7 06 34 12 78", C086, 0, {{"C7 06 1234 78 ", "MOV", "[WORD PTR +1234h]", 5}}},
    {"ImmediateMissing", "C6 06 34 12", C086, 0, {{"C6 06 1234 ", "MOV", "[BYTE PTR +1234h]", 4}}},
    {"DisplacementBeforeImmediate", "C7 06 34", C086, 0, {{"C7 06 34 ", "MOV", "", 3}}},
    {"PointerSegmentHalf", "9A 34 12 00", C086, 0, {{"9A 1234r 00s ", "CALL", "", 4}}},
    {"PointerOffsetHalf", "9A 34", C086, 0, {{"9A 34r ", "CALL", "", 2}}},
    {"NearDisplacementHalf", "E8 05", C086, 0, {{"E8 05 ", "CALL", "", 2}}},
    {"NearJumpHalf", "E9 34", C086, 0, {{"E9 34 ", "JMP", "", 2}}},
    {"ShortDisplacementMissing", "74", C086, 0, {{"74 ", "JZ", "", 1}}},
    {"TwoByteJumpHalf", "0F 84 FE", C386, 0, {{"0F 84 FE ", "JZ", "", 3}}},
    {"DwordImmediateHalf", "66 B8 34 12", C386, 0, {{"66| B8 1234 ", "MOV", "EAX", 4}}},
    {"OffsetHalf", "A1 34", C086, 0, {{"A1 34 ", "MOV", "AX", 2}}},
    {"OffsetMissing", "A0", C086, 0, {{"A0 ", "MOV", "AL", 1}}},
    {"OffsetMissingFirst", "A2", C086, 0, {{"A2 ", "MOV", ",AL", 1}}},
    {"InterruptNumberMissing", "CD", C086, 0, {{"CD ", "INT", "", 1}}},
    {"AamBaseMissing", "D4", C086, 0, {{"D4 ", "AAM", "", 1}}},
    {"EnterHalf", "C8 04", C186, 0, {{"C8 04 ", "ENTER", "", 2}}},
    {"SibMissing", "67 8B 04", C386, 0, {{"67| 8B 04 ", "MOV", "AX", 3}}},
    {"SibMissingBeforeImmediate", "67 C7 04", C386, 0, {{"67| C7 04 ", "MOV", "", 3}}},
    {"SibDisplacementMissing", "67 8B 44 24", C386, 0, {{"67| 8B 44 24 ", "MOV", "AX", 4}}},
    {"Displacement32Half", "67 8B 80 78 56", C386, 0, {{"67| 8B 80 5678 ", "MOV", "AX", 5}}},
    {"SegmentKeptForIncompleteMemory", "2E C7 06 34", C086, 0, {{"2E: C7 06 34 ", "MOV", "", 4}}},
    {"EscapeLastByte", "D9", C086, 0, {{"D9", "DB", "0D9h", 1}}},
    {"EscapeDisplacementMissing", "DD 46", C086, 0, {{"DD 46 ", "FLD", "", 2}}},
    {"EmulatorCallLast", "CD 3E", C086, 0, {{"CD 3E ", "INT", "3Eh ; F-P Emulator Linkage", 2}}},
};
// What is missing decides the result. Without its ModR/M byte an instruction cannot be told apart
// and turns into DB, as D9 does here and D1 in the driver table; with only a displacement or
// immediate missing, the mnemonic stays. In C7 06 34 both operands are empty, since the immediate
// would come after the incomplete displacement, whereas C6 06 34 12 keeps its complete first
// operand. A lone A2 gives ",AL": the first operand is empty but the comma of the join remains. A
// half-read field prints just the bytes it has, such as 1234r 00s.
INSTANTIATE_TEST_SUITE_P(Truncated, DecodeCase, testing::ValuesIn(TRUNCATEDCASES), CASENAME);

// ---------------------------------------------------------------------------

TEST(UnassembleCall, ProcessorOutOfRangeIsCorrectedTo8086) {
  // The bytes are chosen to show which processor was really used. With operand-size prefixes
  // known, 66 40 is one INC EAX of two bytes; for the 8086 the 66 is plain data. The DB line
  // therefore proves that the correction takes effect before decoding and is not just written into
  // the record afterwards.
  for (const uint8_t CPU : {uint8_t{4}, uint8_t{7}, uint8_t{255}}) {
    UNASMSTATE STATE;
    const std::vector<uint8_t> IMAGE = HEX("66 40");
    OBJARG P;
    // OBJ is the offset of the next byte to read and LIM the number of bytes left from there. The
    // call updates both, so the same record can be passed again to get the next instruction.
    P.OBJ = 0;
    P.LIM = 2;
    P.TCPU = CPU;
    // The second argument is the size of the image, a limit separate from P.LIM; here both are 2.
    UNASSEMBLE(IMAGE.data(), 2, P, STATE);
    // The correction is stored in the caller's record, so further calls with it go on as 8086.
    EXPECT_EQ(P.TCPU, C086);
    EXPECT_EQ(VIEW(P.MNEM), "DB");
    EXPECT_EQ(VIEW(P.OPR1), "'f'");
    // One byte was used, which leaves the 40h as the start of the next instruction.
    EXPECT_EQ(P.OBJ, 1);
  }
}

// The pending call lives in the state and not in the record or the block, so a caller that decodes
// a unit in pieces has to pass the same state along, in the order in which the code is read.
TEST(UnassembleCall, PendingEmulatorCallCarriesIntoTheNextBlock) {
  // The emulator call ends one block; the next call, elsewhere, decodes the
  // emulated instruction.
  UNASMSTATE STATE;
  // The two blocks have origins 40h and 200h, which do not adjoin. The pending call is thus shown
  // to depend on the order of the calls alone, not on the addresses.
  const std::vector<LINE> FIRST = UnasmTest::DECODEBLOCK(HEX("CD 35"), C086, 0x40, STATE);
  // A fatal check, because the flag tested next has a meaning for this test only if the block
  // ended with the INT line and nothing after it.
  ASSERT_EQ(FIRST.size(), 1u);
  // The flag holds the interrupt number itself; zero stands for no pending call.
  EXPECT_EQ(STATE.EMUFLAG, 0x35);
  // Read without the pending call, these bytes would be PUSH ES, XOR AL,12h and NOP. The number
  // 35h makes the first three a single FLD with a direct address.
  const std::vector<LINE> SECOND = UnasmTest::DECODEBLOCK(HEX("06 34 12 90"), C086, 0x200, STATE);
  // The length 3 covers the bytes of this block only, not the CD 35 before it. The plain NOP on
  // the second line shows that a pending call applies to one instruction.
  const std::vector<LINE> EXPECTED = {{"06 1234 ", "EMU_FLD", "[DWORD PTR +1234h] ; Emulated Operation", 3},
                                      {"90 ", "NOP", "", 1}};
  EXPECT_EQ(SECOND, EXPECTED);
  // Cleared once used; left set, it would turn the first instruction of the next block into an
  // emulated one too.
  EXPECT_EQ(STATE.EMUFLAG, 0);
}

// Guards against decoder state being shared between records. One record is given values that
// differ from both defaults, then a second is created and must show neither of them, by its fields
// or by the way it decodes.
TEST(UnassembleCall, FreshStateHasNoPendingCallAndA16BitSegment) {
  UNASMSTATE USED;
  // Set to the opposite of the default, so that a value leaking into the other record would be
  // seen.
  USED.SEGDBIT = true;
  (void)UnasmTest::DECODEBLOCK(HEX("CD 3C"), C086, 0, USED);
  // If the first record had no pending call, the checks after this would pass without proving
  // anything, so the test stops here.
  ASSERT_EQ(USED.EMUFLAG, 0x3C);
  UNASMSTATE STATE;
  EXPECT_EQ(STATE.EMUFLAG, 0);
  EXPECT_FALSE(STATE.SEGDBIT);
  // These bytes read differently under either leaked value. With 3Ch pending, C6h would select ES
  // and the line would be EMU_FIADD on the first four bytes; with a 32-bit segment, 06 would mean
  // [ESI] and take no displacement. The ordinary five-byte MOV rules out both.
  const std::vector<LINE> LINES = UnasmTest::DECODEBLOCK(HEX("C6 06 34 12 FF"), C086, 0, STATE);
  const std::vector<LINE> EXPECTED = {{"C6 06 1234 FF ", "MOV", "[BYTE PTR +1234h],FFh", 5}};
  EXPECT_EQ(LINES, EXPECTED);
  // The other record's pending call is its own.
  EXPECT_EQ(USED.EMUFLAG, 0x3C);
}

// A call that finds no byte to read must still leave a well-defined record: texts empty, length
// and limit zero, the offset where it was. It must also leave the state alone, so that the pending
// emulator call waits for the next byte that can be read.
TEST(UnassembleCall, NothingReadableLeavesRecordEmpty) {
  UNASMSTATE STATE;
  (void)UnasmTest::DECODEBLOCK(HEX("CD 35"), C086, 0, STATE);
  const std::vector<uint8_t> IMAGE = HEX("8B 46 FE");
  // Three ways to have nothing to read in an image of three bytes: no bytes allowed at offset 0,
  // an offset exactly at the end with a limit of 5, and an offset beyond the end with a limit of
  // 1. The last two show that the offset is checked against the image and not just the limit
  // against zero.
  struct {
    uint16_t OBJ, LIM;
  } const CALLS[] = {{0, 0}, {3, 5}, {9, 1}};
  for (const auto& C : CALLS) {
    OBJARG P;
    P.OBJ = C.OBJ;
    P.LIM = C.LIM;
    // Text left by an earlier call is imitated here, since an empty result in a new record would
    // not show that the call clears it.
    std::snprintf(P.CODE.TXT, sizeof P.CODE.TXT, "stale");
    // Matches the five characters of "stale", so that the old text would be visible through VIEW
    // if the call did not reset it.
    P.CODE.LEN = 5;
    // All three calls share the state, so the pending call has to survive each of them, not just
    // one.
    UNASSEMBLE(IMAGE.data(), 3, P, STATE);
    // The offset is neither moved nor pulled back into the image: 9 stays 9.
    EXPECT_EQ(P.OBJ, C.OBJ);
    // The location of the line is filled in even though there is no instruction at it.
    EXPECT_EQ(P.LOCN, C.OBJ);
    // A limit of 5 or 1 comes back as 0, so a caller that goes on while bytes are left will stop.
    EXPECT_EQ(P.LIM, 0);
    EXPECT_EQ(VIEW(P.CODE), "");
    EXPECT_EQ(VIEW(P.MNEM), "");
    EXPECT_EQ(VIEW(P.OPR1), "");
    // A length of zero goes with the unmoved offset; there is no one-byte DB line here, because
    // there is no byte to show.
    EXPECT_EQ(P.INSN.LENGTH, 0);
  }
  // Still the number set before the loop: calls that read nothing do not use up the pending one.
  EXPECT_EQ(STATE.EMUFLAG, 0x35);
}

// Reads an image of four bytes to its end with a limit far larger than that, checking after each
// call that the bytes left are counted from the image and not from the limit asked for.
TEST(UnassembleCall, LimitBeyondImageIsClampedToTheImage) {
  UNASMSTATE STATE;
  const std::vector<uint8_t> IMAGE = HEX("8B 46 FE 8B");
  OBJARG P;
  P.OBJ = 0;
  P.LIM = 60000;
  // The image size of 4 wins over the limit of 60000 at the first call already, before anything
  // near the end is read.
  UNASSEMBLE(IMAGE.data(), 4, P, STATE);
  EXPECT_EQ(VIEW(P.OPR2), "[BP-02h]");
  // The MOV takes three bytes, so 4 - 3 = 1 byte is left. Without the clamp the limit would be
  // 59997 and the next call could read past the vector's end.
  EXPECT_EQ(P.OBJ, 3);
  EXPECT_EQ(P.LIM, 1);
  // The record goes in as the first call left it, at offset 3 with one byte to go. That byte is an
  // 8B without its ModR/M byte, so it comes out as DB instead of taking in bytes from behind the
  // image.
  UNASSEMBLE(IMAGE.data(), 4, P, STATE);
  EXPECT_EQ(VIEW(P.MNEM), "DB");
  // The offset now equals the image size and the limit is zero, the same state in which a further
  // call would find nothing to read.
  EXPECT_EQ(P.OBJ, 4);
  EXPECT_EQ(P.LIM, 0);
}

}  // namespace
