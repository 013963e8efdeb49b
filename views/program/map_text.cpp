/*
 * Writes a program map as plain text in two forms: a full map with headings and tables, and a bare
 * list of symbols with their addresses. Both build one string from top to bottom, with FORMAT
 * making the fixed-width numbers. Names are joined on outside FORMAT, whose buffer is limited, so
 * that long ones stay whole.
 */
#include "views/program/map_text.h"

#include <cstdio>

namespace Documenter {

namespace {

void LINE(std::string& T, const std::string& S) {
  T += S;
  T += "\r\n";
}

// snprintf returns the length the full text would have had, so the count is capped at what the
// buffer holds: a text of 200 characters comes back as its first 159. An error gives an empty
// string.
std::string FORMAT(const char* F, auto... A) {
  char b[160];
  int n = std::snprintf(b, sizeof b, F, A...);
  return std::string(b, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof b - 1));
}

std::string BASENAME(const std::string& P) {
  std::size_t s = P.find_last_of('/');
  return s == std::string::npos ? P : P.substr(s + 1);
}

// An existing full stop is not doubled, and an empty text becomes a lone ".".
std::string SENTENCE(std::string S) {
  if (!S.empty() && S[0] >= 'a' && S[0] <= 'z') S[0] = static_cast<char>(S[0] - 'a' + 'A');
  if (S.empty() || S.back() != '.') S += '.';
  return S;
}

// The stop address is inclusive: start 100h with length 20h stops at 11Fh. A zero length stops at
// its own start, as subtracting 1 would wrap at address 0. Names are padded to 18 characters but
// never cut.
void SEGROW(std::string& T, uint32_t START, uint32_t LENGTH, const std::string& NAME, const char* CLASS) {
  uint32_t stop = LENGTH != 0 ? START + LENGTH - 1 : START;
  std::string name = NAME;
  if (name.size() < 18) name.resize(18, ' ');
  LINE(T, FORMAT(" %05XH %05XH %05XH ", START, stop, LENGTH) + name + " " + CLASS);
}

}  // namespace

std::string MAPTEXT(const Model::PROGRAMMAP& M, const std::string& PROGRAMFILE) {
  std::string t;
  LINE(t, "tpulens map of " + BASENAME(PROGRAMFILE) + ", made from the program and its units (not by the compiler).");
  LINE(t, "The program's own routines, typed constants and variables have no names here; its main block (@) and entry point have.");
  for (const Model::MAPSEGMENT& s : M.SEGMENTS) {
    if (s.STATUS.empty()) continue;
    LINE(t, "Segment " + s.NAME + FORMAT(" %05XH-%05XH: ", s.START, s.START + s.LENGTH) + SENTENCE(s.STATUS) +
                (s.LENGTHGUESSED ? " Its length is a guess." : ""));
  }
  for (const std::string& n : M.NOTES) LINE(t, SENTENCE(n));
  LINE(t, "");
  LINE(t, " Start  Stop   Length Name               Class");
  LINE(t, "");
  for (const Model::MAPSEGMENT& s : M.SEGMENTS) SEGROW(t, s.START, s.LENGTH, s.NAME, "CODE");
  SEGROW(t, M.DATASTART, M.DATALENGTH, "DATA", "DATA");
  SEGROW(t, M.STACKSTART, M.STACKLENGTH, "STACK", "STACK");
  // The heap has no extent in the map, so it is a zero-length row just past the stack.
  SEGROW(t, M.STACKSTART + M.STACKLENGTH, 0, "HEAP", "HEAP");
  LINE(t, "");
  LINE(t, "  Address         Publics by Value");
  LINE(t, "");
  for (const Model::MAPPUBLIC& p : M.PUBLICS) LINE(t, FORMAT(" %04X:%04X       ", p.SEG, p.OFS) + p.NAME);
  LINE(t, "");
  for (const Model::MAPLINEBLOCK& b : M.LINES) {
    LINE(t, "Line numbers for " + b.UNIT + "(" + b.SOURCE + ") segment " + b.SEGMENT);
    LINE(t, "");
    // Four entries go on a row, so ten make rows of 4, 4 and 2.
    for (std::size_t i = 0; i < b.LINES.size(); i += 4) {
      std::string row;
      for (std::size_t k = i; k < b.LINES.size() && k < i + 4; ++k)
        row += FORMAT("%6d %04X:%04X", b.LINES[k].LINE, b.LINES[k].SEG, b.LINES[k].OFS);
      LINE(t, row);
    }
    LINE(t, "");
  }
  LINE(t, FORMAT("Program entry point at %04X:%04X", M.ENTRYCS, M.ENTRYIP));
  return t;
}

std::string SYMBOLSTEXT(const Model::PROGRAMMAP& M, uint16_t BASE) {
  std::string t;
  for (const Model::MAPPUBLIC& p : M.PUBLICS) {
    // "@" is the main block of the program or the initialisation of a unit:
    // named after them, as a symbol name must be unique.
    std::string name = p.KIND == Model::MN_ENTRY || p.KIND == Model::MN_INIT ? p.UNITNAME + ".@" : p.NAME;
    // The sum is kept to 16 bits, as a real-mode segment is: 0123h with BASE 1000h gives 1123h.
    // These lines end in LF alone, unlike those of the map.
    t += name + FORMAT(" %04X:%04X\n", static_cast<uint16_t>(p.SEG + BASE), p.OFS);
  }
  return t;
}

}  // namespace Documenter
