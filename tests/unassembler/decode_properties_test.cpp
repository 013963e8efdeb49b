// Properties that hold for any bytes: every call consumes 1 to 15 bytes
// within its limit, reads nothing outside the bytes it may read, keeps its
// texts within 32 characters and shows every byte it consumed in the code
// text.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decode_support.h"
#include "unassembler/unassembler.h"

namespace {

using namespace Unassembler;

// One call's result, as compared between two decodings of the same bytes.
struct RESULT {
  uint16_t LOCN, OBJ, LIM;
  std::string CODE, MNEM, OPR1, OPR2, OPR3;
  bool operator==(const RESULT&) const = default;
};

RESULT RESULTOF(const OBJARG& P) {
  return {P.LOCN, P.OBJ, P.LIM, STR(P.CODE), STR(P.MNEM), STR(P.OPR1), STR(P.OPR2), STR(P.OPR3)};
}

int HEXDIGIT(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Reads the bytes back from a code text: blank-separated groups of
// hexadecimal digits, each possibly followed by one mark, each group the
// bytes of one field with the highest byte first. False if malformed.
bool BYTESOFCODE(std::string_view CODE, std::vector<uint8_t>& OUT) {
  OUT.clear();
  size_t I = 0;
  while (I < CODE.size()) {
    const size_t END = CODE.find(' ', I);
    std::string_view GROUP = CODE.substr(I, END == std::string_view::npos ? std::string_view::npos : END - I);
    I = END == std::string_view::npos ? CODE.size() : END + 1;
    if (!GROUP.empty() && std::string_view(">|:rs").find(GROUP.back()) != std::string_view::npos) GROUP.remove_suffix(1);
    if (GROUP.empty() || GROUP.size() % 2 != 0) return false;
    std::vector<uint8_t> FIELD;
    for (size_t K = 0; K < GROUP.size(); K += 2) {
      const int H = HEXDIGIT(GROUP[K]);
      const int L = HEXDIGIT(GROUP[K + 1]);
      if (H < 0 || L < 0) return false;
      FIELD.push_back(static_cast<uint8_t>(H * 16 + L));
    }
    OUT.insert(OUT.end(), FIELD.rbegin(), FIELD.rend());
  }
  return true;
}

void CHECKTEXT(const OPRSTR& S, const char* WHAT) {
  EXPECT_LE(S.LEN, 32) << WHAT;
  EXPECT_EQ(S.TXT[S.LEN], '\0') << WHAT;
  EXPECT_EQ(std::strlen(S.TXT), S.LEN) << WHAT;
}

// Checks what must hold for one call that started at OBJ with LIM bytes
// and consumed the bytes BLOCK[OFFSET ..].
void CHECKCALL(const OBJARG& P, uint16_t OBJ, uint16_t LIM, const uint8_t* CONSUMED) {
  const int LEN = static_cast<uint16_t>(P.OBJ - OBJ);
  ASSERT_GE(LEN, 1);
  ASSERT_LE(LEN, 15);
  ASSERT_LE(LEN, LIM);
  EXPECT_EQ(P.LOCN, OBJ);
  EXPECT_EQ(P.LIM, LIM - LEN);
  CHECKTEXT(P.CODE, "CODE");
  CHECKTEXT(P.MNEM, "MNEM");
  CHECKTEXT(P.OPR1, "OPR1");
  CHECKTEXT(P.OPR2, "OPR2");
  CHECKTEXT(P.OPR3, "OPR3");
  const std::string_view MNEM = VIEW(P.MNEM);
  if (MNEM == "DB" || MNEM == "EMU_DB") {
    EXPECT_EQ(LEN, 1);
    EXPECT_EQ(P.CODE.LEN, 2);
  }
  if (MNEM.empty()) {
    // Only prefixes, and the bytes ran out after them.
    EXPECT_EQ(P.LIM, 0);
    EXPECT_EQ(P.OPR1.LEN + P.OPR2.LEN + P.OPR3.LEN, 0);
  }
  if (P.CODE.LEN < 32) {
    std::vector<uint8_t> SHOWN;
    ASSERT_TRUE(BYTESOFCODE(VIEW(P.CODE), SHOWN)) << VIEW(P.CODE);
    EXPECT_EQ(SHOWN, std::vector<uint8_t>(CONSUMED, CONSUMED + LEN)) << "code text " << VIEW(P.CODE);
  }
}

// Random code: uniform bytes, or bytes rich in prefixes, 0Fh and emulator
// calls.
std::vector<uint8_t> RANDOMCODE(std::mt19937& RNG, size_t N, bool BIASED) {
  static const uint8_t SPECIAL[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x0F, 0x0F};
  std::vector<uint8_t> OUT;
  while (OUT.size() < N) {
    const unsigned R = RNG() % 100;
    if (BIASED && R < 25) {
      OUT.push_back(SPECIAL[RNG() % sizeof SPECIAL]);
    } else if (BIASED && R < 35) {
      OUT.push_back(0xCD);
      OUT.push_back(static_cast<uint8_t>(0x34 + RNG() % 11));
    } else {
      OUT.push_back(static_cast<uint8_t>(RNG()));
    }
  }
  OUT.resize(N);
  return OUT;
}

struct WALK {
  unsigned SEED;
  uint8_t CPU;
  bool SEG32;
  bool BIASED;
};

class RandomWalk : public testing::TestWithParam<WALK> {};

// The buffer is cut into blocks of random length at random origins. Each
// block is decoded twice: from an image that ends right after it, and from
// an image with other bytes before and after it and the limit at its end.
// Both must give the same lines: nothing outside the block is read.
TEST_P(RandomWalk, BlocksDecodeWithinTheirLimit) {
  const WALK W = GetParam();
  std::mt19937 RNG(W.SEED);
  const std::vector<uint8_t> CODE = RANDOMCODE(RNG, 3000, W.BIASED);
  UNASMSTATE STATE;
  STATE.SEGDBIT = W.SEG32;
  size_t POS = 0;
  while (POS < CODE.size()) {
    size_t LEN = 1 + RNG() % (RNG() % 8 == 0 ? 300 : 40);
    if (LEN > CODE.size() - POS) LEN = CODE.size() - POS;
    const uint16_t ORIGIN = static_cast<uint16_t>(RNG() % 16 == 0 ? 65535 - LEN - RNG() % 4 : RNG() % 512);
    const std::vector<uint8_t> BLOCK(CODE.begin() + POS, CODE.begin() + POS + LEN);

    std::vector<uint8_t> EXACT = RANDOMCODE(RNG, ORIGIN, true);
    EXACT.insert(EXACT.end(), BLOCK.begin(), BLOCK.end());
    std::vector<uint8_t> PADDED = RANDOMCODE(RNG, ORIGIN, true);
    PADDED.insert(PADDED.end(), BLOCK.begin(), BLOCK.end());
    const std::vector<uint8_t> TAIL = RANDOMCODE(RNG, 20, true);
    PADDED.insert(PADDED.end(), TAIL.begin(), TAIL.end());

    const UNASMSTATE PENDING = STATE;
    std::vector<RESULT> FIRST;
    OBJARG P;
    P.TCPU = W.CPU;
    P.OBJ = ORIGIN;
    P.LIM = static_cast<uint16_t>(LEN);
    while (P.LIM > 0) {
      const uint16_t OBJ = P.OBJ;
      const uint16_t LIM = P.LIM;
      UNASSEMBLE(EXACT.data(), static_cast<uint32_t>(EXACT.size()), P, STATE);
      ASSERT_NO_FATAL_FAILURE(CHECKCALL(P, OBJ, LIM, BLOCK.data() + (OBJ - ORIGIN)));
      FIRST.push_back(RESULTOF(P));
      ASSERT_EQ(P.TCPU, W.CPU);
    }
    const uint8_t AFTER = STATE.EMUFLAG;

    STATE = PENDING;
    std::vector<RESULT> SECOND;
    P.OBJ = ORIGIN;
    P.LIM = static_cast<uint16_t>(LEN);
    while (P.LIM > 0 && SECOND.size() < FIRST.size() + 1) {
      UNASSEMBLE(PADDED.data(), static_cast<uint32_t>(PADDED.size()), P, STATE);
      SECOND.push_back(RESULTOF(P));
    }
    ASSERT_EQ(SECOND, FIRST) << "block at " << POS << " of " << LEN << " bytes";
    ASSERT_EQ(STATE.EMUFLAG, AFTER);
    POS += LEN;
  }
}

std::vector<WALK> WALKS() {
  std::vector<WALK> OUT;
  for (unsigned SEED = 1; SEED <= 12; ++SEED)
    for (uint8_t CPU = C086; CPU <= C386; ++CPU)
      for (const bool SEG32 : {false, true}) OUT.push_back({SEED, CPU, SEG32, SEED % 2 == 0});
  return OUT;
}

std::string WALKNAME(const testing::TestParamInfo<WALK>& I) {
  return "Seed" + std::to_string(I.param.SEED) + "Cpu" + std::to_string(I.param.CPU) +
         (I.param.SEG32 ? "Seg32" : "Seg16") + (I.param.BIASED ? "Biased" : "Uniform");
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomWalk, testing::ValuesIn(WALKS()), WALKNAME);

// Every pair of leading bytes, followed by random bytes, under every
// processor and segment size: a call never fails its bookkeeping.
TEST(EveryLeadingPair, DecodesWithinBounds) {
  std::mt19937 RNG(99);
  for (const bool SEG32 : {false, true}) {
    for (uint8_t CPU = C086; CPU <= C386; ++CPU) {
      UNASMSTATE STATE;
      STATE.SEGDBIT = SEG32;
      for (unsigned PAIR = 0; PAIR < 65536; ++PAIR) {
        uint8_t BYTES[16];
        BYTES[0] = static_cast<uint8_t>(PAIR >> 8);
        BYTES[1] = static_cast<uint8_t>(PAIR);
        for (int K = 2; K < 16; ++K) BYTES[K] = static_cast<uint8_t>(RNG());
        const uint16_t LIM = static_cast<uint16_t>(1 + RNG() % 16);
        std::vector<uint8_t> IMAGE(BYTES, BYTES + LIM);
        OBJARG P;
        P.TCPU = CPU;
        P.OBJ = 0;
        P.LIM = LIM;
        UNASSEMBLE(IMAGE.data(), LIM, P, STATE);
        ASSERT_NO_FATAL_FAILURE(CHECKCALL(P, 0, LIM, BYTES)) << "bytes " << std::hex << PAIR;
      }
    }
  }
}

// Decoding and formatting one after the other is what UNASSEMBLE does, for
// any bytes, processor and segment size, and a pending emulator call; the
// fields of a record are its bytes, one after the other, and a near target
// is its operand's.
TEST(DecodeThenFormat, IsUnassemble) {
  std::mt19937 RNG(7);
  for (const bool SEG32 : {false, true}) {
    for (uint8_t CPU = C086; CPU <= C386; ++CPU) {
      const std::vector<uint8_t> CODE = RANDOMCODE(RNG, 20000, CPU % 2 == 0);
      UNASMSTATE STATE;
      STATE.SEGDBIT = SEG32;
      OBJARG P;
      P.TCPU = CPU;
      P.OBJ = 0;
      P.LIM = static_cast<uint16_t>(CODE.size());
      while (P.LIM > 0) {
        UNASMSTATE BEFORE = STATE;
        DECODED D;
        DECODE(CODE.data(), static_cast<uint32_t>(CODE.size()), P.OBJ, P.LIM, CPU, BEFORE, D);
        const uint16_t AT = P.OBJ;
        UNASSEMBLE(CODE.data(), static_cast<uint32_t>(CODE.size()), P, STATE);
        ASSERT_TRUE(D == P.INSN) << "at " << AT;
        ASSERT_EQ(BEFORE.EMUFLAG, STATE.EMUFLAG) << "at " << AT;
        LINETEXTS T;
        FORMATINSTRUCTION(D, CODE.data() + AT, T);
        ASSERT_EQ(RESULTOF(P), (RESULT{P.LOCN, P.OBJ, P.LIM, STR(T.CODE), STR(T.MNEM), STR(T.OPR1), STR(T.OPR2),
                                       STR(T.OPR3)}))
            << "at " << AT;
        unsigned BYTES = 0;
        for (unsigned K = 0; K < D.NFIELDS; ++K) BYTES += D.FIELDS[K].LEN;
        ASSERT_EQ(BYTES, D.LENGTH) << "at " << AT;
        ASSERT_LE(D.NPREFIX, D.NFIELDS) << "at " << AT;
        if (D.HASNEARTARGET) {
          ASSERT_EQ(D.OPND[0].KIND, OK_NEAR) << "at " << AT;
          ASSERT_EQ(D.OPND[0].VALUE, D.NEARTARGET) << "at " << AT;
          ASSERT_NE(D.FLOW, FLOW_OTHER) << "at " << AT;
        }
      }
    }
  }
}

// The longest instruction: four prefixes, opcode, ModR/M, SIB, 4-byte
// displacement and 4-byte immediate, all 15 bytes consumed in one call.
TEST(LongestInstruction, FifteenBytesInOneCall) {
  const std::vector<UnasmTest::LINE> LINES = UnasmTest::DECODEBLOCK(
      {0xF0, 0x67, 0x66, 0x26, 0x81, 0x84, 0x98, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}, C386);
  ASSERT_EQ(LINES.size(), 1u);
  EXPECT_EQ(LINES[0].LEN, 15);
  EXPECT_EQ(LINES[0].MNEM, "LOCK ADD");
  EXPECT_EQ(LINES[0].CODE, "F0> 67| 66| 26: 81 84 98 1234567");
}

}  // namespace
