/*
 * Reads JSON text by recursive descent into a tree of JSONVALUE, and checks that the byte ranges
 * such a tree describes cover a file without gap or overlap. PARSEJSON sets up a READER, whose
 * position and error text are shared by the helpers; a helper that fails returns false and its
 * callers pass that up at once. For the byte check, WALK collects the innermost objects with an
 * offset and a size, and BYTEMAPFAULT sorts them and runs through them from byte 0.
 */
#include "tests/support/json_value.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace TestSupport {

namespace {

// T is a reference, so the text has to outlive the reader. AT is the next character to read.
struct READER {
  const std::string& T;
  std::size_t AT = 0;
  std::string ERR;
};

void SPACE(READER& R) {
  while (R.AT < R.T.size() && (R.T[R.AT] == ' ' || R.T[R.AT] == '\t' || R.T[R.AT] == '\n' || R.T[R.AT] == '\r')) ++R.AT;
}

// Keeps the first error only, and returns false so that callers can write return FAIL(...). The
// position is that of AT, which may already be past the offending character.
bool FAIL(READER& R, const std::string& WHY) {
  if (R.ERR.empty()) R.ERR = WHY + " at " + std::to_string(R.AT);
  return false;
}

void PUTUTF8(std::string& S, uint32_t C) {
  if (C < 0x80) {
    S.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    S.push_back(static_cast<char>(0xC0 | (C >> 6)));
    S.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    S.push_back(static_cast<char>(0xE0 | (C >> 12)));
    S.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    S.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

// Appends to OUT without clearing it, so callers pass an empty string. AT ends up behind the
// closing quote.
bool STRINGAT(READER& R, std::string& OUT) {
  if (R.AT >= R.T.size() || R.T[R.AT] != '"') return FAIL(R, "string expected");
  ++R.AT;
  while (R.AT < R.T.size()) {
    // Without the cast, UTF-8 bytes from 0x80 up could be negative and be refused as control
    // characters.
    unsigned char c = static_cast<unsigned char>(R.T[R.AT++]);
    if (c == '"') return true;
    if (c < 0x20) return FAIL(R, "control character in a string");
    if (c != '\\') {
      OUT.push_back(static_cast<char>(c));
      continue;
    }
    if (R.AT >= R.T.size()) break;
    char e = R.T[R.AT++];
    switch (e) {
      case '"': case '\\': case '/': OUT.push_back(e); break;
      case 'b': OUT.push_back('\b'); break;
      case 'f': OUT.push_back('\f'); break;
      case 'n': OUT.push_back('\n'); break;
      case 'r': OUT.push_back('\r'); break;
      case 't': OUT.push_back('\t'); break;
      case 'u': {
        if (R.AT + 4 > R.T.size()) return FAIL(R, "short \\u escape");
        std::string hex = R.T.substr(R.AT, 4);
        // Checked beforehand because strtoul would accept a sign, leading blanks or fewer than
        // four digits.
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return FAIL(R, "bad \\u escape");
        PUTUTF8(OUT, static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
        R.AT += 4;
        break;
      }
      default: return FAIL(R, "bad escape");
    }
  }
  return FAIL(R, "unterminated string");
}

// V has to be fresh, since members and elements are appended to it. On failure it keeps what was
// read so far.
bool VALUE(READER& R, JSONVALUE& V, int DEPTH) {
  if (DEPTH > 64) return FAIL(R, "nested too deeply");
  SPACE(R);
  if (R.AT >= R.T.size()) return FAIL(R, "value expected");
  char c = R.T[R.AT];
  if (c == '{' || c == '[') {
    bool object = c == '{';
    V.KIND = object ? JSONVALUE::OBJECT : JSONVALUE::ARRAY;
    ++R.AT;
    SPACE(R);
    // The empty container is handled here, so that after a comma a further item is required and
    // "[1,]" fails.
    if (R.AT < R.T.size() && R.T[R.AT] == (object ? '}' : ']')) {
      ++R.AT;
      return true;
    }
    for (;;) {
      SPACE(R);
      if (object) {
        std::string key;
        if (!STRINGAT(R, key)) return false;
        SPACE(R);
        if (R.AT >= R.T.size() || R.T[R.AT] != ':') return FAIL(R, "':' expected");
        ++R.AT;
        // KEYS and A grow together, as GET relies on equal indexes in both.
        V.KEYS.push_back(key);
        V.A.emplace_back();
        if (!VALUE(R, V.A.back(), DEPTH + 1)) return false;
      } else {
        V.A.emplace_back();
        if (!VALUE(R, V.A.back(), DEPTH + 1)) return false;
      }
      SPACE(R);
      if (R.AT < R.T.size() && R.T[R.AT] == ',') {
        ++R.AT;
        continue;
      }
      if (R.AT < R.T.size() && R.T[R.AT] == (object ? '}' : ']')) {
        ++R.AT;
        return true;
      }
      return FAIL(R, "',' or end expected");
    }
  }
  if (c == '"') {
    V.KIND = JSONVALUE::STRING;
    return STRINGAT(R, V.S);
  }
  for (const char* lit : {"true", "false", "null"}) {
    std::string l = lit;
    if (R.T.compare(R.AT, l.size(), l) == 0) {
      R.AT += l.size();
      V.KIND = l == "null" ? JSONVALUE::NUL : JSONVALUE::BOOLEAN;
      V.B = l == "true";
      return true;
    }
  }
  std::size_t from = R.AT;
  if (R.AT < R.T.size() && R.T[R.AT] == '-') ++R.AT;
  if (R.AT >= R.T.size() || !std::isdigit(static_cast<unsigned char>(R.T[R.AT]))) return FAIL(R, "value expected");
  // "0" and "0.5" pass, "01" does not.
  if (R.T[R.AT] == '0' && R.AT + 1 < R.T.size() && std::isdigit(static_cast<unsigned char>(R.T[R.AT + 1])))
    return FAIL(R, "leading zero");
  while (R.AT < R.T.size() && std::string("0123456789.eE+-").find(R.T[R.AT]) != std::string::npos) ++R.AT;
  V.KIND = JSONVALUE::NUMBER;
  V.N = std::strtod(R.T.substr(from, R.AT - from).c_str(), nullptr);
  return true;
}

// True when V holds an offset-carrying object; collects the leaves.
bool WALK(const JSONVALUE& V, std::vector<std::pair<uint64_t, uint64_t>>& OUT) {
  bool inner = false;
  if (V.KIND != JSONVALUE::ARRAY && V.KIND != JSONVALUE::OBJECT) return false;
  // WALK stands left of ||, so later siblings are still visited after one has returned true.
  for (const JSONVALUE& e : V.A) inner = WALK(e, OUT) || inner;
  if (V.KIND == JSONVALUE::ARRAY) return inner;
  const JSONVALUE* at = V.GET("offset");
  const JSONVALUE* size = V.GET("size");
  if (at == nullptr || size == nullptr) return inner;
  // An object that holds another range is left out, since its bytes would count twice; it still
  // returns true to keep its own parents out.
  if (!inner) OUT.emplace_back(static_cast<uint64_t>(at->N), static_cast<uint64_t>(size->N));
  return true;
}

}  // namespace

// With duplicate names the first wins. The pointer leads into A and lasts only while A is
// unchanged.
const JSONVALUE* JSONVALUE::GET(const std::string& KEY) const {
  for (std::size_t i = 0; i < KEYS.size(); ++i)
    if (KEYS[i] == KEY) return &A[i];
  return nullptr;
}

std::string PARSEJSON(const std::string& TEXT, JSONVALUE& OUT) {
  READER r{TEXT, 0, std::string()};
  OUT = JSONVALUE{};
  if (!VALUE(r, OUT, 0)) return r.ERR;
  SPACE(r);
  if (r.AT != TEXT.size()) return "text after the value at " + std::to_string(r.AT);
  return std::string();
}

std::vector<std::pair<uint64_t, uint64_t>> LEAFRANGES(const JSONVALUE& DOC) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  WALK(DOC, out);
  return out;
}

std::string BYTEMAPFAULT(const JSONVALUE& DOC, uint64_t FILESIZE) {
  std::vector<std::pair<uint64_t, uint64_t>> leaves = LEAFRANGES(DOC);
  // Empty ranges cover nothing, and one lying inside another range would be reported as covered
  // twice.
  leaves.erase(std::remove_if(leaves.begin(), leaves.end(), [](const auto& L) { return L.second == 0; }), leaves.end());
  std::sort(leaves.begin(), leaves.end());
  // The first byte not yet covered. With (0,4) and (6,2) it is 4 when 6 comes up, giving "bytes 4
  // to 5 not covered"; with (3,2) instead, "bytes from 3 covered twice".
  uint64_t at = 0;
  for (const auto& [from, size] : leaves) {
    if (from < at) return "bytes from " + std::to_string(from) + " covered twice";
    if (from > at) return "bytes " + std::to_string(at) + " to " + std::to_string(from - 1) + " not covered";
    at = from + size;
  }
  if (at != FILESIZE) return "the items end at " + std::to_string(at) + ", the file at " + std::to_string(FILESIZE);
  return std::string();
}

}  // namespace TestSupport
