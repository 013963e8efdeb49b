/*
 * Compiles a regular expression into a flat list of steps, then runs those steps over a text while
 * tracking every possible position in the pattern at once. COMPILEPATTERN first parses by
 * recursive descent, from CHOICE through SEQUENCE to ATOM and back into CHOICE for a group,
 * building a tree of NODEs. EMIT then flattens that tree into steps whose SPLIT and JUMP targets
 * are indexes into the list, and a MATCH step closes it. PATTERNMATCHES keeps the set of CLASS
 * steps waiting for the next code point, and ADDSTEPS refills that set after each code point
 * taken. Parse functions return false on failure and leave the reason in the shared PARSER.
 */
#include "tests/support/text_pattern.h"

#include <cstddef>
#include <limits>

namespace TestSupport {

namespace {

constexpr uint32_t UNBOUNDED = std::numeric_limits<uint32_t>::max();
constexpr std::size_t MAXSTEPS = 100000;  // a compiled pattern's size
constexpr int MAXNESTING = 100;           // groups inside groups
constexpr uint32_t MAXCOUNT = 1000;       // n and m of {n,m}

// RANGES and NEGATED serve CLASS, MIN and MAX serve REPEAT, and PARTS holds the children of
// SEQUENCE, CHOICE and REPEAT. A REPEAT has exactly one part.
struct NODE {
  enum KINDS : uint8_t { CLASS, START, END, SEQUENCE, CHOICE, REPEAT } KIND = SEQUENCE;
  std::vector<std::pair<uint32_t, uint32_t>> RANGES;
  bool NEGATED = false;
  uint32_t MIN = 1, MAX = 1;
  std::vector<NODE> PARTS;
};

// P is a reference, so the pattern string must outlive the parse. AT is a byte offset, not a code
// point count.
struct PARSER {
  const std::string& P;
  std::size_t AT = 0;
  std::string ERR;
};

// Keeps the first reason and returns false, so a caller can record the error and leave in one
// statement.
bool FAIL(PARSER& R, const std::string& WHY) {
  if (R.ERR.empty()) R.ERR = WHY + " at " + std::to_string(R.AT);
  return false;
}

// Upper and lower case letters add the same positive ranges; the negation of \D, \W and \S is set
// on the node by ATOM.
void ADDCLASSESCAPE(char C, NODE& N) {
  if (C == 'd' || C == 'D') N.RANGES.push_back({'0', '9'});
  if (C == 'w' || C == 'W') N.RANGES.insert(N.RANGES.end(), {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'_', '_'}});
  if (C == 's' || C == 'S') N.RANGES.insert(N.RANGES.end(), {{'\t', '\r'}, {' ', ' '}});
}

// The escape after a backslash, one code point into CP, or a class (\d and
// the like) into N; false for one this pattern kind does not know.
bool ESCAPE(PARSER& R, uint32_t& CP, NODE* N) {
  if (R.AT >= R.P.size()) return FAIL(R, "a pattern cannot end with a backslash");
  char c = R.P[R.AT++];
  if (std::string("dDwWsS").find(c) != std::string::npos) {
    if (N == nullptr) return FAIL(R, "a class escape cannot bound a range");
    ADDCLASSESCAPE(c, *N);
    return true;
  }
  if (c == 'n' || c == 't' || c == 'r') {
    CP = c == 'n' ? '\n' : c == 't' ? '\t' : '\r';
  } else if (std::string("\\^$.|?*+()[]{}/-").find(c) != std::string::npos) {
    CP = static_cast<unsigned char>(c);
  } else {
    return FAIL(R, std::string("the escape \\") + c + " is not known");
  }
  // N is null when the escape is the upper end of a range; CLASSBODY then takes the value from CP
  // and adds the range itself.
  if (N != nullptr) N->RANGES.push_back({CP, CP});
  return true;
}

// The code point at S[AT] (UTF-8), AT moved past it; a byte that starts no
// whole code point stands for itself.
uint32_t NEXTCODEPOINT(const std::string& S, std::size_t& AT) {
  auto b = static_cast<unsigned char>(S[AT]);
  // The lead byte tells how many continuation bytes follow: 3, 2, 1, or 0 for ASCII and for bytes
  // that cannot lead.
  std::size_t more = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC0 && b < 0xE0 ? 1 : 0;
  if (more == 0 || AT + more >= S.size()) {
    ++AT;
    return b;
  }
  // The mask leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further
  // bytes. For C3 A9 this gives 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = b & (0x3Fu >> more);
  for (std::size_t i = 1; i <= more; ++i) {
    auto c = static_cast<unsigned char>(S[AT + i]);
    if ((c & 0xC0) != 0x80) {
      ++AT;
      return b;
    }
    cp = (cp << 6) | (c & 0x3Fu);
  }
  AT += more + 1;
  return cp;
}

// Starts just after the '[' and ends just after the ']'. A ']' in first place, also after '^', is
// a literal, so []a] takes ']' and 'a'.
bool CLASSBODY(PARSER& R, NODE& N) {
  N.KIND = NODE::CLASS;
  if (R.AT < R.P.size() && R.P[R.AT] == '^') {
    N.NEGATED = true;
    ++R.AT;
  }
  bool first = true;
  while (R.AT < R.P.size() && (R.P[R.AT] != ']' || first)) {
    first = false;
    uint32_t from = 0;
    if (R.P[R.AT] == '\\') {
      ++R.AT;
      // NEGATED applies to the whole node, so a negated set cannot be joined with other ranges in
      // the same class.
      if (R.AT < R.P.size() && std::string("DWS").find(R.P[R.AT]) != std::string::npos)
        return FAIL(R, "a negated class escape inside a class is not known");
      std::size_t before = N.RANGES.size();
      if (!ESCAPE(R, from, &N)) return false;
      // A single-character escape adds one range with equal ends. It is taken back off because it
      // may be the lower end of a range, as in [\t-a]; the ranges of \d, \w and \s stay as they
      // are.
      if (N.RANGES.size() != before + 1 || N.RANGES.back().first != N.RANGES.back().second)
        continue;  // \d and the like
      N.RANGES.pop_back();
    } else {
      from = NEXTCODEPOINT(R.P, R.AT);
    }
    uint32_t to = from;
    // A '-' just before the closing ']' is a literal, so [a-] takes 'a' and '-'.
    if (R.AT + 1 < R.P.size() && R.P[R.AT] == '-' && R.P[R.AT + 1] != ']') {
      ++R.AT;
      if (R.P[R.AT] == '\\') {
        ++R.AT;
        if (!ESCAPE(R, to, nullptr)) return false;
      } else {
        to = NEXTCODEPOINT(R.P, R.AT);
      }
      if (to < from) return FAIL(R, "a range runs backwards");
    }
    N.RANGES.push_back({from, to});
  }
  if (R.AT >= R.P.size()) return FAIL(R, "a class is not closed");
  ++R.AT;
  return true;
}

bool NUMBER(PARSER& R, uint32_t& N) {
  std::size_t from = R.AT;
  N = 0;
  while (R.AT < R.P.size() && R.P[R.AT] >= '0' && R.P[R.AT] <= '9') {
    N = N * 10 + static_cast<uint32_t>(R.P[R.AT++] - '0');
    // Testing after each digit keeps N at 10009 or less, so a long run of digits cannot overflow
    // it.
    if (N > MAXCOUNT) return FAIL(R, "a count above " + std::to_string(MAXCOUNT));
  }
  return R.AT > from || FAIL(R, "a number is expected");
}

bool CHOICE(PARSER& R, NODE& OUT, int DEPTH);

// Needs AT to be inside the pattern, which SEQUENCE checks before the call, and a fresh N, since
// ranges and parts are appended to it.
bool ATOM(PARSER& R, NODE& N, int DEPTH) {
  char c = R.P[R.AT];
  if (c == '(') {
    // This bounds the recursion of the parser, and with it the depth of the tree that EMIT walks.
    if (DEPTH >= MAXNESTING) return FAIL(R, "groups nested too deeply");
    ++R.AT;
    if (R.P.compare(R.AT, 2, "?:") == 0) {
      R.AT += 2;
    } else if (R.AT < R.P.size() && R.P[R.AT] == '?') {
      return FAIL(R, "look-arounds and named groups are not known");
    }
    if (!CHOICE(R, N, DEPTH + 1)) return false;
    if (R.AT >= R.P.size() || R.P[R.AT] != ')') return FAIL(R, "a group is not closed");
    ++R.AT;
    return true;
  }
  if (c == ')' || c == '*' || c == '+' || c == '?' || c == '{' || c == ']' || c == '}')
    return FAIL(R, std::string("'") + c + "' stands where a character is expected");
  if (c == '[') {
    ++R.AT;
    return CLASSBODY(R, N);
  }
  if (c == '^' || c == '$') {
    ++R.AT;
    N.KIND = c == '^' ? NODE::START : NODE::END;
    return true;
  }
  N.KIND = NODE::CLASS;
  if (c == '.') {
    ++R.AT;
    N.NEGATED = true;
    N.RANGES = {{'\n', '\n'}, {'\r', '\r'}};
    return true;
  }
  uint32_t cp = 0;
  if (c == '\\') {
    ++R.AT;
    std::size_t before = N.RANGES.size();
    if (!ESCAPE(R, cp, &N)) return false;
    // ESCAPE has just moved past the letter, so AT - 1 is the character that followed the
    // backslash.
    if (std::string("DWS").find(R.P[R.AT - 1]) != std::string::npos) N.NEGATED = true;
    return N.RANGES.size() > before || FAIL(R, "an empty escape");
  }
  cp = NEXTCODEPOINT(R.P, R.AT);
  N.RANGES.push_back({cp, cp});
  return true;
}

// Stops without consuming '|' or ')', which the callers handle. An empty sequence is valid and
// emits no steps, so a|() can match nothing.
bool SEQUENCE(PARSER& R, NODE& OUT, int DEPTH) {
  OUT.KIND = NODE::SEQUENCE;
  while (R.AT < R.P.size() && R.P[R.AT] != '|' && R.P[R.AT] != ')') {
    NODE atom;
    if (!ATOM(R, atom, DEPTH)) return false;
    if (R.AT < R.P.size() && std::string("*+?{").find(R.P[R.AT]) != std::string::npos) {
      if (atom.KIND == NODE::START || atom.KIND == NODE::END) return FAIL(R, "an anchor cannot be repeated");
      NODE rep;
      rep.KIND = NODE::REPEAT;
      char q = R.P[R.AT++];
      if (q == '*') rep.MIN = 0, rep.MAX = UNBOUNDED;
      if (q == '+') rep.MIN = 1, rep.MAX = UNBOUNDED;
      if (q == '?') rep.MIN = 0, rep.MAX = 1;
      if (q == '{') {
        if (!NUMBER(R, rep.MIN)) return false;
        rep.MAX = rep.MIN;
        if (R.AT < R.P.size() && R.P[R.AT] == ',') {
          ++R.AT;
          rep.MAX = UNBOUNDED;
          // With nothing after the comma, as in {2,}, MAX stays UNBOUNDED; {2} keeps MAX equal to
          // MIN.
          if (R.AT < R.P.size() && R.P[R.AT] != '}' && !NUMBER(R, rep.MAX)) return false;
          if (rep.MAX < rep.MIN) return FAIL(R, "a count range runs backwards");
        }
        if (R.AT >= R.P.size() || R.P[R.AT] != '}') return FAIL(R, "a count is not closed");
        ++R.AT;
      }
      // Laziness changes which match is preferred, not whether there is one, so the mark is read
      // and dropped. A further quantifier, as in a**, reaches ATOM and is refused.
      if (R.AT < R.P.size() && R.P[R.AT] == '?') ++R.AT;  // lazy
      rep.PARTS.push_back(std::move(atom));
      atom = std::move(rep);
    }
    OUT.PARTS.push_back(std::move(atom));
  }
  return true;
}

bool CHOICE(PARSER& R, NODE& OUT, int DEPTH) {
  OUT.KIND = NODE::CHOICE;
  for (;;) {
    NODE seq;
    if (!SEQUENCE(R, seq, DEPTH)) return false;
    OUT.PARTS.push_back(std::move(seq));
    if (R.AT >= R.P.size() || R.P[R.AT] != '|') return true;
    ++R.AT;
  }
}

bool EMIT(const NODE& N, std::vector<PATTERNSTEP>& OUT);

uint32_t HERE(const std::vector<PATTERNSTEP>& OUT) { return static_cast<uint32_t>(OUT.size()); }

// Repeats by copying the part's steps. a* becomes 0 SPLIT to 1 or 3, 1 CLASS, 2 JUMP to 0. a{2,4}
// becomes two CLASS steps, then SPLIT to 3 or 6, CLASS, SPLIT to 5 or 6, CLASS.
bool EMITREPEAT(const NODE& N, std::vector<PATTERNSTEP>& OUT) {
  const NODE& part = N.PARTS.front();
  for (uint32_t i = 0; i < N.MIN; ++i)
    if (!EMIT(part, OUT)) return false;
  if (N.MAX == UNBOUNDED) {
    uint32_t loop = HERE(OUT);
    OUT.push_back({PATTERNSTEP::SPLIT, {}, false, loop + 1, 0});
    if (!EMIT(part, OUT)) return false;
    OUT.push_back({PATTERNSTEP::JUMP, {}, false, loop, 0});
    // The exit is known only once the body is emitted. It is set through the index because
    // push_back may have moved the steps.
    OUT[loop].Y = HERE(OUT);
    return true;
  }
  std::vector<uint32_t> splits;
  for (uint32_t i = N.MIN; i < N.MAX; ++i) {
    splits.push_back(HERE(OUT));
    OUT.push_back({PATTERNSTEP::SPLIT, {}, false, HERE(OUT) + 1, 0});
    if (!EMIT(part, OUT)) return false;
  }
  for (uint32_t s : splits) OUT[s].Y = HERE(OUT);
  return true;
}

bool EMIT(const NODE& N, std::vector<PATTERNSTEP>& OUT) {
  // Nested counts multiply, as in (a{1000}){1000}, so the size is tested on entering each node
  // rather than after the whole expansion.
  if (OUT.size() > MAXSTEPS) return false;
  switch (N.KIND) {
    case NODE::CLASS:
      OUT.push_back({PATTERNSTEP::CLASS, N.RANGES, N.NEGATED, 0, 0});
      return true;
    case NODE::START:
      OUT.push_back({PATTERNSTEP::LINESTART, {}, false, 0, 0});
      return true;
    case NODE::END:
      OUT.push_back({PATTERNSTEP::LINEEND, {}, false, 0, 0});
      return true;
    case NODE::SEQUENCE:
      for (const NODE& p : N.PARTS)
        if (!EMIT(p, OUT)) return false;
      return true;
    // a|b becomes 0 SPLIT to 1 or 3, 1 CLASS a, 2 JUMP to 4, 3 CLASS b. The last alternative needs
    // neither SPLIT nor JUMP because it runs on into what follows.
    case NODE::CHOICE: {
      std::vector<uint32_t> jumps;
      for (std::size_t i = 0; i < N.PARTS.size(); ++i) {
        uint32_t split = HERE(OUT);
        bool last = i + 1 == N.PARTS.size();
        if (!last) OUT.push_back({PATTERNSTEP::SPLIT, {}, false, split + 1, 0});
        if (!EMIT(N.PARTS[i], OUT)) return false;
        if (!last) {
          jumps.push_back(HERE(OUT));
          OUT.push_back({PATTERNSTEP::JUMP, {}, false, 0, 0});
          OUT[split].Y = HERE(OUT);
        }
      }
      for (uint32_t j : jumps) OUT[j].X = HERE(OUT);
      return true;
    }
    case NODE::REPEAT:
      return EMITREPEAT(N, OUT);
  }
  return false;
}

bool TAKES(const PATTERNSTEP& S, uint32_t CP) {
  bool in = false;
  for (const auto& [from, to] : S.RANGES) in = in || (CP >= from && CP <= to);
  return in != S.NEGATED;
}

// Adds step PC and the steps it leads to without reading to LIST, once per
// position (MARK holds the position each step was last added at, plus one).
// False when a MATCH step is reached.
bool ADDSTEPS(const TEXTPATTERN& P, uint32_t PC, std::size_t POS, std::size_t LEN, std::vector<uint32_t>& LIST,
              std::vector<std::size_t>& MARK, std::vector<uint32_t>& STACK) {
  STACK.assign(1, PC);
  while (!STACK.empty()) {
    uint32_t pc = STACK.back();
    STACK.pop_back();
    // Besides avoiding duplicates, this ends loops that read nothing, as in (a*)*, and keeps LIST
    // no longer than the pattern.
    if (MARK[pc] == POS + 1) continue;
    MARK[pc] = POS + 1;
    const PATTERNSTEP& s = P.STEPS[pc];
    switch (s.KIND) {
      case PATTERNSTEP::MATCH:
        return false;
      case PATTERNSTEP::JUMP:
        STACK.push_back(s.X);
        break;
      case PATTERNSTEP::SPLIT:
        STACK.push_back(s.Y);
        STACK.push_back(s.X);
        break;
      case PATTERNSTEP::LINESTART:
        // A '^' holds at the start of the text alone, not after a line break; likewise '$' below
        // holds at the very end, not before a final line break.
        if (POS == 0) STACK.push_back(pc + 1);
        break;
      case PATTERNSTEP::LINEEND:
        if (POS == LEN) STACK.push_back(pc + 1);
        break;
      case PATTERNSTEP::CLASS:
        LIST.push_back(pc);
        break;
    }
  }
  return true;
}

}  // namespace

std::string COMPILEPATTERN(const std::string& PATTERN, TEXTPATTERN& OUT) {
  OUT = TEXTPATTERN{};
  PARSER r{PATTERN, 0, std::string()};
  NODE root;
  if (!CHOICE(r, root, 0)) return r.ERR;
  // At the top level CHOICE can succeed short of the end only at a ')' that no group opened.
  if (r.AT != PATTERN.size()) return "')' without its '(' at " + std::to_string(r.AT);
  // EMIT tests the size before it adds steps, so the last ones may pass the limit; the second test
  // catches that.
  if (!EMIT(root, OUT.STEPS) || OUT.STEPS.size() > MAXSTEPS) return "the pattern is too large";
  OUT.STEPS.push_back({PATTERNSTEP::MATCH, {}, false, 0, 0});
  return std::string();
}

bool PATTERNMATCHES(const TEXTPATTERN& P, const std::string& TEXT) {
  if (P.STEPS.empty()) return false;
  std::vector<uint32_t> text;
  // Decoding first makes positions count code points, and uses the same decoder as the pattern's
  // literals.
  for (std::size_t at = 0; at < TEXT.size();) text.push_back(NEXTCODEPOINT(TEXT, at));
  std::vector<uint32_t> now, next, stack;
  std::vector<std::size_t> mark(P.STEPS.size(), 0);
  // Step 0 is added at each position to the steps carried over from the previous one. Both share
  // the marks for that position, so a step already in the list is not added twice.
  for (std::size_t pos = 0;; ++pos) {
    // A match may start at any position.
    if (!ADDSTEPS(P, 0, pos, text.size(), now, mark, stack)) return true;
    // Tested after the steps are added, so a pattern that matches at the end without reading, such
    // as $, is still found.
    if (pos == text.size()) return false;
    next.clear();
    for (uint32_t pc : now)
      if (TAKES(P.STEPS[pc], text[pos]) && !ADDSTEPS(P, pc + 1, pos + 1, text.size(), next, mark, stack)) return true;
    now.swap(next);
  }
}

}  // namespace TestSupport
