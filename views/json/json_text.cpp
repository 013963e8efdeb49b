/*
 * Appends JSON text to one string while a stack of level bytes records which objects and arrays
 * are open. Public writers that add a key or value to a JSONTEXT go through SEPARATE, which
 * decides on the comma, line break and indentation from that stack and two flags. OPEN and CLOSE
 * push and pop levels and recompute the break flag for the level that is then innermost. Nothing
 * checks nesting, so callers must pair begin and end calls and follow each key with exactly one
 * value. The JPUT functions work below this on raw buffers and know nothing of levels.
 */
#include "views/json/json_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace Documenter {

namespace {

// DEPTH counts from 1 for the outermost level. With the default depths, an object at level 3 stays
// on one line while an array there still breaks.
bool BREAKS(const JSONTEXT& J, std::size_t DEPTH) {
  if (DEPTH == 0) return false;
  return (J.LEVELS[DEPTH - 1] & LEVELARRAY) ? DEPTH <= J.BREAKDEPTH : DEPTH <= J.KEYDEPTH;
}

// Before a value or a key: the comma after an earlier one, and the line
// break and indentation of the outer levels.
inline void SEPARATE(JSONTEXT& J) {
  // A value directly after its key takes neither comma nor line break. The flag is used up here,
  // so the next key is separated normally.
  if (J.AFTERKEY) {
    J.AFTERKEY = false;
    return;
  }
  if (J.LEVELS.empty()) return;
  uint8_t& level = J.LEVELS.back();
  bool first = (level & LEVELFIRST) != 0;
  level = static_cast<uint8_t>(level & ~LEVELFIRST);
  if (!first) J.TEXT.push_back(',');
  // The first member breaks too, which puts it on the line after the opening bracket. The indent
  // is one blank per open level.
  if (J.BREAKNOW) {
    J.TEXT.push_back('\n');
    J.TEXT.append(J.LEVELS.size(), ' ');
  }
}

void OPEN(JSONTEXT& J, char C) {
  // Must run before the push: the comma and indentation belong to the enclosing level, not the new
  // one.
  SEPARATE(J);
  J.TEXT.push_back(C);
  J.LEVELS.push_back(static_cast<uint8_t>(LEVELFIRST | (C == '[' ? LEVELARRAY : 0)));
  J.BREAKNOW = BREAKS(J, J.LEVELS.size());
}

void CLOSE(JSONTEXT& J, char C) {
  // A level whose LEVELFIRST bit is still set received no member, so it closes on the same line,
  // as [] or {}.
  bool empty = J.LEVELS.empty() || (J.LEVELS.back() & LEVELFIRST);
  bool broke = BREAKS(J, J.LEVELS.size());
  if (!J.LEVELS.empty()) J.LEVELS.pop_back();
  // After the pop this restores the parent's layout; broke above had to be taken while the closing
  // level was still on the stack.
  J.BREAKNOW = BREAKS(J, J.LEVELS.size());
  if (!empty && broke) {
    J.TEXT.push_back('\n');
    J.TEXT.append(J.LEVELS.size(), ' ');
  }
  J.TEXT.push_back(C);
  // Closing the outermost level ends the document with a newline.
  if (J.LEVELS.empty()) J.TEXT.push_back('\n');
}

// The bytes written as they are: printable ASCII but the quote and the
// backslash.
struct PLAINTABLE {
  bool IS[256];
  constexpr PLAINTABLE() : IS() {
    for (int c = 0x20; c < 0x7F; ++c) IS[c] = c != '"' && c != '\\';
  }
};
constexpr PLAINTABLE PLAINBYTES;

inline bool PLAIN(unsigned char C) { return PLAINBYTES.IS[C]; }

// Short texts are quoted on the stack and appended in one piece.
constexpr std::size_t SHORTTEXT = 128;

void APPENDQUOTED(std::string& OUT, std::string_view S) {
  if (S.size() <= SHORTTEXT) {
    char piece[6 * SHORTTEXT + 2];
    char* end = JPUTQUOTED(piece, S);
    OUT.append(piece, static_cast<std::size_t>(end - piece));
    return;
  }
  std::size_t at = OUT.size();
  // Grows to the worst case, six bytes per input byte plus two quotes, writes in place, then trims
  // to the length really used.
  OUT.resize(at + 6 * S.size() + 2);
  char* end = JPUTQUOTED(OUT.data() + at, S);
  OUT.resize(static_cast<std::size_t>(end - OUT.data()));
}

}  // namespace

char* JPUTQUOTED(char* P, std::string_view S) {
  static const char* HEX = "0123456789abcdef";
  *P++ = '"';
  for (char ch : S) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (PLAIN(c)) {
      *P++ = ch;
    } else if (c == '"' || c == '\\') {
      *P++ = '\\';
      *P++ = ch;
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      std::memcpy(P, "\\u00", 4);
      P[4] = HEX[c >> 4];
      P[5] = HEX[c & 15];
      P += 6;
    } else {
      *P++ = static_cast<char>(0xC0 | (c >> 6));
      *P++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *P++ = '"';
  return P;
}

// Twenty characters hold any int64_t, the longest being the minimum value with its minus sign. No
// terminator is written.
char* JPUTNUMBER(char* P, int64_t N) { return std::to_chars(P, P + 20, N).ptr; }

char* JPUTHEX(char* P, const uint8_t* BYTES, std::size_t COUNT) {
  static const char* D = "0123456789ABCDEF";
  *P++ = '"';
  for (std::size_t i = 0; i < COUNT; ++i) {
    if (i > 0) *P++ = ' ';
    *P++ = D[BYTES[i] >> 4];
    *P++ = D[BYTES[i] & 15];
  }
  *P++ = '"';
  return P;
}

void JBEGINOBJECT(JSONTEXT& J) { OPEN(J, '{'); }
void JENDOBJECT(JSONTEXT& J) { CLOSE(J, '}'); }
void JBEGINARRAY(JSONTEXT& J) { OPEN(J, '['); }
void JENDARRAY(JSONTEXT& J) { CLOSE(J, ']'); }

// Keys are the program's own names: printable ASCII, nothing to escape.
// A short key is written with its quotes and colon (and a number after it)
// in one piece.
constexpr std::size_t SHORTKEY = 64;

inline char* PUTKEY(char* P, std::string_view KEY) {
  *P++ = '"';
  std::memcpy(P, KEY.data(), KEY.size());
  P += KEY.size();
  *P++ = '"';
  *P++ = ':';
  return P;
}

void JKEY(JSONTEXT& J, std::string_view KEY) {
  SEPARATE(J);
  if (KEY.size() <= SHORTKEY) {
    char piece[SHORTKEY + 3];
    char* end = PUTKEY(piece, KEY);
    J.TEXT.append(piece, static_cast<std::size_t>(end - piece));
  } else {
    J.TEXT.push_back('"');
    J.TEXT.append(KEY);
    J.TEXT.append("\":", 2);
  }
  J.AFTERKEY = true;
}

// The short path writes key and number together after a single SEPARATE, so AFTERKEY is never set;
// longer keys would overflow the stack buffer and go through JKEY and JNUMBER.
void JFIELD(JSONTEXT& J, std::string_view KEY, int64_t N) {
  if (KEY.size() > SHORTKEY) {
    JKEY(J, KEY);
    JNUMBER(J, N);
    return;
  }
  SEPARATE(J);
  char piece[SHORTKEY + 3 + 20];
  char* end = JPUTNUMBER(PUTKEY(piece, KEY), N);
  J.TEXT.append(piece, static_cast<std::size_t>(end - piece));
}

void JWORD(JSONTEXT& J, std::string_view WORD) {
  SEPARATE(J);
  J.TEXT.push_back('"');
  J.TEXT.append(WORD);
  J.TEXT.push_back('"');
}

void JSTRING(JSONTEXT& J, std::string_view S) {
  SEPARATE(J);
  APPENDQUOTED(J.TEXT, S);
}

void JNUMBER(JSONTEXT& J, int64_t N) {
  SEPARATE(J);
  char digits[20];
  char* end = JPUTNUMBER(digits, N);
  J.TEXT.append(digits, static_cast<std::size_t>(end - digits));
}

void JHEXBYTES(JSONTEXT& J, const uint8_t* BYTES, std::size_t COUNT) {
  SEPARATE(J);
  JAPPENDHEX(J.TEXT, BYTES, COUNT);
}

void JAPPENDHEX(std::string& OUT, const uint8_t* BYTES, std::size_t COUNT) {
  std::size_t at = OUT.size();
  // The size is exact, so no trimming follows: two bytes such as B4 30 need 2 + 5 = 7 characters,
  // and none at all still need the two quotes.
  OUT.resize(at + 2 + (COUNT > 0 ? COUNT * 3 - 1 : 0));
  JPUTHEX(OUT.data() + at, BYTES, COUNT);
}

void JBOOL(JSONTEXT& J, bool B) {
  SEPARATE(J);
  J.TEXT += B ? "true" : "false";
}

void JNULL(JSONTEXT& J) {
  SEPARATE(J);
  J.TEXT += "null";
}

void JAPPENDQUOTED(std::string& OUT, std::string_view S) { APPENDQUOTED(OUT, S); }

void JAPPENDNUMBER(std::string& OUT, int64_t N) {
  char digits[20];
  char* end = JPUTNUMBER(digits, N);
  OUT.append(digits, static_cast<std::size_t>(end - digits));
}

void JRAW(JSONTEXT& J, std::string_view VALUE) {
  SEPARATE(J);
  J.TEXT.append(VALUE);
}

void JRAWBEGIN(JSONTEXT& J) { SEPARATE(J); }

std::string JQUOTED(std::string_view S) {
  std::string out;
  APPENDQUOTED(out, S);
  return out;
}

}  // namespace Documenter
