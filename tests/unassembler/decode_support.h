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
inline std::string JOINOPERANDS(const Unassembler::OBJARG& P) {
  char OUT[Unassembler::OPERANDSMAX];
  return std::string(OUT, Unassembler::JOINOPERANDS(P, OUT));
}

// Decodes BYTES placed at ORIGIN of an image that ends right after them,
// calling UNASSEMBLE while LIM is not 0. Checks the call record's
// bookkeeping on every call. EMUFLAG is kept from the previous block unless
// FRESH.
inline std::vector<LINE> DECODEBLOCK(const std::vector<uint8_t>& BYTES, uint8_t CPU, uint16_t ORIGIN = 0,
                                     bool FRESH = true) {
  if (FRESH) Unassembler::INITUNASSEMBLER();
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
    Unassembler::UNASSEMBLE(IMAGE.data(), static_cast<uint32_t>(IMAGE.size()), P);
    const int LEN = P.OBJ - OBJ;
    EXPECT_EQ(P.LOCN, OBJ);
    EXPECT_GE(LEN, 1);
    EXPECT_EQ(P.LIM, LIM - LEN);
    LINES.push_back({Unassembler::STR(P.CODE), Unassembler::STR(P.MNEM), JOINOPERANDS(P), LEN});
  }
  return LINES;
}

}  // namespace UnasmTest
