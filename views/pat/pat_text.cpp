#include "views/pat/pat_text.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace Documenter {

namespace {

constexpr const char* EOL = "\r\n";
// The leading bytes of a pattern, and the most bytes its CRC covers.
constexpr uint32_t LEADBYTES = 32;
constexpr uint32_t MAXCRCBYTES = 0xFF;
// The most tail bytes a line gives, and the most blocks of the same
// pattern it is told apart from (so that a unit of many alike blocks costs
// no more than some times its size).
constexpr std::size_t MAXTAILBYTES = 4;
constexpr std::size_t MAXTAILPEERS = 32;

constexpr std::array<uint16_t, 256> CRCTABLE = [] {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0x8408 : c >> 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}();

void PUTHEX(std::string& S, uint32_t V, int DIGITS) {
  static const char HEXDIGITS[] = "0123456789ABCDEF";
  for (int i = DIGITS - 1; i >= 0; --i) S.push_back(HEXDIGITS[(V >> (4 * i)) & 15]);
}

// One code block of the unit with its bytes, the mask of its fixed bytes
// and what its line names.
struct BLOCK {
  const uint8_t* BYTES = nullptr;
  uint32_t SIZE = 0;
  std::vector<bool> FIXED;
  std::vector<std::pair<uint16_t, uint16_t>> ENTRIES;  // (entry point, PROC map slot)
  std::vector<std::pair<uint16_t, const std::string*>> REFERENCES;  // (patched place, target)
  // The pattern: leading text, CRC count and CRC.
  std::string LEAD;
  uint32_t CRCCOUNT = 0;
  uint16_t CRC = 0;
};

bool FIXEDAT(const BLOCK& B, uint32_t I) { return I < B.SIZE && B.FIXED[I]; }

void MAKEPATTERN(BLOCK& B) {
  for (uint32_t i = 0; i < LEADBYTES; ++i) {
    if (FIXEDAT(B, i)) {
      PUTHEX(B.LEAD, B.BYTES[i], 2);
    } else {
      B.LEAD += "..";
    }
  }
  while (B.CRCCOUNT < MAXCRCBYTES && FIXEDAT(B, LEADBYTES + B.CRCCOUNT)) ++B.CRCCOUNT;
  B.CRC = B.CRCCOUNT == 0 ? 0 : PATCRC16(B.BYTES + LEADBYTES, B.CRCCOUNT);
}

// The public name of PROC map slot SLOT of M, and whether it is local
// (neither the initialization part nor a routine of the interface other
// than a method: those the compiler's map of a program lists).
std::pair<std::string, bool> ENTRYNAME(const Model::UNITMODEL& M, uint16_t SLOT) {
  uint16_t record = static_cast<uint16_t>(SLOT * M.PROCSLOTSIZE);
  std::string name = Model::NAMERELOCTARGET(&M, M.NAME, Model::RM_PROC, record, 0).TEXT;
  const Model::ENTRY* e = Model::ROUTINEOFSLOT(M, record);
  bool local = SLOT != 0 && !(e != nullptr && e->FLAGS.INTERFACE && !e->FLAGS.METHOD);
  return {PATNAME(name), local};
}

// The tail bytes of B against the other blocks SAME of the same pattern
// (the first MAXTAILPEERS of them): the first fixed bytes past the CRC part
// where B differs from one of them.
std::string TAILBYTES(const BLOCK& B, const std::vector<const BLOCK*>& SAME) {
  std::string t;
  std::size_t count = 0;
  for (uint32_t i = LEADBYTES + B.CRCCOUNT; i < B.SIZE && count < MAXTAILBYTES; ++i) {
    if (!B.FIXED[i]) continue;
    bool differs = std::any_of(SAME.begin(), SAME.end(),
                               [&](const BLOCK* X) { return X != &B && FIXEDAT(*X, i) && X->BYTES[i] != B.BYTES[i]; });
    if (!differs) continue;
    t += " (";
    PUTHEX(t, i, 4);
    t += ") ";
    PUTHEX(t, B.BYTES[i], 2);
    ++count;
  }
  return t;
}

}  // namespace

uint16_t PATCRC16(const uint8_t* BYTES, std::size_t COUNT) {
  if (COUNT == 0) return 0;
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < COUNT; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ CRCTABLE[(crc ^ BYTES[i]) & 0xFF]);
  crc = static_cast<uint16_t>(crc ^ 0xFFFF);
  return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}

std::string PATNAME(std::string_view NAME) {
  if (NAME.empty()) return "?";
  std::string s;
  for (char ch : NAME) {
    auto c = static_cast<uint8_t>(ch);
    if (c == ' ') {
      s.push_back('_');
    } else if (c < 0x21 || c > 0x7E) {
      s += "\\x";
      PUTHEX(s, c, 2);
    } else {
      s.push_back(ch);
    }
  }
  return s;
}

PATTEXTRESULT PATTEXT(const Model::UNITMODEL& M, const Model::RELOCNAMES& NAMES) {
  PATTEXTRESULT result;
  const Model::STRUCTURE& S = M.STRUCTURES;
  const Model::XREFTABLES& X = S.XREF;
  result.CUT = S.XREFCUT;
  const std::size_t segments = static_cast<std::size_t>(std::max<int16_t>(X.NMAPC, 0));
  // The entry points in each segment, by its place in the CSeg map.
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> entries(segments);
  std::map<uint32_t, std::size_t> segmentat;  // CSeg map offset -> place in the table
  for (std::size_t j = 0; j < segments; ++j)
    if (X.PMAPC[j].CMNDXC >= 0) segmentat.emplace(static_cast<uint32_t>(X.PMAPC[j].CMNDXC) * 8u, j);
  for (std::size_t s = 0; s < M.PROCMAP.size(); ++s) {
    const Model::PROCSLOT& p = M.PROCMAP[s];
    auto j = p.ENTRY == 0xFFFF ? segmentat.end() : segmentat.find(p.CSEG);
    if (j != segmentat.end()) entries[j->second].emplace_back(p.ENTRY, static_cast<uint16_t>(s));
  }
  // The relocation entries of each segment, and how many of them were read.
  std::vector<std::vector<std::size_t>> relocs(segments);
  for (std::size_t i = 0; i < S.RELOCATIONS.size(); ++i) {
    const Model::RELOCATION& r = S.RELOCATIONS[i];
    if (r.CODE && r.SLOT < segments) relocs[r.SLOT].push_back(i);
  }
  std::vector<BLOCK> blocks;
  for (std::size_t j = 0; j < segments; ++j) {
    const Model::CMAPREFREC& c = X.PMAPC[j];
    std::vector<std::pair<uint16_t, uint16_t>>& here = entries[j];
    here.erase(std::remove_if(here.begin(), here.end(), [&](const auto& E) { return E.first >= c.CMSEGS; }), here.end());
    if (here.empty()) continue;
    // A block is written only whole: its code inside the file, every one
    // of its relocation entries read.
    int64_t counted = int64_t{c.CMCNTR} - c.CMNDXR + 1;
    if (uint64_t{c.CMSEGL} + c.CMSEGS > M.IMAGE.SIZ || counted < 0 ||
        static_cast<int64_t>(relocs[j].size()) != counted) {
      ++result.LEFTOUT;
      continue;
    }
    BLOCK b;
    b.BYTES = M.IMAGE.BYT + c.CMSEGL;
    b.SIZE = c.CMSEGS;
    b.FIXED.assign(b.SIZE, true);
    for (std::size_t i : relocs[j]) {
      const Model::RELOCATION& r = S.RELOCATIONS[i];
      uint32_t at = r.E.RLOOFS;
      if (at >= b.SIZE) continue;
      uint32_t size = ((r.E.RLOFLG >> 4) & 3) == 3 ? 4 : 2;
      for (uint32_t k = at; k < at + size && k < b.SIZE; ++k) b.FIXED[k] = false;
      int32_t t = i < NAMES.OF.size() ? NAMES.OF[i] : -1;
      if (t >= 0 && static_cast<std::size_t>(t) < NAMES.NAMES.size()) b.REFERENCES.emplace_back(static_cast<uint16_t>(at), &NAMES.NAMES[static_cast<std::size_t>(t)]);
    }
    std::stable_sort(b.REFERENCES.begin(), b.REFERENCES.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    std::sort(here.begin(), here.end());
    b.ENTRIES = std::move(here);
    MAKEPATTERN(b);
    blocks.push_back(std::move(b));
  }
  // Blocks of the same pattern, for the tail bytes.
  std::map<std::tuple<std::string, uint32_t, uint16_t, uint32_t>, std::vector<const BLOCK*>> same;
  for (const BLOCK& b : blocks) {
    std::vector<const BLOCK*>& alike = same[{b.LEAD, b.CRCCOUNT, b.CRC, b.SIZE}];
    if (alike.size() <= MAXTAILPEERS) alike.push_back(&b);
  }
  std::string& t = result.TEXT;
  for (const BLOCK& b : blocks) {
    t += b.LEAD;
    t.push_back(' ');
    PUTHEX(t, b.CRCCOUNT, 2);
    t.push_back(' ');
    PUTHEX(t, b.CRC, 4);
    t.push_back(' ');
    PUTHEX(t, b.SIZE, 4);
    for (const auto& [entry, slot] : b.ENTRIES) {
      auto [name, local] = ENTRYNAME(M, slot);
      t += " :";
      PUTHEX(t, entry, 4);
      if (local) t.push_back('@');
      t.push_back(' ');
      t += name;
    }
    for (const auto& [at, name] : b.REFERENCES) {
      t += " ^";
      PUTHEX(t, at, 4);
      t.push_back(' ');
      t += PATNAME(*name);
    }
    const std::vector<const BLOCK*>& alike = same[{b.LEAD, b.CRCCOUNT, b.CRC, b.SIZE}];
    if (alike.size() > 1) t += TAILBYTES(b, alike);
    t += EOL;
    ++result.LINES;
  }
  t += "---";
  t += EOL;
  return result;
}

}  // namespace Documenter
