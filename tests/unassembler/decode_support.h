// Helpers shared by the disassembler tests: decode a block of bytes line by
// line the way the object code listing does, and compare the lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "unassembler/unassembler.h"

namespace UnasmTest {

// One decoded line: code text, mnemonic, operands joined as the listing
// joins them, length in bytes.
struct LINE {
  std::string CODE;
  std::string MNEM;
  std::string OPRS;
  int LEN;
  bool operator==(const LINE&) const = default;
};

inline std::ostream& operator<<(std::ostream& OS, const LINE& L) {
  return OS << "{\"" << L.CODE << "\", \"" << L.MNEM << "\", \"" << L.OPRS << "\", " << L.LEN << "}";
}

// OPR1, then "," OPR2 when not empty, then OPR3 after a blank when it is a
// ";" comment, else after ",".
inline std::string JOINOPERANDS(const Unassembler::LINETEXTS& P) {
  char OUT[Unassembler::OPERANDSMAX];
  return std::string(OUT, Unassembler::JOINOPERANDS(P, OUT));
}

// Decodes BYTES placed at ORIGIN of an image that ends right after them,
// calling UNASSEMBLE with the settings STATE while LIM is not 0. Checks the
// call record's bookkeeping on every call.
inline std::vector<LINE> DECODEBLOCK(const std::vector<uint8_t>& BYTES, uint8_t CPU, uint16_t ORIGIN,
                                     Unassembler::UNASMSTATE& STATE) {
  std::vector<uint8_t> IMAGE(ORIGIN, 0x90);
  IMAGE.insert(IMAGE.end(), BYTES.begin(), BYTES.end());
  Unassembler::OBJARG P;
  P.OBJ = ORIGIN;
  P.LIM = static_cast<uint16_t>(BYTES.size());
  P.TCPU = CPU;
  std::vector<LINE> LINES;
  while (P.LIM > 0 && LINES.size() <= BYTES.size()) {
    const uint16_t OBJ = P.OBJ;
    const uint16_t LIM = P.LIM;
    Unassembler::UNASSEMBLE(IMAGE.data(), static_cast<uint32_t>(IMAGE.size()), P, STATE);
    const int LEN = P.OBJ - OBJ;
    EXPECT_EQ(P.LOCN, OBJ);
    EXPECT_GE(LEN, 1);
    EXPECT_EQ(P.LIM, LIM - LEN);
    LINES.push_back({Unassembler::STR(P.CODE), Unassembler::STR(P.MNEM), JOINOPERANDS(P), LEN});
  }
  return LINES;
}

// The same from the settings at the start of a run (a 16-bit segment, no
// emulator call pending).
inline std::vector<LINE> DECODEBLOCK(const std::vector<uint8_t>& BYTES, uint8_t CPU, uint16_t ORIGIN = 0) {
  Unassembler::UNASMSTATE STATE;
  return DECODEBLOCK(BYTES, CPU, ORIGIN, STATE);
}

}  // namespace UnasmTest
