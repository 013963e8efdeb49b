// Numbers as they are typed on a command line: a segment or an origin in
// hexadecimal.
#pragma once

#include <cstdint>
#include <string_view>

namespace Platform {

// The value of the hexadecimal digit C (either case), or -1.
inline int HEXDIGITVALUE(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// A word in hexadecimal: one to four digits, with or without a leading 0x
// and a trailing h.
inline bool PARSEHEXWORD(std::string_view S, uint16_t& V) {
  if (S.size() > 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) S.remove_prefix(2);
  if (S.size() > 1 && (S.back() == 'h' || S.back() == 'H')) S.remove_suffix(1);
  if (S.empty() || S.size() > 4) return false;
  unsigned value = 0;
  for (char c : S) {
    int d = HEXDIGITVALUE(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<unsigned>(d);
  }
  V = static_cast<uint16_t>(value);
  return true;
}

}  // namespace Platform
