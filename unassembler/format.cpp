// The Unassembler module's formatter: the five texts of a listing line from
// a DECODED record and the instruction's bytes.
//
//   CODE  each field's bytes as one group of digits, the highest byte
//         first, then the field's mark and a blank ("26: 8B 46 FE ",
//         "9A 1234r 1000s "); a DB line shows its byte's two digits alone.
//   MNEM  the lock or repeat mnemonic and a blank, "EMU_" for an emulated
//         operation, the mnemonic.
//   OPR1..OPR3  the operands: registers by name; memory as "[", the segment
//         override and ": ", the size keyword and " PTR ", base, "+" index
//         and "*" scale, the displacement with its sign, "]"; numbers as
//         hexadecimal digits (two per byte) and "h", immediates of signed
//         forms and displacements after "+" or "-" as their magnitude;
//         near targets as "SHORT " and four digits, or four or eight
//         digits; far pointers as "SSSSh:OOOOh"; OPR3 holds the emulator
//         comment instead when there is one.
// Every text keeps its first 32 characters. Texts are written in place,
// table texts in 8-byte moves, when they fit (nearly all do); one that may
// run past its room is written into a buffer and cut. A record the decoder
// did not make is still read safely: register, mnemonic and comment
// numbers out of their tables give empty texts, and no more than the first
// 16 bytes of the instruction (it has at most 15) are shown.
#include <cstddef>
#include <cstring>

#include "platform/short_copy.h"
#include "unassembler/decode_tables.h"
#include "unassembler/unassembler.h"
#include "unitimage/hex.h"

namespace Unassembler {

namespace {

constexpr uint8_t OPRMAX = 32;

// Room of the buffer of a text that may be longer than 32 characters: the
// code of 16 bytes in 12 fields takes at most 2 * 16 + 2 * 12 characters
// (and one more is written by the last move), a memory operand at most 35
// (and 8 by a move that starts at character 19 at most).
constexpr std::size_t BUFROOM = 64;

// The bytes of an instruction shown at most.
constexpr unsigned BYTESMAX = 16;

// Table texts by a number of the record, empty when it is out of the table.
[[gnu::always_inline]] inline const SHORTTEXT& REGTEXT(uint8_t R) { return REGLIST[R < sizeof REGLIST / sizeof REGLIST[0] ? R : uint8_t{R_NONE}]; }
[[gnu::always_inline]] inline const SHORTTEXT& MNEM386TEXT(uint8_t M) { return MNEM386[M < M_END386 ? M : uint8_t{M_NONE}]; }
[[gnu::always_inline]] inline const SHORTTEXT& MNEM387TEXT(uint8_t M) { return MNEM387[M < N_END387 ? M : uint8_t{N_NONE}]; }

// Stores the N characters at B as OUT, cut at 32, and its 0 byte.
[[gnu::always_inline]] inline void SETTEXT(OPRSTR& OUT, const char* B, std::size_t N) {
  if (N > OPRMAX) N = OPRMAX;
  Platform::COPYSHORT(OUT.TXT, B, N);
  OUT.LEN = static_cast<uint8_t>(N);
  OUT.TXT[N] = 0;
}

// Appends a table text (one 8-byte move).
[[gnu::always_inline]] inline char* PUTTABLE(char* Q, const SHORTTEXT& V) {
  std::memcpy(Q, &V, sizeof V);
  return Q + V.LEN;
}

template <std::size_t N>
[[gnu::always_inline]] inline char* PUTLITERAL(char* Q, const char (&LITERAL)[N]) {
  std::memcpy(Q, LITERAL, N - 1);
  return Q + (N - 1);
}

// ---------------------------------------------------------------------------
// Numbers

// Writes VALUE, a field of SLEN = 1, 2 or 4 bytes, as 2 * SLEN digits, after
// "+" or "-" and as its magnitude when SIGNED; returns the end.
[[gnu::always_inline]] inline char* PUTNUMBER(char* Q, uint32_t VALUE, unsigned SLEN, bool SIGNED) {
  uint32_t MAGNITUDE = VALUE;
  if (SIGNED) {
    MAGNITUDE = (VALUE & 0x80000000u) ? 0u - VALUE : VALUE;
    *Q++ = MAGNITUDE == VALUE ? '+' : '-';
  }
  switch (SLEN) {
    case 4:
      Q = UnitImage::PUTHEXW(Q, static_cast<uint16_t>(MAGNITUDE >> 16));
      [[fallthrough]];
    case 2:
      Q = UnitImage::PUTHEXB(Q, static_cast<uint8_t>(MAGNITUDE >> 8));
      [[fallthrough]];
    default:
      Q = UnitImage::PUTHEXB(Q, static_cast<uint8_t>(MAGNITUDE));
      break;
  }
  return Q;
}

// ---------------------------------------------------------------------------
// The code text

// Writes the digits of the LEN bytes at B, the highest (last) byte first;
// returns the end.
[[gnu::always_inline]] inline char* PUTFIELD(char* Q, const uint8_t* B, unsigned LEN) {
  switch (LEN) {
    case 1: return UnitImage::PUTHEXB(Q, B[0]);
    case 2: return UnitImage::PUTHEXB(UnitImage::PUTHEXB(Q, B[1]), B[0]);
    default:
      for (unsigned J = LEN; J > 0; --J) Q = UnitImage::PUTHEXB(Q, B[J - 1]);
      return Q;
  }
}

// The two digits of every byte value and two blanks: a field of one byte
// is one 4-byte move.
struct HEXBLANKTABLE {
  char TXT[256][4];
};
constexpr HEXBLANKTABLE HEXBLANK = [] {
  HEXBLANKTABLE T{};
  for (int B = 0; B < 256; ++B) {
    T.TXT[B][0] = UnitImage::HEXTAB[B >> 4];
    T.TXT[B][1] = UnitImage::HEXTAB[B & 15];
    T.TXT[B][2] = ' ';
    T.TXT[B][3] = ' ';
  }
  return T;
}();

// Writes the fields of D at Q; returns the end.
[[gnu::always_inline]] inline char* PUTFIELDS(char* Q, const DECODED& D, const uint8_t* BYTES) {
  const unsigned NFIELDS = D.NFIELDS < FIELDSMAX ? D.NFIELDS : FIELDSMAX;
  const unsigned LENGTH = D.LENGTH < BYTESMAX ? D.LENGTH : BYTESMAX;
  // The fields cover the bytes; none is read past them whatever the record says.
  unsigned AT = 0;
  for (unsigned K = 0; K < NFIELDS; ++K) {
    const CODEFIELD F = D.FIELDS[K];
    if (AT + F.LEN > LENGTH) break;
    if (F.LEN == 1) {
      // "XX  ", the mark in the place of the first blank when there is one.
      std::memcpy(Q, HEXBLANK.TXT[BYTES[AT]], 4);
      const bool MARKED = F.MARK != '\0';
      Q[2] = MARKED ? F.MARK : ' ';
      Q += MARKED ? 4 : 3;
    } else {
      Q = PUTFIELD(Q, BYTES + AT, F.LEN);
      if (F.MARK != '\0') *Q++ = F.MARK;
      *Q++ = ' ';
    }
    AT += F.LEN;
  }
  return Q;
}

void CODETEXT(const DECODED& D, const uint8_t* BYTES, OPRSTR& OUT) {
  if (D.MNEMSET == MS_DB) {
    UnitImage::PUTHEXB(OUT.TXT, BYTES[0]);
    OUT.LEN = 2;
    OUT.TXT[2] = 0;
    return;
  }
  // Each field takes at most two characters per byte and two more: in
  // place when that fits, else through a buffer and cut.
  if (2u * D.LENGTH + 2u * D.NFIELDS <= OPRMAX) {
    char* const Q = PUTFIELDS(OUT.TXT, D, BYTES);
    OUT.LEN = static_cast<uint8_t>(Q - OUT.TXT);
    *Q = 0;
    return;
  }
  char BUF[BUFROOM];
  SETTEXT(OUT, BUF, static_cast<std::size_t>(PUTFIELDS(BUF, D, BYTES) - BUF));
}

// ---------------------------------------------------------------------------
// The mnemonic

constexpr SHORTTEXT DBTEXT = ST("DB");

// At most "REPNE EMU_" and seven characters: written in place.
void MNEMTEXT(const DECODED& D, OPRSTR& OUT) {
  const MNEMTABLE SET = D.MNEMSET;
  const uint8_t REPEAT = D.REPEAT;
  const bool EMULATED = D.EMULATED;
  const uint8_t M = D.MNEM;
  char* Q = OUT.TXT;
  if (SET != MS_NONE) {
    if (REPEAT != 0) {
      Q = PUTTABLE(Q, MNEM386TEXT(REPEAT));
      *Q++ = ' ';
    }
    if (EMULATED) Q = PUTLITERAL(Q, "EMU_");
    Q = PUTTABLE(Q, SET == MS_DB ? DBTEXT : SET == MS_386 ? MNEM386TEXT(M) : MNEM387TEXT(M));
  }
  OUT.LEN = static_cast<uint8_t>(Q - OUT.TXT);
  *Q = 0;
}

// ---------------------------------------------------------------------------
// Operands

// The size keyword of each MEMSIZE.
constexpr SHORTTEXT SIZEWORD[] = {ST(""), ST("BYTE"), ST("WORD"), ST("DWORD"), ST("FWORD"), ST("QWORD"), ST("TBYTE")};

// Writes the text of operand O at Q (room for BUFROOM characters); returns
// its end.
[[gnu::always_inline]] inline char* PUTOPERAND(char* Q, const OPERAND& O) {
  switch (O.KIND) {
    case OK_REG: return PUTTABLE(Q, REGTEXT(O.REG));
    case OK_MEM:
      *Q++ = '[';
      if (O.REG != R_NONE) {
        Q = PUTTABLE(Q, REGTEXT(O.REG));
        Q = PUTLITERAL(Q, ": ");
      }
      if ((O.FLAGS & OF_SHOWSIZE) != 0 && O.SIZE < sizeof SIZEWORD / sizeof SIZEWORD[0]) {
        Q = PUTTABLE(Q, SIZEWORD[O.SIZE]);
        Q = PUTLITERAL(Q, " PTR ");
      }
      Q = PUTTABLE(Q, REGTEXT(O.BASE));
      if (O.INDEX != R_NONE) {
        *Q++ = '+';
        Q = PUTTABLE(Q, REGTEXT(O.INDEX));
        if (O.NUM != 0) {
          *Q++ = '*';
          *Q++ = static_cast<char>('0' + (O.NUM & 15));
        }
      }
      if (O.WIDTH == 1 || O.WIDTH == 2 || O.WIDTH == 4) {
        Q = PUTNUMBER(Q, O.VALUE, O.WIDTH, (O.FLAGS & OF_SIGNED) != 0);
        *Q++ = 'h';
      }
      *Q++ = ']';
      return Q;
    case OK_IMM:
      Q = PUTNUMBER(Q, O.VALUE, O.WIDTH, (O.FLAGS & OF_SIGNED) != 0);
      *Q++ = 'h';
      return Q;
    case OK_NEAR:
      // "SHORT " and four digits for a 1-byte displacement, four or eight
      // digits for a 2- or 4-byte one.
      if (O.WIDTH == 1) {
        Q = PUTLITERAL(Q, "SHORT ");
      } else if (O.WIDTH == 4) {
        Q = UnitImage::PUTHEXW(Q, static_cast<uint16_t>(O.VALUE >> 16));
      }
      Q = UnitImage::PUTHEXW(Q, static_cast<uint16_t>(O.VALUE));
      *Q++ = 'h';
      return Q;
    case OK_FAR:
      Q = UnitImage::PUTHEXW(Q, O.SEGMENT);
      Q = PUTLITERAL(Q, "h:");
      Q = PUTNUMBER(Q, O.VALUE, O.WIDTH, false);
      *Q++ = 'h';
      return Q;
    case OK_CONST:
      *Q++ = static_cast<char>('0' + (O.VALUE & 7));
      return Q;
    case OK_SPECIAL:
      Q[0] = static_cast<char>(O.REG);
      Q[1] = 'R';
      Q[2] = static_cast<char>('0' + (O.NUM & 7));
      return Q + 3;
    case OK_ST: return PUTLITERAL(Q, "ST");
    case OK_STI:
      Q = PUTLITERAL(Q, "ST(");
      Q[0] = static_cast<char>('0' + (O.NUM & 7));
      Q[1] = ')';
      return Q + 2;
    case OK_DATA: {
      const uint8_t B = static_cast<uint8_t>(O.VALUE);
      if ((B >= 0x20 && B <= 0x26) || (B >= 0x28 && B <= 0x7F)) {
        Q[0] = '\'';
        Q[1] = static_cast<char>(B);
        Q[2] = '\'';
        return Q + 3;
      }
      Q[0] = '0';
      UnitImage::PUTHEXB(Q + 1, B);
      Q[3] = 'h';
      return Q + 4;
    }
    default: return Q;  // none, or its bytes ran out
  }
}

// The text of operand O. Written in place: no operand text is longer than
// 32 characters, nor does an 8-byte move of its table texts end past its
// room, unless it is a memory operand with both a segment and a size
// (up to 35 characters), which goes through a buffer and is cut.
[[gnu::always_inline]] inline void OPERANDTEXT(OPRSTR& OUT, const OPERAND& O) {
  // The two kinds most lines have first.
  if (O.KIND == OK_NONE) {
    OUT.LEN = 0;
    OUT.TXT[0] = 0;
    return;
  }
  if (O.KIND == OK_REG) {
    char* const Q = PUTTABLE(OUT.TXT, REGTEXT(O.REG));
    OUT.LEN = static_cast<uint8_t>(Q - OUT.TXT);
    *Q = 0;
    return;
  }
  if (O.KIND == OK_MEM && O.REG != R_NONE && (O.FLAGS & OF_SHOWSIZE) != 0) {
    char BUF[BUFROOM];
    SETTEXT(OUT, BUF, static_cast<std::size_t>(PUTOPERAND(BUF, O) - BUF));
    return;
  }
  char* const Q = PUTOPERAND(OUT.TXT, O);
  OUT.LEN = static_cast<uint8_t>(Q - OUT.TXT);
  *Q = 0;
}

// A floating-point register pair as one text ("ST(1),ST"; any two operands
// are cut at 32 characters).
void OPERANDPAIR(OPRSTR& OUT, const OPERAND& A, const OPERAND& B) {
  char BUF[2 * BUFROOM];
  char* Q = PUTOPERAND(BUF, A);
  *Q++ = ',';
  Q = PUTOPERAND(Q, B);
  SETTEXT(OUT, BUF, static_cast<std::size_t>(Q - BUF));
}

// The emulator comments.
struct COMMENTTEXT {
  char TXT[24];
  uint8_t LEN;
};
constexpr COMMENTTEXT COMMENTS[] = {{"", 0},
                                    {"; F-P Emulator Linkage", 22},
                                    {"; Emulated SEG Prefix", 21},
                                    {"; Emulated FWAIT ", 17},
                                    {"; Emulated Operation", 20},
                                    {"; Fast Path Emulations ", 23}};

void COMMENTTEXTOF(COMMENTKIND C, OPRSTR& OUT) {
  const COMMENTTEXT& T = COMMENTS[C < sizeof COMMENTS / sizeof COMMENTS[0] ? C : 0];
  std::memcpy(OUT.TXT, T.TXT, sizeof T.TXT);
  OUT.LEN = T.LEN;
}

}  // namespace

bool operator==(const OPERAND& A, const OPERAND& B) {
  if (A.KIND != B.KIND) return false;
  return A.KIND == OK_NONE || (A.REG == B.REG && A.BASE == B.BASE && A.INDEX == B.INDEX && A.NUM == B.NUM &&
                               A.SIZE == B.SIZE && A.WIDTH == B.WIDTH && A.FLAGS == B.FLAGS && A.VALUE == B.VALUE &&
                               A.SEGMENT == B.SEGMENT);
}

bool operator==(const DECODED& A, const DECODED& B) {
  if (A.OFFSET != B.OFFSET || A.LENGTH != B.LENGTH || A.NPREFIX != B.NPREFIX || A.NFIELDS != B.NFIELDS ||
      A.MNEMSET != B.MNEMSET || A.MNEM != B.MNEM || A.REPEAT != B.REPEAT || A.EMULATED != B.EMULATED ||
      A.COMMENT != B.COMMENT || A.FLOW != B.FLOW || A.HASNEARTARGET != B.HASNEARTARGET ||
      A.NEARTARGET != B.NEARTARGET)
    return false;
  for (unsigned K = 0; K < A.NFIELDS && K < FIELDSMAX; ++K)
    if (!(A.FIELDS[K] == B.FIELDS[K])) return false;
  return A.OPND[0] == B.OPND[0] && A.OPND[1] == B.OPND[1] && A.OPND[2] == B.OPND[2];
}

void FORMATINSTRUCTION(const DECODED& D, const uint8_t* BYTES, LINETEXTS& T) {
  if (D.LENGTH == 0 || BYTES == nullptr) {
    for (OPRSTR* S : {&T.CODE, &T.MNEM, &T.OPR1, &T.OPR2, &T.OPR3}) {
      S->LEN = 0;
      S->TXT[0] = 0;
    }
    return;
  }
  CODETEXT(D, BYTES, T.CODE);
  MNEMTEXT(D, T.MNEM);
  if (D.MNEMSET == MS_387 && D.OPND[1].KIND != OK_NONE) {
    // A floating-point register pair is one text.
    OPERANDPAIR(T.OPR1, D.OPND[0], D.OPND[1]);
    T.OPR2.LEN = 0;
    T.OPR2.TXT[0] = 0;
  } else {
    OPERANDTEXT(T.OPR1, D.OPND[0]);
    OPERANDTEXT(T.OPR2, D.OPND[1]);
  }
  if (D.COMMENT != CM_NONE) {
    COMMENTTEXTOF(D.COMMENT, T.OPR3);
  } else {
    OPERANDTEXT(T.OPR3, D.OPND[2]);
  }
}

}  // namespace Unassembler
