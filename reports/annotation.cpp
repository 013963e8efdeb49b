#include "reports/annotation.h"

#include <algorithm>
#include <map>

#include "model/reloc_target.h"
#include "platform/fatal.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Annotation {

thread_local const NOTES* CURRENT = nullptr;

namespace {

using UnitImage::GETBYTE;
using UnitImage::HEXW;
using UnitImage::LL;
using UnitImage::UNITHEADPTR;

// Building the notes of one unit.
struct BUILDER {
  UNITHEADPTR U;
  Model::RESOLVER& R;
  const std::string& HOMEDIR;
  const std::string& HOMELIBRARY;
  Model::UNITMODEL OWN;
  std::map<std::string, const Model::UNITMODEL*> UNITS;  // by name as the unit list holds it; nullptr: not found
  std::map<uint32_t, std::string> DONORS;  // unit-list records by offset from URULT
  NOTES N;
  // The relocation entries in file order, each with what names its target
  // (donor, flags and both words): many entries name the same target, and
  // each target is named once.
  std::vector<std::pair<uint64_t, uint32_t>> KEYS;  // key, index in N.PATCHES
};

const Model::UNITMODEL* UNITNAMED(BUILDER& B, const std::string& NAME) {
  auto it = B.UNITS.find(NAME);
  if (it != B.UNITS.end()) return it->second;
  const Model::UNITMODEL* m = Model::RESOLVELISTED(B.R, B.OWN, NAME, B.HOMEDIR, B.HOMELIBRARY);
  return B.UNITS.emplace(NAME, m).first->second;
}

void READDONORS(BUILDER& B, const UnitImage::UNITHEADER& H) {
  uint16_t name = UnitImage::FORMATOF(B.U).DONORNAMEAT;
  for (uint32_t at = H.URULT; at + name < H.USRCF && at + name < B.U->SIZ;) {
    B.DONORS[at - H.URULT] = UnitImage::GETSTRING(B.U, static_cast<LL>(at + name), 8);
    at += 1u + name + GETBYTE(B.U, at + name);
  }
}

// The name of the target of relocation entry E.
std::string TARGETNAME(BUILDER& B, const UnitImage::RELOLISTENTRY& e) {
  bool high = UnitImage::FORMATOF(B.U).RELOUNITHIGH;
  uint16_t donor = high ? static_cast<uint16_t>(e.RLODNR | ((e.RLOFLG & 0x0F) << 8)) : e.RLODNR;
  auto d = B.DONORS.find(donor);
  std::string unit = d == B.DONORS.end() ? "???" : d->second;
  std::string text;
  if (!high && (e.RLOFLG & 0x0F) != 0) {
    // Flag bits of no known meaning: the map is not told.
    text = unit + " ???? " + HEXW(e.RLOWD1) + "+" + HEXW(e.RLOWD2);
  } else {
    const Model::UNITMODEL* m = d == B.DONORS.end() ? nullptr : UNITNAMED(B, unit);
    text = Model::NAMERELOCTARGET(m, unit, static_cast<uint8_t>(e.RLOFLG >> 6), e.RLOWD1, e.RLOWD2).TEXT;
  }
  return text;
}

// Notes the entry; its target is named once all are noted (NAMETARGETS).
void NOTEENTRY(BUILDER& B, uint32_t ENTRYAT, uint32_t BASE) {
  UnitImage::RELOLISTENTRY e = UnitImage::GETRELOLISTENTRY(B.U, ENTRYAT);
  uint64_t key = static_cast<uint64_t>(e.RLODNR) << 40 | static_cast<uint64_t>(e.RLOFLG) << 32 |
                 static_cast<uint32_t>(e.RLOWD1) << 16 | e.RLOWD2;
  B.KEYS.emplace_back(key, static_cast<uint32_t>(B.N.PATCHES.size()));
  B.N.PATCHES.push_back(PATCH{BASE + e.RLOOFS, ENTRYAT, std::string()});
}

// The targets of the entries noted, each distinct one named once (in the
// order of the entries that first name them, so that other units are
// looked for in that order).
void NAMETARGETS(BUILDER& B) {
  std::stable_sort(B.KEYS.begin(), B.KEYS.end(),
                   [](const std::pair<uint64_t, uint32_t>& x, const std::pair<uint64_t, uint32_t>& y) { return x.first < y.first; });
  std::vector<std::pair<uint32_t, uint32_t>> firsts;  // the first entry of each key, the entries after it
  for (std::size_t i = 0; i < B.KEYS.size(); ++i)
    if (i == 0 || B.KEYS[i].first != B.KEYS[i - 1].first) firsts.emplace_back(B.KEYS[i].second, static_cast<uint32_t>(i));
  std::sort(firsts.begin(), firsts.end());
  for (const auto& [patch, from] : firsts) {
    std::string text = TARGETNAME(B, UnitImage::GETRELOLISTENTRY(B.U, B.N.PATCHES[patch].ENTRY));
    for (std::size_t k = from; k < B.KEYS.size() && B.KEYS[k].first == B.KEYS[from].first; ++k)
      B.N.PATCHES[B.KEYS[k].second].TARGET = text;
  }
}

// The relocation entries: those of the code segments, then, from the next
// multiple of 16, those of the typed-constant blocks.
void NOTERELOCATIONS(BUILDER& B, const UnitImage::UNITHEADER& H, const std::vector<uint32_t>& SEGSTARTS) {
  uint32_t codestart = UnitImage::CODESTART(H);
  uint32_t conststart = codestart + UnitImage::ROUNDUP16(H.ULCOD);
  uint32_t relostart = conststart + UnitImage::ROUNDUP16(H.ULTCON);
  uint32_t at = relostart;
  auto whole = [&](uint32_t A) { return UnitImage::INIMAGE(B.U, A, UnitImage::RELOENTRYSIZE); };
  for (std::size_t i = 0; i < SEGSTARTS.size(); ++i) {
    UnitImage::CSEGMAPREC m =
        UnitImage::GETCSEGMAPREC(B.U, static_cast<LL>(H.UHCSG + UnitImage::CSEGMAPRECSIZE * i));
    for (uint16_t k = 0; k < m.CSEGREL / UnitImage::RELOENTRYSIZE; ++k, at += UnitImage::RELOENTRYSIZE) {
      if (!whole(at)) return;
      NOTEENTRY(B, at, SEGSTARTS[i]);
    }
  }
  at = relostart + UnitImage::ROUNDUP16(at - relostart);
  uint32_t block = conststart;
  for (uint32_t m = H.UHDST; m + UnitImage::DSEGMAPRECSIZE <= H.UHDSV; m += UnitImage::DSEGMAPRECSIZE) {
    UnitImage::DSEGMAPREC d = UnitImage::GETDSEGMAPREC(B.U, static_cast<LL>(m));
    for (uint16_t k = 0; k < d.DSEGREL / UnitImage::RELOENTRYSIZE; ++k, at += UnitImage::RELOENTRYSIZE) {
      if (!whole(at)) return;
      NOTEENTRY(B, at, block);
    }
    block += d.DSEGCNT;
  }
}

// The entry points of the unit's routines, and the code of each source
// line from the trace records of the segments.
void NOTECODE(BUILDER& B, const UnitImage::UNITHEADER& H, const std::vector<uint32_t>& SEGSTARTS,
              const std::vector<uint32_t>& SEGENDS) {
  // The routine of each PROC map slot (ROUTINEOFSLOT for all at once).
  std::vector<const Model::ENTRY*> routines(B.OWN.PROCMAP.size());
  uint16_t slotsize = B.OWN.PROCSLOTSIZE;
  for (const auto& [at, r] : B.OWN.ENTRIES) {
    if (r.KIND != Model::EK_ROUTINE || r.FLAGS.INLINE || slotsize == 0 || r.PROCMAP % slotsize != 0) continue;
    std::size_t slot = r.PROCMAP / slotsize;
    if (slot < routines.size() && routines[slot] == nullptr) routines[slot] = &r;
  }
  for (std::size_t i = 0; i < B.OWN.PROCMAP.size(); ++i) {
    const Model::PROCSLOT& s = B.OWN.PROCMAP[i];
    uint32_t seg = s.CSEG / UnitImage::CSEGMAPRECSIZE;
    if (s.CSEG == 0xFFFF || s.ENTRY == 0xFFFF || seg >= SEGSTARTS.size()) continue;
    const Model::ENTRY* e = routines[i];
    if (e == nullptr) continue;
    std::string name = B.OWN.NAME + "." + Model::QUALIFIEDNAME(B.OWN, *e);
    B.N.ENTRYPOINTS.push_back(ENTRYPOINT{SEGSTARTS[seg] + s.ENTRY, SEGENDS[seg], name});
  }
  std::sort(B.N.ENTRYPOINTS.begin(), B.N.ENTRYPOINTS.end(),
            [](const ENTRYPOINT& a, const ENTRYPOINT& b) { return a.AT < b.AT; });
  for (std::size_t i = 0; i + 1 < B.N.ENTRYPOINTS.size(); ++i) {
    ENTRYPOINT& p = B.N.ENTRYPOINTS[i];
    p.END = std::min(p.END, std::max(p.AT, B.N.ENTRYPOINTS[i + 1].AT));
  }
  bool fifteen = UnitImage::FORMATOF(B.U).LONGCOUNTS;
  for (std::size_t i = 0; i < SEGSTARTS.size(); ++i) {
    UnitImage::CSEGMAPREC m =
        UnitImage::GETCSEGMAPREC(B.U, static_cast<LL>(H.UHCSG + UnitImage::CSEGMAPRECSIZE * i));
    uint32_t t = static_cast<uint32_t>(H.UDBTS) + m.CSEGTRC;
    if (m.CSEGTRC == 0xFFFF || t >= H.UNDNC) continue;
    UnitImage::TRACEREC r = UnitImage::GETTRACEREC(B.U, static_cast<LL>(t));
    uint32_t base = UnitImage::TREXECAT(B.U, static_cast<UnitImage::PTR>(t));
    uint32_t n = UnitImage::GETTREXECSIZE(B.U, static_cast<UnitImage::PTR>(t));
    if (base + n > H.UNDNC) continue;
    uint32_t pos = SEGSTARTS[i] + r.TRPFX;
    uint16_t line = r.TRBEG;
    for (uint32_t k = 1; k <= n; ++k, ++line) {
      uint16_t high = 0;
      uint8_t lead = GETBYTE(B.U, base + k - 1);
      if (UnitImage::TRLONGCOUNT(B.U, lead)) {
        if (fifteen) high = static_cast<uint16_t>((lead & 0x7F) << 8);
        ++k;
      }
      if (k > n) break;
      uint32_t count = high + GETBYTE(B.U, base + k - 1);
      if (count > 0) B.N.LINES.push_back(LINESPAN{pos, pos + count, line});
      pos += count;
    }
  }
  std::sort(B.N.LINES.begin(), B.N.LINES.end(), [](const LINESPAN& a, const LINESPAN& b) { return a.FROM < b.FROM; });
}

// A near call, jump, conditional jump or loop of a 16-bit form (no prefix,
// a displacement of one or two bytes) whose target the decoder read.
bool NEARBRANCH(const Unassembler::DECODED& D) {
  const bool branch = D.FLOW == Unassembler::FLOW_CALL || D.FLOW == Unassembler::FLOW_JUMP ||
                      D.FLOW == Unassembler::FLOW_CONDJUMP;
  const Unassembler::OPERAND& target = D.OPND[0];
  return branch && D.HASNEARTARGET && D.NPREFIX == 0 && target.KIND == Unassembler::OK_NEAR && target.WIDTH <= 2;
}

}  // namespace

NOTES BUILDNOTES(UNITHEADPTR U, Model::RESOLVER& R, const std::string& HOMEDIR, const std::string& HOMELIBRARY) {
  BUILDER b{U, R, HOMEDIR, HOMELIBRARY, Model::BUILDMODEL(U->BYT, U->SIZ), {}, {}, {}, {}};
  try {
    UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
    std::vector<uint32_t> starts, ends;
    uint32_t at = UnitImage::CODESTART(H);
    for (uint32_t m = H.UHCSG; m + UnitImage::CSEGMAPRECSIZE <= H.UHDST; m += UnitImage::CSEGMAPRECSIZE) {
      starts.push_back(at);
      at += UnitImage::GETCSEGMAPREC(U, static_cast<LL>(m)).CSEGCNT;
      ends.push_back(at);
    }
    for (std::size_t i = 0; i < starts.size(); ++i) b.N.SEGMENTS.push_back(SEGMENT{starts[i], ends[i]});
    READDONORS(b, H);
    NOTECODE(b, H, starts, ends);
    NOTERELOCATIONS(b, H, starts);
  } catch (const Platform::POINTERVIOLATION&) {
    // The notes of what could be read.
  }
  NAMETARGETS(b);
  std::stable_sort(b.N.PATCHES.begin(), b.N.PATCHES.end(), [](const PATCH& x, const PATCH& y) { return x.AT < y.AT; });
  b.N.BYENTRY.resize(b.N.PATCHES.size());
  for (std::size_t i = 0; i < b.N.PATCHES.size(); ++i) b.N.BYENTRY[i] = static_cast<uint32_t>(i);
  std::sort(b.N.BYENTRY.begin(), b.N.BYENTRY.end(),
            [&](uint32_t x, uint32_t y) { return b.N.PATCHES[x].ENTRY < b.N.PATCHES[y].ENTRY; });
  return std::move(b.N);
}

std::string TARGETSIN(const NOTES& N, uint32_t FROM, uint32_t TO) {
  auto p = std::lower_bound(N.PATCHES.begin(), N.PATCHES.end(), FROM,
                            [](const PATCH& P, uint32_t A) { return P.AT < A; });
  std::string text;
  for (; p != N.PATCHES.end() && p->AT < TO; ++p) text += (text.empty() ? "" : ", ") + p->TARGET;
  return text;
}

std::string NOTEOFCODE(const NOTES& N, uint32_t FROM, uint32_t TO, const Unassembler::DECODED& D, uint32_t WINDOW) {
  std::string text = TARGETSIN(N, FROM, TO);
  if (!text.empty() || !NEARBRANCH(D)) return text;
  // The segment that holds the instruction; a near jump's offset wraps
  // within it.
  auto seg = std::upper_bound(N.SEGMENTS.begin(), N.SEGMENTS.end(), FROM,
                              [](uint32_t A, const SEGMENT& S) { return A < S.FROM; });
  if (seg == N.SEGMENTS.begin() || FROM >= (seg - 1)->TO) return text;
  const SEGMENT& in = *(seg - 1);
  // The decoder's target is an offset in the window; in the segment it is
  // the same distance from the segment's start, modulo 64 KiB.
  uint32_t target = in.FROM + ((WINDOW + D.NEARTARGET - in.FROM) & 0xFFFFu);
  if (target >= in.TO) return text;
  auto hit = std::lower_bound(N.ENTRYPOINTS.begin(), N.ENTRYPOINTS.end(), target,
                              [](const ENTRYPOINT& E, uint32_t A) { return E.AT < A; });
  if (hit != N.ENTRYPOINTS.end() && hit->AT == target) return hit->NAME;
  // A jump inside the routine that holds the instruction: the target's line.
  auto own = std::upper_bound(N.ENTRYPOINTS.begin(), N.ENTRYPOINTS.end(), FROM,
                              [](uint32_t A, const ENTRYPOINT& E) { return A < E.AT; });
  if (own == N.ENTRYPOINTS.begin()) return text;
  --own;
  if (FROM >= own->END || target < own->AT || target >= own->END) return text;
  auto line = std::upper_bound(N.LINES.begin(), N.LINES.end(), target,
                               [](uint32_t A, const LINESPAN& L) { return A < L.FROM; });
  if (line != N.LINES.begin() && target < (line - 1)->TO) return "line " + std::to_string((line - 1)->LINE);
  return text;
}

std::string WITHNOTE(std::string_view OPERANDS, const std::string& NOTE) {
  std::string text(OPERANDS);
  if (!NOTE.empty()) text += (text.empty() ? "; " : " ; ") + NOTE;
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string NOTEOFENTRY(const NOTES& N, uint32_t AT) {
  auto p = std::lower_bound(N.BYENTRY.begin(), N.BYENTRY.end(), AT,
                            [&](uint32_t P, uint32_t A) { return N.PATCHES[P].ENTRY < A; });
  return p != N.BYENTRY.end() && N.PATCHES[*p].ENTRY == AT ? N.PATCHES[*p].TARGET : std::string();
}

}  // namespace Annotation
