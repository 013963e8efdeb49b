// Regular expressions as JSON Schema patterns write them (ECMA-262), for
// the schema check: literals and escapes (\d \w \s and their negations,
// \. and the like), '.', classes [a-z0-9_] and [^...], groups (...) and
// (?:...), alternatives |, the quantifiers * + ? {n} {n,} {n,m} (also lazy:
// a match is a match either way), and the anchors ^ and $. A pattern
// matches when it matches anywhere in the text, as the schema's patterns
// do. The match runs in time proportional to the text's length times the
// pattern's, with no recursion over the text, so a value of any length is
// checked without exhausting the stack.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct PATTERNSTEP {
  enum KINDS : uint8_t { CLASS, SPLIT, JUMP, LINESTART, LINEEND, MATCH } KIND = MATCH;
  std::vector<std::pair<uint32_t, uint32_t>> RANGES;  // CLASS: the code points it takes
  bool NEGATED = false;                               // CLASS: every code point but those
  uint32_t X = 0, Y = 0;                              // SPLIT: both ways; JUMP: X
};

struct TEXTPATTERN {
  std::vector<PATTERNSTEP> STEPS;
};

// Compiles PATTERN into OUT; "" or why it is not a pattern of that kind.
std::string COMPILEPATTERN(const std::string& PATTERN, TEXTPATTERN& OUT);

// Whether P matches somewhere in TEXT (UTF-8; a byte that starts no code
// point stands for itself).
bool PATTERNMATCHES(const TEXTPATTERN& P, const std::string& TEXT);

}  // namespace TestSupport
