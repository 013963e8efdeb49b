// The memo of decoded lines against the decoding itself: every call made
// through the memo must leave the record, EMUFLAG and the texts' terminators
// exactly as the decoding without the memo leaves them, whether the memo
// answers it or not. The memo keeps lines by their bytes but for the fields
// (displacements, immediates, offsets, jump fields), whose digits it writes
// again, and writes jump targets again for the line's own offset: lines
// that differ only there must be answered from it, and right.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "unassembler/decode_memo.h"
#include "unassembler/unassembler.h"

namespace {

using namespace Unassembler;

// What one call leaves: the record, its texts with the byte after each,
// EMUFLAG.
struct OUTCOME {
  uint16_t OBJ, LIM, LOCN;
  uint8_t TCPU, EMU;
  std::string TEXTS[5];  // each text and its terminator
  bool operator==(const OUTCOME&) const = default;
};

std::ostream& operator<<(std::ostream& OS, const OUTCOME& O) {
  OS << "{OBJ " << O.OBJ << " LIM " << O.LIM << " LOCN " << O.LOCN << " TCPU " << int(O.TCPU) << " EMU " << int(O.EMU);
  for (const std::string& T : O.TEXTS) OS << " [" << T.substr(0, T.size() - 1) << (T.back() == '\0' ? "]" : "] unterminated");
  return OS << "}";
}

// One call with the given entry state; MEMO says whether through the memo.
OUTCOME CALL(const std::vector<uint8_t>& IMAGE, uint32_t USIZE, uint16_t OBJ, uint16_t LIM, uint8_t CPU, bool SEG32,
             uint8_t EMU, bool MEMO) {
  MEMOON = MEMO;
  SEGDBIT = SEG32;
  EMUFLAG = EMU;
  OBJARG P;
  // Texts left over from another line: nothing of them may show.
  for (OPRSTR* S : {&P.CODE, &P.MNEM, &P.OPR1, &P.OPR2, &P.OPR3}) {
    std::memset(S->TXT, 'x', sizeof S->TXT);
    S->LEN = 7;
  }
  P.OBJ = OBJ;
  P.LIM = LIM;
  P.TCPU = CPU;
  UNASSEMBLE(IMAGE.data(), USIZE, P);
  OUTCOME O{P.OBJ, P.LIM, P.LOCN, P.TCPU, EMUFLAG, {}};
  const OPRSTR* S[5] = {&P.CODE, &P.MNEM, &P.OPR1, &P.OPR2, &P.OPR3};
  for (int I = 0; I < 5; ++I) O.TEXTS[I] = std::string(S[I]->TXT, S[I]->LEN <= 32 ? S[I]->LEN + 1 : 33);
  MEMOON = true;
  return O;
}

// The call decoded without the memo, then twice through it (the first may
// keep the line, the second may be answered from it): all three alike.
OUTCOME CHECKCALL(const std::vector<uint8_t>& IMAGE, uint32_t USIZE, uint16_t OBJ, uint16_t LIM, uint8_t CPU, bool SEG32,
                  uint8_t EMU) {
  const OUTCOME PLAIN = CALL(IMAGE, USIZE, OBJ, LIM, CPU, SEG32, EMU, false);
  const OUTCOME FIRST = CALL(IMAGE, USIZE, OBJ, LIM, CPU, SEG32, EMU, true);
  const OUTCOME AGAIN = CALL(IMAGE, USIZE, OBJ, LIM, CPU, SEG32, EMU, true);
  EXPECT_EQ(FIRST, PLAIN);
  EXPECT_EQ(AGAIN, PLAIN);
  return PLAIN;
}

std::vector<uint8_t> AT(uint16_t ORIGIN, const std::vector<uint8_t>& BYTES, size_t TAIL = 16) {
  std::vector<uint8_t> IMAGE(ORIGIN, 0x90);
  IMAGE.insert(IMAGE.end(), BYTES.begin(), BYTES.end());
  IMAGE.insert(IMAGE.end(), TAIL, 0x90);
  return IMAGE;
}

// ---------------------------------------------------------------------------
// Lines that differ only in their fields or their offset: the second is
// answered from the memo, and its texts are its own.

struct FIELDCASE {
  const char* NAME;
  std::vector<uint8_t> FIRST;   // kept at offset 0x100
  std::vector<uint8_t> SECOND;  // decoded at offset 0x2345: same but for field bytes
  uint8_t CPU;
  bool SEG32;
  uint8_t EMU;  // EMUFLAG on entry of both
  const char* MNEM;  // of the second
  const char* OPRS;  // of the second: OPR1 | OPR2 | OPR3
};

std::vector<FIELDCASE> FIELDCASES() {
  return {
      {"Disp8Negative", {0x8B, 0x46, 0xF0}, {0x8B, 0x46, 0x7F}, C086, false, 0, "MOV", "AX|[BP+7Fh]|"},
      {"Disp8MostNegative", {0x8B, 0x46, 0x10}, {0x8B, 0x46, 0x80}, C086, false, 0, "MOV", "AX|[BP-80h]|"},
      {"Disp16", {0x8B, 0x86, 0x34, 0x12}, {0x8B, 0x86, 0x00, 0xFF}, C086, false, 0, "MOV", "AX|[BP-0100h]|"},
      {"Disp16Positive", {0x8B, 0x86, 0x00, 0xFF}, {0x8B, 0x86, 0x80, 0x00}, C086, false, 0, "MOV", "AX|[BP+0080h]|"},
      {"DirectOffset", {0xA1, 0x34, 0x12}, {0xA1, 0xCD, 0xAB}, C086, false, 0, "MOV", "AX|[ABCDh]|"},
      {"DisplacementAndImmediate", {0xC7, 0x06, 0x34, 0x12, 0x78, 0x56}, {0xC7, 0x06, 0xEF, 0xBE, 0xAD, 0xDE},
       C086, false, 0, "MOV", "[WORD PTR -4111h]|DEADh|"},
      {"SignedImmediate", {0x83, 0xEC, 0x10}, {0x83, 0xEC, 0xFE}, C086, false, 0, "SUB", "SP|-02h|"},
      {"Immediate16", {0xB8, 0x01, 0x00}, {0xB8, 0xFF, 0xFF}, C086, false, 0, "MOV", "AX|FFFFh|"},
      {"SegmentOverride", {0x26, 0x8B, 0x47, 0x02}, {0x26, 0x8B, 0x47, 0xFE}, C086, false, 0, "MOV", "AX|[ES: BX-02h]|"},
      {"NearCall", {0xE8, 0x00, 0x10}, {0xE8, 0xFD, 0xFF}, C086, false, 0, "CALL", "2345h||"},
      {"ShortJumpBack", {0xEB, 0x10}, {0xEB, 0xFE}, C086, false, 0, "JMP", "SHORT 2345h||"},
      {"ConditionalJump", {0x74, 0x05}, {0x74, 0x80}, C086, false, 0, "JZ", "SHORT 22C7h||"},
      {"FarPointer", {0x9A, 0x34, 0x12, 0x78, 0x56}, {0x9A, 0x00, 0x01, 0x00, 0xF0}, C086, false, 0, "CALL", "F000h:0100h||"},
      {"EnterTwoFields", {0xC8, 0x10, 0x00, 0x01}, {0xC8, 0x00, 0x02, 0x03}, C186, false, 0, "ENTER", "0200h|03h|"},
      {"ThreeOperands", {0x6B, 0x46, 0xFE, 0x05}, {0x6B, 0x46, 0x02, 0xFB}, C186, false, 0, "IMUL", "AX|[BP+02h]|-05h"},
      {"EmulatedLoad", {0x46, 0xF0}, {0x46, 0x08}, C086, false, 0x35, "EMU_FLD", "[DWORD PTR BP+08h]||; Emulated Operation"},
      {"Jump32", {0x0F, 0x84, 0x00, 0x00, 0x00, 0x00}, {0x0F, 0x84, 0xFA, 0xFF, 0xFF, 0xFF}, C386, true, 0, "JZ",
       "00002345h||"},
      {"Sib32", {0x8B, 0x84, 0x98, 0x78, 0x56, 0x34, 0x12}, {0x8B, 0x84, 0x98, 0x00, 0x00, 0x00, 0x80}, C386, true, 0,
       "MOV", "EAX|[EAX+EBX*4+80000000h]|"},
  };
}

class FieldsWrittenAgain : public testing::TestWithParam<FIELDCASE> {};

TEST_P(FieldsWrittenAgain, SecondLineComesFromTheMemo) {
  const FIELDCASE& C = GetParam();
  CLEARMEMO();
  const std::vector<uint8_t> FIRST = AT(0x100, C.FIRST);
  CHECKCALL(FIRST, static_cast<uint32_t>(FIRST.size()), 0x100, static_cast<uint16_t>(FIRST.size() - 0x100), C.CPU, C.SEG32,
            C.EMU);
  const std::vector<uint8_t> SECOND = AT(0x2345, C.SECOND);
  MEMOON = true;
  SEGDBIT = C.SEG32;
  EMUFLAG = C.EMU;
  OBJARG P;
  P.OBJ = 0x2345;
  P.LIM = static_cast<uint16_t>(SECOND.size() - 0x2345);
  P.TCPU = C.CPU;
  const uint64_t DECODED = DECODINGS;
  UNASSEMBLE(SECOND.data(), static_cast<uint32_t>(SECOND.size()), P);
  EXPECT_EQ(DECODINGS, DECODED) << "the line differs from the kept one only in its fields";
  EXPECT_EQ(P.OBJ, 0x2345 + C.SECOND.size());
  EXPECT_EQ(STR(P.MNEM), C.MNEM);
  EXPECT_EQ(STR(P.OPR1) + "|" + STR(P.OPR2) + "|" + STR(P.OPR3), C.OPRS);
  // And all of it as the decoding has it.
  CHECKCALL(SECOND, static_cast<uint32_t>(SECOND.size()), 0x2345, static_cast<uint16_t>(SECOND.size() - 0x2345), C.CPU,
            C.SEG32, C.EMU);
  SEGDBIT = false;
  EMUFLAG = 0;
}

INSTANTIATE_TEST_SUITE_P(Lines, FieldsWrittenAgain, testing::ValuesIn(FIELDCASES()),
                         [](const testing::TestParamInfo<FIELDCASE>& I) { return std::string(I.param.NAME); });

// ---------------------------------------------------------------------------
// Lines that are not the kept one although they begin like it: the memo
// must not answer them with the kept texts.

struct CONTEXTCASE {
  const char* NAME;
  std::vector<uint8_t> KEPT;
  uint8_t KEPTCPU, KEPTEMU;
  bool KEPTSEG32;
  std::vector<uint8_t> LATER;
  uint16_t LATERLIM;  // 0: all of LATER
  uint8_t LATERCPU, LATEREMU;
  bool LATERSEG32;
  const char* MNEM;  // of the later line
};

std::vector<CONTEXTCASE> CONTEXTCASES() {
  return {
      // The interrupt number decides whether an emulator call follows.
      {"InterruptNumber", {0xCD, 0x21}, C086, 0, false, {0xCD, 0x35}, 0, C086, 0, false, "INT"},
      {"InterruptNumberBack", {0xCD, 0x35}, C086, 0, false, {0xCD, 0x21}, 0, C086, 0, false, "INT"},
      // The same bytes after an emulator call are a floating-point instruction.
      {"EmulatorPending", {0x46, 0xF0}, C086, 0, false, {0x46, 0xF0}, 0, C086, 0x35, false, "EMU_FLD"},
      {"EmulatorDone", {0x46, 0xF0}, C086, 0x35, false, {0x46, 0xF0}, 0, C086, 0, false, "INC"},
      // A lower processor does not decode it.
      {"ProcessorLevel", {0x0F, 0xB6, 0xC0}, C386, 0, false, {0x0F, 0xB6, 0xC0}, 0, C086, 0, false, "DB"},
      {"OutOfRangeProcessor", {0x68, 0x34, 0x12}, C186, 0, false, {0x68, 0x34, 0x12}, 0, 9, 0, false, "DB"},
      // The segment size changes the operand size.
      {"SegmentSize", {0xB8, 0x34, 0x12, 0x00, 0x00}, C386, 0, false, {0xB8, 0x34, 0x12, 0x00, 0x00}, 0, C386, 0, true,
       "MOV"},
      // The limit cuts the line short.
      {"LimitInsideLine", {0xC7, 0x06, 0x34, 0x12, 0x78, 0x56}, C086, 0, false, {0xC7, 0x06, 0x34, 0x12, 0x78, 0x56}, 4,
       C086, 0, false, "MOV"},
      {"LimitOfOneByte", {0x8B, 0x46, 0xF0}, C086, 0, false, {0x8B, 0x46, 0xF0}, 1, C086, 0, false, "DB"},
      // Other structure bytes: another register, another addressing form.
      {"OtherModRM", {0x8B, 0x46, 0xF0}, C086, 0, false, {0x8B, 0x4E, 0xF0}, 0, C086, 0, false, "MOV"},
      {"OtherForm", {0x8B, 0x46, 0xF0}, C086, 0, false, {0x8B, 0x06, 0xF0, 0x12}, 0, C086, 0, false, "MOV"},
      // A field that reaches past the first 8 bytes is kept as part of the line.
      {"FieldBeyondEighthByte", {0x67, 0x66, 0x8B, 0x84, 0x98, 0x78, 0x56, 0x34, 0x12}, C386, 0, false,
       {0x67, 0x66, 0x8B, 0x84, 0x98, 0x78, 0x56, 0x34, 0x92}, 0, C386, 0, false, "MOV"},
      // A segment prefix that no operand uses is a line of its own.
      {"PrefixAlone", {0x26, 0x8B, 0x46, 0x02}, C086, 0, false, {0x26, 0x40}, 0, C086, 0, false, "SEGES"},
  };
}

class ContextKept : public testing::TestWithParam<CONTEXTCASE> {};

TEST_P(ContextKept, LaterLineIsDecodedAsItIs) {
  const CONTEXTCASE& C = GetParam();
  CLEARMEMO();
  const std::vector<uint8_t> KEPT = AT(0x40, C.KEPT);
  CHECKCALL(KEPT, static_cast<uint32_t>(KEPT.size()), 0x40, static_cast<uint16_t>(KEPT.size() - 0x40), C.KEPTCPU,
            C.KEPTSEG32, C.KEPTEMU);
  const std::vector<uint8_t> LATER = AT(0x80, C.LATER);
  const uint16_t LIM = C.LATERLIM != 0 ? C.LATERLIM : static_cast<uint16_t>(LATER.size() - 0x80);
  const OUTCOME O = CHECKCALL(LATER, static_cast<uint32_t>(LATER.size()), 0x80, LIM, C.LATERCPU, C.LATERSEG32, C.LATEREMU);
  EXPECT_EQ(O.TEXTS[1], std::string(C.MNEM) + '\0');
  // The image may also end at the limit.
  CHECKCALL(LATER, 0x80u + LIM, 0x80, LIM, C.LATERCPU, C.LATERSEG32, C.LATEREMU);
  SEGDBIT = false;
  EMUFLAG = 0;
}

INSTANTIATE_TEST_SUITE_P(Lines, ContextKept, testing::ValuesIn(CONTEXTCASES()),
                         [](const testing::TestParamInfo<CONTEXTCASE>& I) { return std::string(I.param.NAME); });

// ---------------------------------------------------------------------------
// Random code walked the way a listing is made, with random limits and the
// emulator state carried, every call checked with and without the memo.
// The memo stays filled from walk to walk and from other offsets.

enum CODEKIND { UNIFORM, PREFIXED, EMULATED, TYPICAL };

struct WALKCASE {
  unsigned SEED;
  CODEKIND KIND;
  uint8_t CPU;
  bool SEG32;
};

std::vector<uint8_t> RANDOMCODE(std::mt19937& RNG, size_t N, CODEKIND KIND) {
  static const uint8_t PREFIX[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x0F};
  // Lines of typical 16-bit code with random fields.
  static const std::vector<std::vector<int>> LINES = {
      {0x55}, {0x89, 0xE5}, {0x83, 0xEC, -1}, {0x8B, 0x46, -1}, {0x89, 0x46, -1}, {0x8B, 0x86, -1, -1}, {0xA1, -1, -1},
      {0xC7, 0x06, -1, -1, -1, -1}, {0x50}, {0x5F}, {0xE8, -1, -1}, {0x9A, -1, -1, -1, -1}, {0x74, -1}, {0xEB, -1},
      {0x05, -1, -1}, {0xBB, -1, -1}, {0xC4, 0x7E, -1}, {0x26, 0x8B, 0x05}, {0xFF, 0x76, -1}, {0xCD, 0x35, 0x46, -1},
      {0xCD, 0x39, 0x5E, -1, 0xCD, 0x3D}, {0xC2, -1, 0x00}, {0x3B, 0x46, -1}, {0x66, 0xB8, -1, -1, -1, -1}};
  std::vector<uint8_t> OUT;
  while (OUT.size() < N) {
    const unsigned R = RNG() % 100;
    switch (KIND) {
      case UNIFORM: OUT.push_back(static_cast<uint8_t>(RNG())); break;
      case PREFIXED:
        OUT.push_back(R < 35 ? PREFIX[RNG() % sizeof PREFIX] : static_cast<uint8_t>(RNG()));
        break;
      case EMULATED:
        if (R < 25) {
          OUT.push_back(0xCD);
          OUT.push_back(static_cast<uint8_t>(0x33 + RNG() % 13));
        } else {
          OUT.push_back(static_cast<uint8_t>(R < 50 ? 0xD8 + RNG() % 8 : RNG()));
        }
        break;
      case TYPICAL:
        for (int B : LINES[RNG() % LINES.size()]) OUT.push_back(static_cast<uint8_t>(B < 0 ? RNG() : B));
        break;
    }
  }
  OUT.resize(N);
  return OUT;
}

class MemoWalk : public testing::TestWithParam<WALKCASE> {};

TEST_P(MemoWalk, EveryCallAsWithoutTheMemo) {
  const WALKCASE W = GetParam();
  std::mt19937 RNG(W.SEED);
  const std::vector<uint8_t> IMAGE = RANDOMCODE(RNG, 6000, W.KIND);
  uint8_t EMU = 0;
  uint16_t OBJ = static_cast<uint16_t>(RNG() % 4);
  while (OBJ < IMAGE.size()) {
    // Mostly the rest of the image; sometimes a limit inside or just past
    // the next line, sometimes an image that ends at the limit.
    uint16_t LIM = static_cast<uint16_t>(IMAGE.size() - OBJ);
    if (RNG() % 4 == 0) LIM = static_cast<uint16_t>(std::min<size_t>(LIM, 1 + RNG() % 17));
    const uint32_t USIZE = RNG() % 8 == 0 ? OBJ + LIM : static_cast<uint32_t>(IMAGE.size());
    const OUTCOME O = CHECKCALL(IMAGE, USIZE, OBJ, LIM, W.CPU, W.SEG32, EMU);
    ASSERT_FALSE(testing::Test::HasFailure()) << "at offset " << OBJ;
    ASSERT_GT(O.OBJ, OBJ);
    EMU = O.EMU;
    OBJ = O.OBJ;
  }
  SEGDBIT = false;
  EMUFLAG = 0;
}

std::vector<WALKCASE> WALKCASES() {
  std::vector<WALKCASE> OUT;
  unsigned SEED = 500;
  for (const CODEKIND KIND : {UNIFORM, PREFIXED, EMULATED, TYPICAL})
    for (const uint8_t CPU : {uint8_t{C086}, uint8_t{C286}, uint8_t{C386}})
      for (const bool SEG32 : {false, true}) OUT.push_back({SEED++, KIND, CPU, SEG32});
  return OUT;
}

std::string WALKNAME(const testing::TestParamInfo<WALKCASE>& I) {
  static const char* const KINDS[] = {"Uniform", "Prefixed", "Emulated", "Typical"};
  return std::string(KINDS[I.param.KIND]) + "Cpu" + std::to_string(I.param.CPU) + (I.param.SEG32 ? "Seg32" : "Seg16");
}

INSTANTIATE_TEST_SUITE_P(Codes, MemoWalk, testing::ValuesIn(WALKCASES()), WALKNAME);

// Every pair of leading bytes with random fields after them, each decoded
// twice at different offsets with other random bytes after the pair.
TEST(MemoPairs, EveryLeadingPair) {
  std::mt19937 RNG(77);
  for (const uint8_t CPU : {uint8_t{C086}, uint8_t{C386}}) {
    for (unsigned PAIR = 0; PAIR < 65536; ++PAIR) {
      for (int TIME = 0; TIME < 2; ++TIME) {
        std::vector<uint8_t> BYTES = {static_cast<uint8_t>(PAIR >> 8), static_cast<uint8_t>(PAIR)};
        for (int K = 0; K < 14; ++K) BYTES.push_back(static_cast<uint8_t>(RNG()));
        const uint16_t ORIGIN = static_cast<uint16_t>(RNG() % 300);
        const std::vector<uint8_t> IMAGE = AT(ORIGIN, BYTES, 0);
        CHECKCALL(IMAGE, static_cast<uint32_t>(IMAGE.size()), ORIGIN, 16, CPU, PAIR % 3 == 0, PAIR % 5 == 0 ? 0x3C : 0);
        ASSERT_FALSE(testing::Test::HasFailure()) << "bytes " << std::hex << PAIR;
      }
    }
  }
  SEGDBIT = false;
  EMUFLAG = 0;
}

}  // namespace
