// The Unassembler module: a table-driven decoder of 8086 to 80386 integer
// instructions, 8087 to 80387 floating-point instructions and the software
// interrupt calls of a floating-point emulator. One call decodes one
// instruction and returns it as five texts: the instruction's bytes in
// hexadecimal, the mnemonic and up to three operands.
//
// The module is procedural: plain records and free functions. The state of
// one instruction's decoding is a record of the call; what carries from one
// call to the next (EMUFLAG) and the segment setting (SEGDBIT) are kept per
// thread, so threads may decode at the same time, each its own sequence of
// calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Unassembler {

// Processor whose instruction set may be decoded.
enum CPUGATE : uint8_t { C086 = 0, C186 = 1, C286 = 2, C386 = 3 };

// A text of at most 32 characters in a fixed buffer. Every store into an
// OPRSTR keeps only the first 32 characters. TXT[LEN] is always 0.
struct OPRSTR {
  uint8_t LEN = 0;
  char TXT[33] = {};
};

inline std::string_view VIEW(const OPRSTR& S) { return std::string_view(S.TXT, S.LEN); }
inline std::string STR(const OPRSTR& S) { return std::string(S.TXT, S.LEN); }

// The call record of UNASSEMBLE.
//   OBJ  in: image offset of the first byte to decode; out: advanced by the
//        instruction's length.
//   LIM  in: bytes that may be read from OBJ on (at least 1); out: bytes
//        still left after the instruction (never more than the image holds
//        beyond it).
//   TCPU highest processor decoded; a value outside C086..C386 is treated as
//        C086 and corrected in the record.
//   LOCN out: image offset of the instruction's first byte.
//   CODE out: the bytes in hexadecimal, grouped by field ("8B 46 FE ").
//   MNEM out: mnemonic, possibly preceded by a repeat or lock mnemonic.
//   OPR1..OPR3 out: operands, empty when absent; OPR3 may instead hold a
//        comment that begins with ";".
struct OBJARG {
  uint16_t OBJ = 0;
  uint16_t LIM = 0;
  uint8_t TCPU = C086;
  uint16_t LOCN = 0;
  OPRSTR CODE, MNEM, OPR1, OPR2, OPR3;
};

// Room for the operands joined as a listing line shows them.
inline constexpr std::size_t OPERANDSMAX = 3 * 32 + 2;

// Writes the operands of P as a listing line joins them to OUT (room for
// OPERANDSMAX characters): OPR1, then "," and OPR2 when it is not empty,
// then OPR3 after a blank when it is a ";" comment, else after ",".
// Returns the number of characters written. Each text is moved as its 32
// characters of room, of which its length counts (a move of a fixed size
// is a few register moves; what lies past the count is no part of the
// result).
inline std::size_t JOINOPERANDS(const OBJARG& P, char* OUT) {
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

// Default-size attribute of the code segment: false = 16-bit operands and
// addresses, true = 32-bit. An operand-size or address-size prefix selects
// the other size. One per thread.
extern thread_local constinit bool SEGDBIT;

// Number of the floating-point emulator interrupt decoded on the previous
// line, which makes the next call decode the following bytes as the
// emulated instruction; 0 = none. Carried from call to call of the same
// thread.
extern thread_local constinit uint8_t EMUFLAG;

// Module initialisation (of the calling thread's settings): EMUFLAG = 0,
// SEGDBIT = false.
void INITUNASSEMBLER();

// Decodes one instruction at U[P.OBJ]. U is the whole loaded image of USIZE
// bytes (at most 65535 for a unit; a full 65536-byte address space is
// accepted, anything beyond it is ignored). Reads only the bytes P.OBJ .. P.OBJ + P.LIM - 1 and
// never one at or beyond USIZE. When not a single byte may be read (LIM = 0
// or OBJ at or beyond USIZE) nothing is decoded: all texts are empty, OBJ
// stays, LOCN = OBJ, LIM becomes 0 and EMUFLAG is kept.
void UNASSEMBLE(const uint8_t* U, uint32_t USIZE, OBJARG& P);

}  // namespace Unassembler
