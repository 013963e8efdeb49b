// Threads that decode at the same time do not disturb each other: each has
// its own settings record (segment size and pending emulator call), and the
// state of one instruction's decoding belongs to its call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "decode_support.h"
#include "unassembler/unassembler.h"

namespace {

using namespace Unassembler;
using UnasmTest::LINE;

// Code whose lines depend on SEGDBIT (operand and address sizes) and on the
// emulator call before them.
const std::vector<uint8_t> CODE = {0xCD, 0x35, 0x06, 0x34, 0x12,              // INT 35h; emulated FLD
                                   0xB8, 0x78, 0x56, 0x34, 0x12,              // MOV eAX,imm
                                   0x8B, 0x04, 0x98,                          // MOV with a 32-bit SIB form
                                   0xE8, 0x00, 0x00, 0x00, 0x00,              // CALL near
                                   0xCD, 0x3C, 0xC6, 0x06, 0x34, 0x12, 0x90,  // emulated FIADD with ES
                                   0x67, 0xE2, 0xFE,                          // LOOP with a count register
                                   0xCD, 0x37};                               // a call left pending

// Decodes CODE from a fresh settings record of the segment size SEG32,
// which STATE holds afterwards.
std::vector<LINE> DECODEWITH(bool SEG32, UNASMSTATE& STATE) {
  STATE = UNASMSTATE{};
  STATE.SEGDBIT = SEG32;
  return UnasmTest::DECODEBLOCK(CODE, C386, 0, STATE);
}

TEST(DecodeThreads, ConcurrentDecodingsMatchTheSerialOnes) {
  UNASMSTATE MAIN;
  const std::vector<LINE> SERIAL[2] = {DECODEWITH(false, MAIN), DECODEWITH(true, MAIN)};
  ASSERT_NE(SERIAL[0], SERIAL[1]);
  ASSERT_EQ(MAIN.EMUFLAG, 0x37);
  MAIN = UNASMSTATE{};

  std::atomic<int> MISMATCHES{0};
  std::vector<std::thread> THREADS;
  for (int T = 0; T < 4; ++T) {
    THREADS.emplace_back([&, T] {
      const bool SEG32 = T % 2 == 1;
      UNASMSTATE STATE;
      for (int K = 0; K < 300; ++K) {
        if (DECODEWITH(SEG32, STATE) != SERIAL[SEG32 ? 1 : 0] || STATE.EMUFLAG != 0x37) ++MISMATCHES;
      }
    });
  }
  for (std::thread& T : THREADS) T.join();
  EXPECT_EQ(MISMATCHES.load(), 0);
  // The threads' settings were their own.
  EXPECT_EQ(MAIN.EMUFLAG, 0);
  EXPECT_FALSE(MAIN.SEGDBIT);
}

}  // namespace
