#include "reports/json_text.h"

#include <algorithm>
#include <charconv>

namespace Documenter {

namespace {

bool BREAKS(const JSONTEXT& J, std::size_t DEPTH) {
  if (DEPTH == 0) return false;
  return J.ARRAY[DEPTH - 1] ? DEPTH <= J.BREAKDEPTH : DEPTH <= J.KEYDEPTH;
}

// Before a value or a key: the comma after an earlier one, and the line
// break and indentation of the outer levels.
void SEPARATE(JSONTEXT& J) {
  if (J.AFTERKEY) {
    J.AFTERKEY = false;
    return;
  }
  if (J.FIRST.empty()) return;
  std::vector<bool>::reference first = J.FIRST.back();
  // The comma, the line break and the indentation in one piece.
  static constexpr char PIECE[] = ",\n                                ";
  std::size_t indent = J.BREAKNOW ? std::min<std::size_t>(J.FIRST.size(), sizeof PIECE - 3) : 0;
  std::size_t from = first ? 1 : 0;
  std::size_t upto = J.BREAKNOW ? 2 + indent : 1;
  if (upto > from) J.TEXT.append(PIECE + from, upto - from);
  if (J.BREAKNOW && indent < J.FIRST.size()) J.TEXT.append(J.FIRST.size() - indent, ' ');
  first = false;
}

void OPEN(JSONTEXT& J, char C) {
  SEPARATE(J);
  J.TEXT.push_back(C);
  J.FIRST.push_back(true);
  J.ARRAY.push_back(C == '[');
  J.BREAKNOW = BREAKS(J, J.FIRST.size());
}

void CLOSE(JSONTEXT& J, char C) {
  bool empty = J.FIRST.empty() || J.FIRST.back();
  bool broke = BREAKS(J, J.FIRST.size());
  if (!J.FIRST.empty()) {
    J.FIRST.pop_back();
    J.ARRAY.pop_back();
  }
  J.BREAKNOW = BREAKS(J, J.FIRST.size());
  if (!empty && broke) {
    J.TEXT.push_back('\n');
    J.TEXT.append(J.FIRST.size(), ' ');
  }
  J.TEXT.push_back(C);
  if (J.FIRST.empty()) J.TEXT.push_back('\n');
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

void APPENDQUOTED(std::string& OUT, std::string_view S) {
  static const char* HEX = "0123456789abcdef";
  OUT.push_back('"');
  std::size_t i = 0;
  while (i < S.size()) {
    // Runs of printable ASCII as they are.
    std::size_t j = i;
    while (j < S.size() && PLAIN(static_cast<unsigned char>(S[j]))) ++j;
    OUT.append(S.data() + i, j - i);
    if (j == S.size()) break;
    i = j + 1;
    char ch = S[j];
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      OUT.push_back('\\');
      OUT.push_back(ch);
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      OUT += "\\u00";
      OUT.push_back(HEX[c >> 4]);
      OUT.push_back(HEX[c & 15]);
    } else if (c < 0x80) {
      OUT.push_back(ch);
    } else {
      OUT.push_back(static_cast<char>(0xC0 | (c >> 6)));
      OUT.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  OUT.push_back('"');
}

}  // namespace

void JBEGINOBJECT(JSONTEXT& J) { OPEN(J, '{'); }
void JENDOBJECT(JSONTEXT& J) { CLOSE(J, '}'); }
void JBEGINARRAY(JSONTEXT& J) { OPEN(J, '['); }
void JENDARRAY(JSONTEXT& J) { CLOSE(J, ']'); }

void JKEY(JSONTEXT& J, std::string_view KEY) {
  SEPARATE(J);
  // Keys are the program's own names: printable ASCII, nothing to escape.
  char piece[64];
  if (KEY.size() + 3 <= sizeof piece) {
    piece[0] = '"';
    KEY.copy(piece + 1, KEY.size());
    piece[KEY.size() + 1] = '"';
    piece[KEY.size() + 2] = ':';
    J.TEXT.append(piece, KEY.size() + 3);
  } else {
    J.TEXT.push_back('"');
    J.TEXT.append(KEY);
    J.TEXT.append("\":", 2);
  }
  J.AFTERKEY = true;
}

// WORD is not escaped, so it must hold no quote, backslash or control character.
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
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, N);
  J.TEXT.append(digits, static_cast<std::size_t>(r.ptr - digits));
}

void JHEXBYTES(JSONTEXT& J, const uint8_t* BYTES, std::size_t COUNT) {
  SEPARATE(J);
  JAPPENDHEX(J.TEXT, BYTES, COUNT);
}

void JAPPENDHEX(std::string& OUT, const uint8_t* BYTES, std::size_t COUNT) {
  static const char* D = "0123456789ABCDEF";
  std::size_t at = OUT.size();
  OUT.resize(at + 2 + (COUNT > 0 ? COUNT * 3 - 1 : 0));
  char* p = OUT.data() + at;
  *p++ = '"';
  for (std::size_t i = 0; i < COUNT; ++i) {
    if (i > 0) *p++ = ' ';
    *p++ = D[BYTES[i] >> 4];
    *p++ = D[BYTES[i] & 15];
  }
  *p = '"';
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
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, N);
  OUT.append(digits, static_cast<std::size_t>(r.ptr - digits));
}

// VALUE goes in verbatim and must already be one complete JSON value.
void JRAW(JSONTEXT& J, std::string_view VALUE) {
  SEPARATE(J);
  J.TEXT.append(VALUE);
}

std::string JQUOTED(std::string_view S) {
  std::string out;
  APPENDQUOTED(out, S);
  return out;
}

}  // namespace Documenter
