/*
 * Turns the interface part of a Pascal unit into a map of declarations with types and values in a
 * normal form, and lists the differences between two such maps. INTERFACEDECLS tokenizes the whole
 * source, skips to INTERFACE and hands each declaration to the parser of its section, all of which
 * advance one shared position in a PARSER. Constants and type aliases are noted as they are read
 * and put into later declarations, so source order matters. Spelling that does not change the
 * meaning is removed on the way, which lets DECLDIFFERENCES compare plain strings.
 */
#include "tests/support/pascal_decls.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

namespace TestSupport {

namespace {

// Tokens: identifiers and keywords upper-cased; integers in decimal;
// "R:" + text for reals; "S:" + characters for a string or character
// literal (adjacent pieces joined); everything else as its symbol.
using TOKENS = std::vector<std::string>;

std::string UPPER(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

bool ISIDSTART(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool ISDIGIT(char C) { return C >= '0' && C <= '9'; }

// A directive's word and argument ("IFDEF", "FPC").
void DIRECTIVE(const std::string& BODY, std::string& WORD, std::string& ARG) {
  std::size_t i = 0;
  while (i < BODY.size() && (ISIDSTART(BODY[i]) || ISDIGIT(BODY[i]))) ++i;
  WORD = UPPER(BODY.substr(0, i));
  while (i < BODY.size() && BODY[i] == ' ') ++i;
  std::size_t j = i;
  while (j < BODY.size() && (ISIDSTART(BODY[j]) || ISDIGIT(BODY[j]))) ++j;
  ARG = UPPER(BODY.substr(i, j - i));
}

// Conditional compilation is resolved here, so the parser sees just the tokens of the branches
// taken. No symbol is defined at the start; those the source itself defines count.
TOKENS TOKENIZE(const std::string& S) {
  TOKENS t;
  std::set<std::string> defined;
  std::vector<bool> active;  // per open conditional: is its branch taken
  // Text is kept only when all enclosing conditionals are taken, not just the innermost.
  auto on = [&]() {
    for (bool a : active)
      if (!a) return false;
    return true;
  };
  std::size_t i = 0, n = S.size();
  while (i < n) {
    char c = S[i];
    if (c == '{' || (c == '(' && i + 1 < n && S[i + 1] == '*')) {
      bool brace = c == '{';
      std::size_t start = i + (brace ? 1 : 2);
      std::size_t end = brace ? S.find('}', start) : S.find("*)", start);
      // A comment that is not closed takes the rest of the source.
      if (end == std::string::npos) end = n;
      // The placeholder of a type whose unit was not read stands for any type.
      if (brace && on() &&
          (S.compare(start, 10, " type at $") == 0 || S.compare(start, 16, " value of a type") == 0 ||
           S.compare(start, 28, " its ancestor is the type at") == 0))
        t.push_back("?");
      if (start < n && S[start] == '$') {
        std::string word, arg;
        DIRECTIVE(S.substr(start + 1, end - start - 1), word, arg);
        // Conditionals are pushed even within a branch not taken, so that each ENDIF removes its
        // own level. DEFINE and UNDEF, in contrast, have effect only in text that is kept.
        if (word == "IFDEF") active.push_back(defined.count(arg) != 0);
        if (word == "IFNDEF") active.push_back(defined.count(arg) == 0);
        // IFOPT is taken as false, so its ELSE branch is the one that is read.
        if (word == "IFOPT") active.push_back(false);
        if (word == "ELSE" && !active.empty()) active.back() = !active.back();
        if (word == "ENDIF" && !active.empty()) active.pop_back();
        if (word == "DEFINE" && on()) defined.insert(arg);
        if (word == "UNDEF" && on()) defined.erase(arg);
      }
      i = end + (brace ? 1 : 2);
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 26) {
      ++i;
      continue;
    }
    std::string tok;
    if (c == '\'' || c == '#') {
      std::string chars;
      // Quoted pieces and # codes that touch form one literal: 'AB'#67 becomes S:ABC.
      while (i < n && (S[i] == '\'' || S[i] == '#')) {
        if (S[i] == '\'') {
          ++i;
          while (i < n) {
            if (S[i] == '\'') {
              // A doubled quote stands for one quote character and does not end the piece.
              if (i + 1 < n && S[i + 1] == '\'') {
                chars += '\'';
                i += 2;
                continue;
              }
              ++i;
              break;
            }
            chars += S[i++];
          }
        } else {
          ++i;
          std::size_t j = i;
          int base = 10;
          if (j < n && S[j] == '$') {
            base = 16;
            ++j;
          }
          std::size_t k = j;
          while (k < n && (std::isxdigit(static_cast<unsigned char>(S[k])) != 0)) ++k;
          chars += static_cast<char>(std::strtol(S.substr(j, k - j).c_str(), nullptr, base));
          i = k;
        }
      }
      tok = "S:" + chars;
    } else if (ISIDSTART(c)) {
      std::size_t j = i;
      while (j < n && (ISIDSTART(S[j]) || ISDIGIT(S[j]))) ++j;
      tok = UPPER(S.substr(i, j - i));
      i = j;
    } else if (c == '$') {
      std::size_t j = i + 1;
      while (j < n && std::isxdigit(static_cast<unsigned char>(S[j])) != 0) ++j;
      long long v = std::strtoll(S.substr(i + 1, j - i - 1).c_str(), nullptr, 16);
      // A hexadecimal literal is a 32-bit pattern: $FFFFFFFF is -1.
      if (v > 0x7FFFFFFFLL && v <= 0xFFFFFFFFLL) v -= 0x100000000LL;
      tok = std::to_string(v);
      i = j;
    } else if (ISDIGIT(c)) {
      std::size_t j = i;
      while (j < n && ISDIGIT(S[j])) ++j;
      bool real = false;
      // A digit must follow the point, so that "1..5" remains 1, ".." and 5 rather than starting a
      // real.
      if (j + 1 < n && S[j] == '.' && ISDIGIT(S[j + 1])) {
        real = true;
        ++j;
        while (j < n && ISDIGIT(S[j])) ++j;
      }
      if (j < n && (S[j] == 'E' || S[j] == 'e')) {
        std::size_t k = j + 1;
        if (k < n && (S[k] == '+' || S[k] == '-')) ++k;
        // Without a digit after it, the E is left for the next token.
        if (k < n && ISDIGIT(S[k])) {
          real = true;
          j = k;
          while (j < n && ISDIGIT(S[j])) ++j;
        }
      }
      // The round trip through a number drops leading zeros, so 007 and 7 give the same token.
      tok = real ? "R:" + S.substr(i, j - i) : std::to_string(std::strtoll(S.substr(i, j - i).c_str(), nullptr, 10));
      i = j;
    } else {
      static const char* TWO[] = {"..", ":=", "<=", ">=", "<>"};
      tok = std::string(1, c);
      for (const char* t2 : TWO)
        if (S.compare(i, 2, t2) == 0) tok = t2;
      i += tok.size();
    }
    // The token is dropped only after it has been scanned, since i must move past it and a brace
    // inside a string must not be taken for a comment.
    if (!on()) continue;
    // Joins pieces that have white space or a comment between them, which the loop above reads as
    // separate literals.
    if (tok.rfind("S:", 0) == 0 && !t.empty() && t.back().rfind("S:", 0) == 0) {
      t.back() += tok.substr(2);
      continue;
    }
    t.push_back(tok);
  }
  return t;
}

const std::set<std::string> SECTIONWORDS = {"CONST", "TYPE", "VAR", "PROCEDURE", "FUNCTION", "IMPLEMENTATION",
                                            "USES", "CONSTRUCTOR", "DESTRUCTOR", "LABEL", "BEGIN", "END"};

struct PARSER {
  TOKENS T;
  std::size_t I = 0;
  std::map<std::string, PASCALDECL> D;
  // Only plain constants whose value LITERAL could give are entered, so an expression it cannot
  // reduce is not substituted elsewhere.
  std::map<std::string, std::string> CONSTS;  // name -> single-token value
  std::map<std::string, std::string> ALIASES; // type name -> the type it is an alias of
  std::set<std::string> UNITS;                // units used (qualifiers)

  bool AT(const std::string& S) const { return I < T.size() && T[I] == S; }
  // Gives an empty string at the end of the tokens without moving, so a truncated source runs out
  // quietly instead of failing.
  std::string NEXT() { return I < T.size() ? T[I++] : std::string(); }
  bool EAT(const std::string& S) {
    if (!AT(S)) return false;
    ++I;
    return true;
  }
};

// Tokens up to a ';' (or STOP) at nesting depth 0; the ';' is not taken.
TOKENS UNTIL(PARSER& P, const std::set<std::string>& STOP = {";"}) {
  TOKENS out;
  int depth = 0;
  while (P.I < P.T.size()) {
    const std::string& t = P.T[P.I];
    // STOP is tested before the depth changes, so a ")" in STOP ends the run at the enclosing
    // list's parenthesis, while one that closes a "(" of the run itself is kept.
    if (depth == 0 && STOP.count(t) != 0) break;
    // RECORD and OBJECT nest up to their END, so the semicolons between the fields of an inline
    // record do not end the type.
    if (t == "(" || t == "[" || t == "RECORD" || t == "OBJECT") ++depth;
    if ((t == ")" || t == "]" || t == "END") && depth > 0) --depth;
    out.push_back(t);
    ++P.I;
  }
  return out;
}

// Allows one leading minus, as folded values carry one; an empty token or a lone "-" is no
// integer.
bool ISINTEGER(const std::string& T) {
  std::size_t i = T.size() > 1 && T[0] == '-' ? 1 : 0;
  if (i >= T.size()) return false;
  for (; i < T.size(); ++i)
    if (!ISDIGIT(T[i])) return false;
  return true;
}

// An integer expression of + - * DIV MOD and parentheses over the tokens
// [I, END), or false when the tokens are none.
bool EXPR(const TOKENS& T, std::size_t& I, std::size_t END, long long& V);
// The lowest level of the expression grammar: signs, which may repeat, parentheses and integers. A
// name that was not replaced by its value makes the expression fail.
bool FACTOR(const TOKENS& T, std::size_t& I, std::size_t END, long long& V) {
  if (I >= END) return false;
  if (T[I] == "-" || T[I] == "+") {
    bool neg = T[I] == "-";
    ++I;
    if (!FACTOR(T, I, END, V)) return false;
    if (neg) V = -V;
    return true;
  }
  if (T[I] == "(") {
    ++I;
    if (!EXPR(T, I, END, V) || I >= END || T[I] != ")") return false;
    ++I;
    return true;
  }
  if (!ISINTEGER(T[I])) return false;
  V = std::strtoll(T[I].c_str(), nullptr, 10);
  ++I;
  return true;
}
// Works from left to right, so 7 DIV 2 * 2 is 6. DIV and MOD by zero fail, which leaves the tokens
// unfolded; otherwise both truncate toward zero as the C++ operators do.
bool TERM(const TOKENS& T, std::size_t& I, std::size_t END, long long& V) {
  if (!FACTOR(T, I, END, V)) return false;
  while (I < END && (T[I] == "*" || T[I] == "DIV" || T[I] == "MOD")) {
    std::string op = T[I++];
    long long w = 0;
    if (!FACTOR(T, I, END, w)) return false;
    if (op == "*") V *= w;
    else if (w == 0) return false;
    else V = op == "DIV" ? V / w : V % w;
  }
  return true;
}
bool EXPR(const TOKENS& T, std::size_t& I, std::size_t END, long long& V) {
  if (!TERM(T, I, END, V)) return false;
  while (I < END && (T[I] == "+" || T[I] == "-")) {
    std::string op = T[I++];
    long long w = 0;
    if (!TERM(T, I, END, w)) return false;
    V = op == "+" ? V + w : V - w;
  }
  return true;
}

// A type's text in one normal form: qualifiers and PACKED dropped, constant
// names replaced by their values, character literals as #n.
// Constant names replaced by their values, then every run of integer
// arithmetic folded to its value ("4096-1" is 4095).
TOKENS FOLDINTEGERS(const PARSER& P, const TOKENS& IN) {
  TOKENS T;
  for (const std::string& t : IN) {
    auto c = P.CONSTS.find(t);
    T.push_back(c != P.CONSTS.end() && ISINTEGER(c->second) ? c->second : t);
  }
  static const std::set<std::string> ARITH = {"+", "-", "*", "DIV", "MOD", "(", ")"};
  TOKENS out;
  for (std::size_t i = 0; i < T.size();) {
    // A run may begin with an integer, an operator or "(", but not with ")", which could not start
    // an expression.
    if (!ISINTEGER(T[i]) && !(ARITH.count(T[i]) != 0 && T[i] != ")")) {
      out.push_back(T[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < T.size() && (ISINTEGER(T[j]) || ARITH.count(T[j]) != 0)) ++j;
    // The longest prefix of the run that is one expression.
    bool done = false;
    // Shorter ends are tried until EXPR uses up exactly [i, end). In "(4096-1" no prefix works
    // from "(", so that is copied alone and the next pass folds 4096-1 to 4095. A single integer
    // is copied as it stands, hence the test for more than one token.
    for (std::size_t end = j; end > i && !done; --end) {
      std::size_t k = i;
      long long v = 0;
      if (EXPR(T, k, end, v) && k == end && end - i > 1) {
        out.push_back(std::to_string(v));
        i = end;
        done = true;
      }
    }
    if (!done) out.push_back(T[i++]);
  }
  return out;
}

std::string NORMTYPE(const PARSER& P, const TOKENS& IN);

// A procedural type with its parameters one by one, without their names
// (a unit keeps only their modes and types).
std::string NORMPROCTYPE(const PARSER& P, const TOKENS& T) {
  // T is not empty here, as NORMTYPE has looked at its first token.
  std::string s = T[0];
  std::size_t i = 1;
  if (i < T.size() && T[i] == "(") {
    ++i;
    std::vector<std::string> params;
    while (i < T.size() && T[i] != ")") {
      std::string mode;
      if (T[i] == "VAR" || T[i] == "CONST") mode = T[i++];
      // Counts the names without keeping them: each token other than a comma is one.
      std::size_t names = 0;
      while (i < T.size() && T[i] != ":" && T[i] != ";" && T[i] != ")") names += T[i++] != "," ? 1 : 0;
      TOKENS type;
      if (i < T.size() && T[i] == ":") {
        ++i;
        int depth = 0;
        while (i < T.size() && !(depth == 0 && (T[i] == ";" || T[i] == ")"))) {
          if (T[i] == "(" || T[i] == "[") ++depth;
          if (T[i] == ")" || T[i] == "]") --depth;
          type.push_back(T[i++]);
        }
      }
      // One entry per name, so (VAR A, B: WORD) and (VAR A: WORD; VAR B: WORD) both give
      // (VAR:WORD;VAR:WORD). An untyped parameter has nothing after the colon.
      for (std::size_t k = 0; k < names; ++k) params.push_back(mode + ":" + NORMTYPE(P, type));
      if (i < T.size() && T[i] == ";") ++i;
    }
    ++i;
    s += "(";
    for (std::size_t k = 0; k < params.size(); ++k) s += (k == 0 ? "" : ";") + params[k];
    s += ")";
  }
  // If the ")" is missing, i is one past the end, which min corrects. What remains is the result
  // of a function type: FUNCTION(X: INTEGER): BOOLEAN ends as FUNCTION(:INTEGER):BOOLEAN.
  TOKENS rest(T.begin() + static_cast<std::ptrdiff_t>(std::min(i, T.size())), T.end());
  return s + NORMTYPE(P, rest);
}

// Works in passes over the tokens: split array dimensions, fold integers, split name lists, then
// substitute names and join without spaces. The result serves for comparison and messages and is
// not meant to be parsed again.
std::string NORMTYPE(const PARSER& P, const TOKENS& IN) {
  if (!IN.empty() && (IN[0] == "PROCEDURE" || IN[0] == "FUNCTION")) return NORMPROCTYPE(P, IN);
  // array[A, B] of T is array[A] of array[B] of T.
  TOKENS T;
  std::vector<std::size_t> arrays;  // open '[' of arrays, by depth
  int depth = 0;
  for (std::size_t i = 0; i < IN.size(); ++i) {
    const std::string& t = IN[i];
    if (t == "[" || t == "(") {
      ++depth;
      if (t == "[" && i > 0 && IN[i - 1] == "ARRAY") arrays.push_back(static_cast<std::size_t>(depth));
    }
    // Only a comma directly within the array's brackets separates dimensions. ARRAY[1..2, 3..4] OF
    // WORD becomes ARRAY[1..2]OFARRAY[3..4]OFWORD.
    if (t == "," && !arrays.empty() && arrays.back() == static_cast<std::size_t>(depth)) {
      T.insert(T.end(), {"]", "OF", "ARRAY", "["});
      continue;
    }
    if (t == "]" || t == ")") {
      // Popped before depth goes down, because the stored depth counts the bracket itself.
      if (t == "]" && !arrays.empty() && arrays.back() == static_cast<std::size_t>(depth)) arrays.pop_back();
      --depth;
    }
    T.push_back(t);
  }
  T = FOLDINTEGERS(P, T);
  // A, B: T (fields of a record written inline) is A: T; B: T.
  {
    TOKENS x;
    for (std::size_t i = 0; i < T.size(); ++i) {
      std::size_t j = i;
      std::vector<std::string> names;
      while (j + 1 < T.size() && ISIDSTART(T[j][0]) && T[j + 1] == ",") {
        names.push_back(T[j]);
        j += 2;
      }
      // A list of names counts as fields only if a colon follows the last one; the names of an
      // enumeration, as in (RED, GREEN), are copied unchanged.
      if (names.empty() || j + 1 >= T.size() || !ISIDSTART(T[j][0]) || T[j + 1] != ":") {
        x.push_back(T[i]);
        continue;
      }
      names.push_back(T[j]);
      std::size_t k = j + 2;
      int depth = 0;
      // The field's type runs to the separator at its own level, so an inline record within it is
      // copied whole for each name.
      while (k < T.size() && !(depth == 0 && (T[k] == ";" || T[k] == "END" || T[k] == ")"))) {
        if (T[k] == "(" || T[k] == "[" || T[k] == "RECORD") ++depth;
        if ((T[k] == ")" || T[k] == "]" || T[k] == "END") && depth > 0) --depth;
        ++k;
      }
      for (std::size_t n = 0; n < names.size(); ++n) {
        if (n > 0) x.push_back(";");
        x.push_back(names[n]);
        x.insert(x.end(), T.begin() + static_cast<std::ptrdiff_t>(j + 1), T.begin() + static_cast<std::ptrdiff_t>(k));
      }
      // One less than k, as the loop's increment then lands on the separator.
      i = k - 1;
    }
    T = x;
  }
  std::string s;
  for (std::size_t i = 0; i < T.size(); ++i) {
    std::string t = T[i];
    if (t == "PACKED") continue;
    // As an array index these types mean their whole range, so ARRAY[BYTE] and ARRAY[0..255]
    // compare equal. Elsewhere the names stay as they are.
    static const std::map<std::string, std::string> WHOLE = {
        {"BYTE", "0..255"}, {"SHORTINT", "-128..127"}, {"CHAR", "#0..#255"}, {"BOOLEAN", "FALSE..TRUE"}};
    if (t == "[" && i > 0 && T[i - 1] == "ARRAY" && i + 2 < T.size() && T[i + 2] == "]" && WHOLE.count(T[i + 1]) != 0) {
      s += "[" + WHOLE.at(T[i + 1]) + "]";
      i += 2;
      continue;
    }
    // STRING[255] is the same type as plain STRING. A constant used as the length has been
    // replaced by its number before this point.
    if (t == "STRING" && i + 3 < T.size() && T[i + 1] == "[" && T[i + 2] == "255" && T[i + 3] == "]") {
      s += "STRING";
      i += 3;
      continue;
    }
    auto a = P.ALIASES.find(t);
    if (a != P.ALIASES.end()) {
      // The stored text is already in normal form when TYPEDECL entered it, so a chain of aliases
      // needs no further lookups.
      s += a->second;
      continue;
    }
    // Skips both the unit name and the point, so SYSTEM.WORD gives WORD. Names that are not known
    // units keep their qualifier.
    if (i + 2 < T.size() && T[i + 1] == "." && ISIDSTART(t[0]) && P.UNITS.count(t) != 0) {
      ++i;
      continue;
    }
    auto c = P.CONSTS.find(t);
    if (c != P.CONSTS.end()) t = c->second;
    // A string token of size 3 holds one character: 'A' is S:A and becomes #65, the form used for
    // the bounds of CHAR above.
    if (t.rfind("S:", 0) == 0 && t.size() == 3) t = "#" + std::to_string(static_cast<unsigned char>(t[2]));
    s += t;
  }
  return s;
}

// A constant value as one literal, or "" when it is an expression.
std::string LITERAL(const PARSER& P, const TOKENS& IN) {
  // A "?" among the tokens makes the whole value unknown, however long it is.
  TOKENS T = FOLDINTEGERS(P, IN);
  for (const std::string& t : T)
    if (t == "?") return "?";
  // FOLDINTEGERS leaves reals alone, so a negative real arrives as two tokens: "-" and R:1.5
  // become R:-1.5.
  if (T.size() == 2 && T[0] == "-" && (ISDIGIT(T[1][0]) || T[1].rfind("R:", 0) == 0))
    return T[1][0] == 'R' ? "R:-" + T[1].substr(2) : "-" + T[1];
  if (T.size() != 1) return std::string();
  auto c = P.CONSTS.find(T[0]);
  // A name without a known value is returned itself, as with TRUE, NIL or a constant of another
  // unit; DECLDIFFERENCES treats the last kind separately.
  return c != P.CONSTS.end() ? c->second : T[0];
}

// Fills the count, one mode letter per parameter and the types joined by commas; parameter names
// are not kept. V is by value, R is VAR, C is CONST and U is VAR without a type.
void PARAMS(PARSER& P, PASCALDECL& D) {
  D.PARAMS = 0;
  if (!P.EAT("(")) return;
  while (P.I < P.T.size() && !P.AT(")")) {
    std::string mode = "V";
    if (P.EAT("VAR")) mode = "R";
    else if (P.EAT("CONST")) mode = "C";
    std::vector<std::string> names;
    while (P.I < P.T.size() && !P.AT(":") && !P.AT(";") && !P.AT(")")) {
      std::string n = P.NEXT();
      if (n != ",") names.push_back(n);
    }
    std::string type;
    if (P.EAT(":")) type = NORMTYPE(P, UNTIL(P, {";", ")"}));
    else if (mode == "R") mode = "U";
    for (std::size_t k = 0; k < names.size(); ++k) {
      ++D.PARAMS;
      D.MODES += mode;
      // An empty PTYPES does not prove that this is the first parameter, because an untyped one
      // adds no text. For (VAR A; B: WORD) the result is ",WORD", which keeps the place of A.
      D.PTYPES += (D.PTYPES.empty() && D.PARAMS == 1 ? "" : ",") + type;
    }
    P.EAT(";");
  }
  P.EAT(")");
}

// A heading after PROCEDURE/FUNCTION/CONSTRUCTOR/DESTRUCTOR, with its directives.
PASCALDECL HEADING(PARSER& P, const std::string& KIND, const std::string& PREFIX) {
  PASCALDECL d;
  d.KIND = KIND;
  d.NAME = PREFIX + P.NEXT();
  PARAMS(P, d);
  if (P.EAT(":")) d.RESULT = NORMTYPE(P, UNTIL(P));
  P.EAT(";");
  static const std::set<std::string> DIRECTIVES = {"FAR", "NEAR", "EXTERNAL", "FORWARD", "INTERRUPT",
                                                   "ASSEMBLER", "VIRTUAL", "INLINE", "EXPORT", "PUBLIC"};
  // Directives follow the heading with semicolons of their own and are read past, arguments
  // included, so that they are not mistaken for the next declaration. They are not compared.
  while (P.I < P.T.size() && DIRECTIVES.count(P.T[P.I]) != 0) {
    (void)UNTIL(P);
    P.EAT(";");
  }
  return d;
}

// A second declaration with the same kind and name replaces the first.
void ADD(PARSER& P, const PASCALDECL& D) { P.D[D.KIND + " " + D.NAME] = D; }

// Field declarations of a record or object up to its END (methods too).
void MEMBERS(PARSER& P, const std::string& OWNER) {
  // Stops before END or ")" without taking it: the caller does, as it knows whether it is in a
  // record or in a variant's parentheses.
  while (P.I < P.T.size() && !P.AT("END") && !P.AT(")")) {
    if (P.EAT("PRIVATE") || P.EAT("PUBLIC")) continue;
    if (P.AT("PROCEDURE") || P.AT("FUNCTION") || P.AT("CONSTRUCTOR") || P.AT("DESTRUCTOR")) {
      P.NEXT();
      // Constructors and destructors are filed as METHOD too, so a difference in that keyword is
      // not reported.
      ADD(P, HEADING(P, "METHOD", OWNER + "."));
      continue;
    }
    if (P.EAT("CASE")) {
      // Tells CASE K: BYTE OF, whose tag is a stored field, from CASE BYTE OF, which has none. The
      // position is still on the first token after CASE.
      if (P.I + 1 < P.T.size() && P.T[P.I + 1] == ":") {
        PASCALDECL tag;
        tag.KIND = "FIELD";
        tag.NAME = OWNER + "." + P.NEXT();
        P.NEXT();
        tag.TYPE = NORMTYPE(P, UNTIL(P, {"OF"}));
        ADD(P, tag);
      }
      (void)UNTIL(P, {"OF"});
      P.EAT("OF");
      // One round per variant: its labels are skipped, and the fields in its parentheses are read
      // under the same OWNER, as if they were ordinary fields of the record.
      while (P.I < P.T.size() && !P.AT("END") && !P.AT(")")) {
        (void)UNTIL(P, {":"});
        P.EAT(":");
        P.EAT("(");
        MEMBERS(P, OWNER);
        P.EAT(")");
        P.EAT(";");
      }
      continue;
    }
    std::vector<std::string> names;
    while (P.I < P.T.size() && !P.AT(":") && !P.AT("END")) {
      std::string n = P.NEXT();
      if (n != ",") names.push_back(n);
    }
    if (!P.EAT(":")) break;
    // END and ")" also end the type, since the last field may lack a semicolon.
    TOKENS type = UNTIL(P, {";", ")", "END"});
    for (const std::string& n : names) {
      PASCALDECL f;
      f.KIND = "FIELD";
      f.NAME = OWNER + "." + n;
      f.TYPE = NORMTYPE(P, type);
      ADD(P, f);
    }
    P.EAT(";");
  }
}

void TYPEDECL(PARSER& P) {
  PASCALDECL d;
  d.KIND = "TYPE";
  d.NAME = P.NEXT();
  P.EAT("=");
  P.EAT("PACKED");
  if (P.AT("RECORD") || P.AT("OBJECT")) {
    bool object = P.NEXT() == "OBJECT";
    // TYPE holds just the word and, for an object, its ancestor. The members become entries of
    // their own, so a difference is reported by field or method.
    d.TYPE = object ? "OBJECT" : "RECORD";
    if (object && P.EAT("(")) {
      d.TYPE += "(" + NORMTYPE(P, UNTIL(P, {")"})) + ")";
      P.EAT(")");
    }
    if (object && P.EAT("?")) d.TYPE += "?";  // an ancestor that was not read
    MEMBERS(P, d.NAME);
    P.EAT("END");
  } else {
    TOKENS t = UNTIL(P);
    d.TYPE = NORMTYPE(P, t);
    // A type that is merely another name is replaced wherever it appears later. With A = WORD and
    // B = A, both A and B stand for WORD.
    if (t.size() == 1 && ISIDSTART(t[0][0])) P.ALIASES[d.NAME] = d.TYPE;
  }
  P.EAT(";");
  ADD(P, d);
}

void CONSTDECL(PARSER& P) {
  PASCALDECL d;
  d.NAME = P.NEXT();
  if (P.EAT(":")) {
    d.KIND = "TYPEDCONST";
    d.TYPE = NORMTYPE(P, UNTIL(P, {"="}));
    P.EAT("=");
    // A structured initial value is not a single literal and gives "", which is not compared when
    // it comes from the source.
    d.VALUE = LITERAL(P, UNTIL(P));
  } else {
    d.KIND = "CONST";
    P.EAT("=");
    TOKENS v = UNTIL(P);
    d.VALUE = LITERAL(P, v);
    // Typed constants are not entered here, so their names stay in later types and values.
    if (!d.VALUE.empty()) P.CONSTS[d.NAME] = d.VALUE;
  }
  P.EAT(";");
  ADD(P, d);
}

void VARDECL(PARSER& P) {
  std::vector<std::string> names;
  while (P.I < P.T.size() && !P.AT(":")) {
    std::string n = P.NEXT();
    if (n != ",") names.push_back(n);
  }
  P.EAT(":");
  // The address after ABSOLUTE is read past and leaves no trace, so two variables that differ only
  // in it compare equal.
  TOKENS type = UNTIL(P, {";", "ABSOLUTE"});
  if (P.EAT("ABSOLUTE")) (void)UNTIL(P);
  P.EAT(";");
  for (const std::string& n : names) {
    PASCALDECL d;
    d.KIND = "VAR";
    d.NAME = n;
    d.TYPE = NORMTYPE(P, type);
    ADD(P, d);
  }
}

bool SAMEVALUE(const std::string& A, const std::string& B) {
  if (A == B) return true;
  bool ra = A.rfind("R:", 0) == 0, rb = B.rfind("R:", 0) == 0;
  if (ra || rb) {
    double x = std::strtod((ra ? A.substr(2) : A).c_str(), nullptr);
    double y = std::strtod((rb ? B.substr(2) : B).c_str(), nullptr);
    // The tolerance is relative for large values and absolute below 1: about 1e-6 at 1000, 1e-9 at
    // 0.5. It absorbs digits lost when a real is written out, and one side may be an integer.
    return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(x));
  }
  // A one-character string and a character are the same literal.
  return false;
}

}  // namespace

// True when the source includes another file, whose declarations would be absent from this text.
bool SOURCEINCOMPLETE(const std::string& SOURCE) {
  for (std::size_t i = SOURCE.find("{$"); i != std::string::npos; i = SOURCE.find("{$", i + 2)) {
    // {$I file}, not {$I+} or {$I-} (nor {$IFDEF ...}).
    if (i + 4 < SOURCE.size() && (SOURCE[i + 2] == 'I' || SOURCE[i + 2] == 'i') && SOURCE[i + 3] == ' ') {
      std::size_t k = i + 3;
      while (k < SOURCE.size() && SOURCE[k] == ' ') ++k;
      if (k < SOURCE.size() && SOURCE[k] != '+' && SOURCE[k] != '-' && SOURCE[k] != '}') return true;
    }
  }
  return false;
}

// The name is in upper case, and "" when there is no UNIT heading. Working on tokens keeps the
// word UNIT in a comment or string from matching.
std::string UNITNAMEOFSOURCE(const std::string& SOURCE) {
  TOKENS t = TOKENIZE(SOURCE);
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] == "UNIT") return t[i + 1];
  return std::string();
}

std::map<std::string, PASCALDECL> INTERFACEDECLS(const std::string& SOURCE,
                                                 const std::map<std::string, std::string>& ALIASES) {
  PARSER p;
  // The caller's aliases come first, so that types named in other units can be resolved as well.
  p.ALIASES = ALIASES;
  p.T = TOKENIZE(SOURCE);
  while (p.I < p.T.size() && !p.AT("INTERFACE")) ++p.I;
  p.EAT("INTERFACE");
  // SYSTEM is used without being listed, so its qualifier has to be known even without a USES
  // clause.
  p.UNITS.insert("SYSTEM");
  // One keyword opens a section for many declarations, so it is remembered between rounds. Without
  // INTERFACE the position is already at the end and the map stays empty.
  std::string section;
  while (p.I < p.T.size() && !p.AT("IMPLEMENTATION")) {
    const std::string& t = p.T[p.I];
    if (t == "USES") {
      p.NEXT();
      while (p.I < p.T.size() && !p.AT(";")) {
        std::string n = p.NEXT();
        if (n == ",") continue;
        PASCALDECL d;
        d.KIND = "USES";
        d.NAME = n;
        ADD(p, d);
        p.UNITS.insert(n);
      }
      p.EAT(";");
      continue;
    }
    if (t == "CONST" || t == "TYPE" || t == "VAR" || t == "LABEL") {
      section = p.NEXT();
      continue;
    }
    if (t == "PROCEDURE" || t == "FUNCTION") {
      p.NEXT();
      ADD(p, HEADING(p, "ROUTINE", ""));
      // A routine ends the section: what follows is skipped token by token until a new keyword,
      // instead of being read as, say, another variable.
      section.clear();
      continue;
    }
    if (section == "CONST") CONSTDECL(p);
    else if (section == "TYPE") TYPEDECL(p);
    else if (section == "VAR") VARDECL(p);
    else p.NEXT();
  }
  return p.D;
}

std::vector<std::string> DECLDIFFERENCES(const std::map<std::string, PASCALDECL>& EXPECT,
                                         const std::map<std::string, PASCALDECL>& GOT) {
  std::vector<std::string> out;
  for (const auto& [k, e] : EXPECT) {
    // A copy, because in C++17 a lambda cannot capture a structured binding, and differ needs the
    // key.
    const std::string key = k;
    auto g = GOT.find(key);
    if (g == GOT.end()) {
      out.push_back(key + ": missing");
      continue;
    }
    const PASCALDECL& d = g->second;
    auto differ = [&](const char* WHAT, const std::string& A, const std::string& B) {
      // A "?" on the written side stands for a type whose unit was not read, so it matches
      // whatever the source has.
      if (A != B && B.find('?') == std::string::npos) out.push_back(key + ": " + WHAT + " " + A + " in the source, " + B + " written");
    };
    // A source value that names a constant or routine the source does not
    // declare (another unit's) cannot be compared with a number or nil.
    bool foreignname = !e.VALUE.empty() && ISIDSTART(e.VALUE[0]) && e.VALUE != "TRUE" && e.VALUE != "FALSE" &&
                       e.VALUE != "NIL" && (d.VALUE == "NIL" || d.VALUE.empty() || !ISIDSTART(d.VALUE[0]));
    // An empty source value is an expression that was not evaluated and says nothing about the
    // written one, so the comparison is left out.
    if ((e.KIND == "CONST" || e.KIND == "TYPEDCONST") && !e.VALUE.empty() && !foreignname &&
        !SAMEVALUE(e.VALUE, d.VALUE))
      differ("value", e.VALUE, d.VALUE);
    // A bound computed with SizeOf is not evaluated here.
    if ((e.KIND == "TYPEDCONST" || e.KIND == "TYPE" || e.KIND == "VAR" || e.KIND == "FIELD") &&
        e.TYPE.find("SIZEOF(") == std::string::npos)
      differ("type", e.TYPE, d.TYPE);
    if (e.KIND == "ROUTINE" || e.KIND == "METHOD") {
      differ("parameter count", std::to_string(e.PARAMS), std::to_string(d.PARAMS));
      differ("modes", e.MODES, d.MODES);
      differ("parameter types", e.PTYPES, d.PTYPES);
      differ("result", e.RESULT, d.RESULT);
    }
  }
  // The reverse direction, which finds declarations that were written but are absent from the
  // source.
  for (const auto& [key, d] : GOT)
    if (EXPECT.count(key) == 0) out.push_back(key + ": not in the source");
  return out;
}

}  // namespace TestSupport
