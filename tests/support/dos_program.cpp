/*
 * Turns two outputs of a DOS build into plain data for the tests: the compiler's map text into
 * segment and public records, and an MZ file into its load image. Map lines are told apart by word
 * count and shape, and a line that fits neither shape is passed over.
 */
#include "tests/support/dos_program.h"

#include <sstream>

namespace TestSupport {

namespace {

// Takes upper-case digits only and at most 8 of them, so the value fits 32 bits: "002C" gives 44.
// When OK comes back false the value means nothing.
uint32_t HEXOF(const std::string& S, bool& OK) {
  uint32_t v = 0;
  OK = !S.empty() && S.size() <= 8;
  for (char c : S) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) OK = false;
    v = v * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
  }
  return v;
}

}  // namespace

bool READCOMPILERMAP(const std::string& TEXT, COMPILERMAP& MAP) {
  MAP = COMPILERMAP{};
  std::istringstream in(TEXT);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string s; f >> s;) w.push_back(s);
    bool ok = false;
    // " 00000H 00084H 00085H P06Dead            CODE"
    if (w.size() == 5 && w[0].size() == 6 && w[0].back() == 'H' && w[1].back() == 'H' && w[2].back() == 'H') {
      MAPSEGMENT s;
      bool a = false, b = false, c = false;
      s.START = HEXOF(w[0].substr(0, 5), a);
      s.STOP = HEXOF(w[1].substr(0, w[1].size() - 1), b);
      s.LENGTH = HEXOF(w[2].substr(0, w[2].size() - 1), c);
      s.NAME = w[3];
      s.CLASS = w[4];
      if (a && b && c) MAP.SEGMENTS.push_back(s);
      continue;
    }
    // " 0009:002C       SumPrimes"
    if (w.size() == 2 && w[0].size() == 9 && w[0][4] == ':') {
      MAPPUBLIC p;
      bool a = false;
      p.SEGMENT = HEXOF(w[0].substr(0, 4), a);
      p.OFFSET = HEXOF(w[0].substr(5), ok);
      p.NAME = w[1];
      if (a && ok) MAP.PUBLICS.push_back(p);
    }
  }
  return !MAP.SEGMENTS.empty();
}

std::vector<uint8_t> MZLOADIMAGE(const std::vector<uint8_t>& FILE) {
  if (FILE.size() < 0x1C || FILE[0] != 'M' || FILE[1] != 'Z') return {};
  auto word = [&](std::size_t AT) { return static_cast<uint32_t>(FILE[AT] | FILE[AT + 1] << 8); };
  uint32_t last = word(2), pages = word(4), header = word(8) * 16u;
  // A last-page count of 0 means a full page. With 3 pages and 80 bytes in the last, 1536 - 432 =
  // 1104 bytes, header included.
  uint32_t size = pages * 512u - (last != 0 ? 512u - last : 0u);
  if (pages == 0 || size > FILE.size() || header > size) return {};
  return std::vector<uint8_t>(FILE.begin() + header, FILE.begin() + size);
}

}  // namespace TestSupport
