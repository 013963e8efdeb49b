/*
 * Parses signature pattern text into PATLINE records and finds the places in a byte buffer where
 * they match. PARSEPAT splits the text at CR LF and hands each line before the end line to
 * PARSELINE, which cuts it into fields parted by single blanks. MATCHPAT then narrows the
 * candidates at each place by their first two bytes and leaves the decision to PATMATCHESAT. Its
 * results point into the vector of lines it was given, so that vector must outlive them and stay
 * unchanged.
 */
#include "tests/support/pat_matcher.h"


namespace TestSupport {

namespace {

// -1 marks a character that is not a digit; the lower-case a to f are among these.
int HEXVALUE(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The value of the upper-case hexadecimal S, of at least MIN and at most MAX digits.
bool HEXFIELD(const std::string& S, std::size_t MIN, std::size_t MAX, uint32_t& V) {
  if (S.size() < MIN || S.size() > MAX) return false;
  // After a bad digit V holds the value so far, so callers must go by the result. "1A" gives 1,
  // then 1 * 16 + 10 = 26.
  V = 0;
  for (char c : S) {
    int d = HEXVALUE(c);
    if (d < 0) return false;
    V = V * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// P must be fresh: its lists are only appended to and FIXED is only ever set. On failure P stays
// partly filled, and WHY lacks the line number, which PARSEPAT puts in front.
bool PARSELINE(const std::string& L, PATLINE& P, std::string& WHY) {
  P.TEXT = L;
  std::vector<std::string> f;
  std::size_t at = 0;
  // The <= gives a blank at the end one more round: for "AB " AT becomes 3, the next field is
  // empty and the line is refused. An empty line is refused the same way.
  while (at <= L.size()) {
    std::size_t blank = L.find(' ', at);
    if (blank == std::string::npos) blank = L.size();
    if (blank == at) {
      WHY = "an empty field (two blanks, or a blank at an end)";
      return false;
    }
    f.push_back(L.substr(at, blank - at));
    at = blank + 1;
  }
  if (f.size() < 6) {
    WHY = "fewer fields than leading bytes, CRC count, CRC, length and one public name";
    return false;
  }
  if (f[0].size() != 64) {
    WHY = "the leading bytes are not 64 characters";
    return false;
  }
  for (std::size_t i = 0; i < 32; ++i) {
    std::string two = f[0].substr(2 * i, 2);
    uint32_t v = 0;
    // FIXED[i] stays false, so PATMATCHESAT accepts any byte here.
    if (two == "..") continue;
    if (!HEXFIELD(two, 2, 2, v)) {
      WHY = "leading byte " + std::to_string(i) + " is neither two hex digits nor ..";
      return false;
    }
    P.LEAD[i] = static_cast<uint8_t>(v);
    P.FIXED[i] = true;
  }
  uint32_t crc = 0;
  if (!HEXFIELD(f[1], 2, 2, P.CRCCOUNT) || !HEXFIELD(f[2], 4, 4, crc) || !HEXFIELD(f[3], 4, 8, P.LENGTH)) {
    WHY = "the CRC count, CRC or length is not of 2, 4 and 4 or more hex digits";
    return false;
  }
  P.CRC = static_cast<uint16_t>(crc);
  // From the fifth field on, key and value alternate, and the key's shape tells the kind: ":0010"
  // a public name, "^0010" a reference, "(0010)" a tail byte. The kinds must come in that order.
  for (std::size_t i = 4; i < f.size(); i += 2) {
    const std::string& k = f[i];
    if (i + 1 >= f.size()) {
      WHY = "field '" + k + "' has no value after it";
      return false;
    }
    const std::string& v = f[i + 1];
    uint32_t o = 0;
    if (k.size() >= 5 && k[0] == ':' && HEXFIELD(k.substr(1, 4), 4, 4, o) && (k.size() == 5 || k.substr(5) == "@")) {
      if (!P.REFERENCES.empty() || !P.TAIL.empty()) {
        WHY = "a public name after a reference or tail byte";
        return false;
      }
      P.PUBLICS.push_back(PATNAMEAT{o, v, k.size() == 6});
    } else if (k.size() == 5 && k[0] == '^' && HEXFIELD(k.substr(1), 4, 4, o)) {
      if (!P.TAIL.empty()) {
        WHY = "a reference after a tail byte";
        return false;
      }
      P.REFERENCES.push_back(PATNAMEAT{o, v, false});
    } else if (k.size() == 6 && k[0] == '(' && k[5] == ')' && HEXFIELD(k.substr(1, 4), 4, 4, o)) {
      uint32_t b = 0;
      if (!HEXFIELD(v, 2, 2, b)) {
        WHY = "tail byte '" + v + "' is not two hex digits";
        return false;
      }
      P.TAIL.emplace_back(o, static_cast<uint8_t>(b));
    } else {
      WHY = "field '" + k + "' is no public name, reference or tail byte";
      return false;
    }
  }
  if (P.PUBLICS.empty()) {
    WHY = "no public name";
    return false;
  }
  return true;
}

}  // namespace

// The register starts at 0xFFFF and takes the low bit of each byte first; at the end it is
// inverted and its two bytes are swapped, so an inverted 0x1234 is returned as 0x3412.
uint16_t BITWISEPATCRC(const uint8_t* BYTES, std::size_t COUNT) {
  if (COUNT == 0) return 0;
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < COUNT; ++i) {
    crc ^= BYTES[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
  }
  crc = static_cast<uint16_t>(~crc);
  return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}

bool PARSEPAT(const std::string& TEXT, std::vector<PATLINE>& LINES, std::string& WHY) {
  LINES.clear();
  std::size_t at = 0, number = 0;
  bool ended = false;
  while (at < TEXT.size()) {
    ++number;
    std::size_t eol = TEXT.find("\r\n", at);
    if (eol == std::string::npos) {
      WHY = "line " + std::to_string(number) + " is not ended by CR LF";
      return false;
    }
    std::string line = TEXT.substr(at, eol - at);
    at = eol + 2;
    if (ended) {
      WHY = "line " + std::to_string(number) + " follows the end line ---";
      return false;
    }
    if (line == "---") {
      ended = true;
      continue;
    }
    PATLINE p;
    if (!PARSELINE(line, p, WHY)) {
      WHY = "line " + std::to_string(number) + ": " + WHY;
      return false;
    }
    LINES.push_back(std::move(p));
  }
  if (!ended) {
    WHY = "no end line ---";
    return false;
  }
  return true;
}

bool PATMATCHESAT(const PATLINE& P, const uint8_t* BYTES, std::size_t AT, std::size_t END) {
  // AT is compared with END first, since END - AT would wrap round otherwise.
  if (AT > END || P.LENGTH > END - AT) return false;
  for (std::size_t i = 0; i < 32 && i < P.LENGTH; ++i)
    if (P.FIXED[i] && BYTES[AT + i] != P.LEAD[i]) return false;
  // The CRC covers the bytes from offset 32 on, so a count of 16 needs a LENGTH of at least 48.
  // The bound is tested before the bytes are read.
  if (P.CRCCOUNT > 0 && (32 + P.CRCCOUNT > P.LENGTH || BITWISEPATCRC(BYTES + AT + 32, P.CRCCOUNT) != P.CRC)) return false;
  for (const auto& [o, b] : P.TAIL)
    if (o >= P.LENGTH || BYTES[AT + o] != b) return false;
  return true;
}

std::vector<PATMATCH> MATCHPAT(const std::vector<PATLINE>& LINES, const uint8_t* BYTES, std::size_t FROM,
                               std::size_t END) {
  // Lines whose first two bytes are fixed are looked up by them (the lines
  // of each pair of bytes together, from FIRST[pair] to FIRST[pair + 1] in
  // KEYED); the others are tried everywhere.
  std::vector<uint32_t> first(65537, 0);
  std::vector<const PATLINE*> keyed, others;
  auto keyof = [](const uint8_t* B) { return static_cast<uint32_t>(B[0]) << 8 | B[1]; };
  for (const PATLINE& p : LINES) {
    if (p.LENGTH >= 2 && p.FIXED[0] && p.FIXED[1]) {
      // Counting one slot higher lets the running sum below turn first[k] into the start of pair
      // k: the number of lines with smaller pairs.
      ++first[keyof(p.LEAD.data()) + 1];
    } else {
      others.push_back(&p);
    }
  }
  for (std::size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
  keyed.resize(first.back());
  // A second set of positions moves on as the slots fill, so that FIRST keeps the bounds for the
  // search.
  std::vector<uint32_t> next(first.begin(), first.end() - 1);
  for (const PATLINE& p : LINES)
    if (p.LENGTH >= 2 && p.FIXED[0] && p.FIXED[1]) keyed[next[keyof(p.LEAD.data())]++] = &p;
  std::vector<PATMATCH> out;
  for (std::size_t a = FROM; a < END; ++a) {
    // The last byte has no pair to look up, and the keyed lines need two bytes anyway.
    if (END - a >= 2) {
      uint32_t k = keyof(BYTES + a);
      for (uint32_t i = first[k]; i < first[k + 1]; ++i)
        if (PATMATCHESAT(*keyed[i], BYTES, a, END)) out.push_back(PATMATCH{a, keyed[i]});
    }
    for (const PATLINE* p : others)
      if (PATMATCHESAT(*p, BYTES, a, END)) out.push_back(PATMATCH{a, p});
  }
  return out;
}

}  // namespace TestSupport
