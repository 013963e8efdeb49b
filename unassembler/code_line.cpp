#include "unassembler/code_line.h"

#include <cstring>

#include "unitimage/hex.h"

namespace UnasmTool {

namespace {

struct LINEBUF {
  char* OUT;
  size_t LEN;
  int COL;  // column of the next character, 1-based
};

void PUT(LINEBUF& L, const char* S, size_t N) {
  std::memcpy(L.OUT + L.LEN, S, N);
  L.LEN += N;
  L.COL += static_cast<int>(N);
}

void PUT(LINEBUF& L, const Unassembler::OPRSTR& S) { PUT(L, S.TXT, S.LEN); }

// Moves to column I; a column already passed starts a new line first.
void SETCOL(LINEBUF& L, int I) {
  if (I < L.COL) {
    L.OUT[L.LEN++] = '\n';
    L.COL = 1;
  }
  while (L.COL < I) {
    L.OUT[L.LEN++] = ' ';
    ++L.COL;
  }
}

}  // namespace

size_t FORMATCODELINE(const Unassembler::LINETEXTS& P, uint16_t OFFSET, char* OUT) {
  LINEBUF L{OUT, 0, 1};
  char HEX[4];
  UnitImage::PUTHEXW(HEX, OFFSET);
  PUT(L, HEX, 4);
  SETCOL(L, 16);
  PUT(L, P.CODE);
  SETCOL(L, 39);
  PUT(L, P.MNEM);
  SETCOL(L, 55);
  char OPERANDS[Unassembler::OPERANDSMAX];
  PUT(L, OPERANDS, Unassembler::JOINOPERANDS(P, OPERANDS));
  L.OUT[L.LEN++] = '\n';
  return L.LEN;
}

}  // namespace UnasmTool
