/*
 * Checks a placement by computing, for each relocation, the words its target's place implies and
 * comparing them with the words in the program. TARGETOF turns unit, map and index into a
 * paragraph and an offset, CHECKBLOCK compares a block in memory, and CHECKOVERLAYBLOCK does the
 * like for near references in overlay code. VERIFY uses the mismatch counts to choose among a
 * segment's alternative tilings, then records what still disagrees in P.BAD. All of it reads the
 * shared PLACER, so segments, tilings and data places must be set before VERIFY runs.
 */
#include <algorithm>
#include <set>

#include "model/placement_state.h"

namespace Model::Placement {

// ---- 6. relocations: where their targets lie, and whether the words agree ----------------

TARGET TARGETOF(const PLACER& P, const std::string& UNIT, TARGETMAP MAP, uint32_t INDEX) {
  // Starts as not KNOWN with OFF_NONE. A target that is KNOWN but keeps OFF_NONE has only its
  // segment word checked.
  TARGET t;
  if (MAP == TM_VAR || MAP == TM_CONST) {
    t.KNOWN = true;
    t.PARA = static_cast<uint16_t>(P.DATASTART >> 4);
    if (MAP == TM_CONST) {
      auto it = P.CONSTPLACE.find({UNIT, INDEX});
      if (it != P.CONSTPLACE.end()) t.OFFKIND = TARGET::OFF_VALUE, t.OFF = it->second;
    } else {
      const PLACEUNIT* u = PLACEDUNIT(P, UNIT);
      // An index past the unit's variable blocks leaves the offset open; the DATA paragraph still
      // holds.
      if (u != nullptr && INDEX >= u->VARS.size()) return t;
      auto it = P.VARPLACE.find({UNIT, INDEX});
      if (it != P.VARPLACE.end()) t.OFFKIND = TARGET::OFF_VALUE, t.OFF = it->second;
    }
    return t;
  }
  auto it = P.TAKEN.find(UNIT);
  if (it == P.TAKEN.end() || it->second->UNIT < 0) return t;
  const SEG& s = *it->second;
  const PLACEUNIT& u = UNITOF(P, s);
  t.PARA = static_cast<uint16_t>(s.PARA());
  uint32_t cb = INDEX, ent = 0;
  if (MAP == TM_PROC) {
    // A PROC slot without a code block, marked by a negative first value, tells the unit's
    // paragraph but no offset.
    if (INDEX >= u.PROCS.size() || u.PROCS[INDEX].first < 0) {
      t.KNOWN = true;
      return t;
    }
    cb = static_cast<uint32_t>(u.PROCS[INDEX].first);
    ent = u.PROCS[INDEX].second;
  }
  // PARA is already set here, but callers skip a target that is not KNOWN, so an untiled segment
  // gives no mismatches.
  if (!s.TILED) return t;
  t.KNOWN = true;
  bool placed = cb < s.ADDR.size() && s.ADDR[cb] >= 0;
  if (s.KIND == MS_STUB) {
    // A far reference into an overlaid unit goes through the stub's entries.
    if (!placed) return t;
    uint32_t o = static_cast<uint32_t>(s.ADDR[cb]) + ent;
    auto e = std::find(s.ST.ENTRIES.begin(), s.ST.ENTRIES.end(), o);
    // Entries are 5 bytes each from offset 0x20 of the stub: the third one (index 2) is at 0x20 +
    // 10 = 0x2A.
    if (e != s.ST.ENTRIES.end()) t.OFFKIND = TARGET::OFF_VALUE, t.OFF = 0x20 + 5 * static_cast<uint32_t>(e - s.ST.ENTRIES.begin());
    return t;
  }
  // The segment is tiled yet lacks this block. A reference to it contradicts the tiling, so
  // CHECKBLOCK counts it as bad.
  if (!placed) {
    t.OFFKIND = TARGET::OFF_DROPPED;
    return t;
  }
  t.OFFKIND = TARGET::OFF_VALUE;
  // Offsets count from the segment's start: a block at 0x1250 with entry 0x10 in a segment at
  // 0x1200 gives 0x60.
  t.OFF = static_cast<uint32_t>(s.ADDR[cb]) + ent - s.START;
  return t;
}

// The relocations of block B (at A, words read from MEM) whose patched
// words are not what the placement implies; GOOD counts those that are.
// ONLY: just those into that unit ("" all).
uint32_t CHECKBLOCK(const PLACER& P, const PLACEBLOCK& B, uint32_t A, const MEMVIEW& MEM, uint32_t SEGSTART,
                    const std::string& ONLY, uint32_t* GOOD) {
  // A relocation adds at most one to the count, even when both its segment and offset words
  // differ.
  uint32_t bad = 0;
  for (const PLACERELOC& r : B.RELOCS) {
    if (!ONLY.empty() && r.UNIT != ONLY) continue;
    TARGET t = TARGETOF(P, r.UNIT, r.MAP, r.INDEX);
    if (!t.KNOWN) continue;
    if (r.SEGAT >= 0 && MEM.WORD(A + static_cast<uint32_t>(r.SEGAT)) != t.PARA) {
      ++bad;
      continue;
    }
    if (t.OFFKIND == TARGET::OFF_NONE) continue;
    if (t.OFFKIND == TARGET::OFF_DROPPED) {
      ++bad;
      continue;
    }
    // Sums are made in 32 bits and cut to 16, so a negative DISP wraps as the patched word does. A
    // relative word counts from the byte after itself: target 0x100, DISP 0, block 0x40 into the
    // segment and SITE 0x0E give 0x100 - 0x50 = 0xB0.
    uint16_t v = MEM.WORD(A + r.SITE);
    uint16_t want = 0;
    if (r.KIND == PK_OFFSET || r.KIND == PK_FAR)
      want = static_cast<uint16_t>(t.OFF + static_cast<uint32_t>(static_cast<int32_t>(r.DISP)));
    else if (r.KIND == PK_RELATIVE)
      want = static_cast<uint16_t>(t.OFF + static_cast<uint32_t>(static_cast<int32_t>(r.DISP)) - (A - SEGSTART + r.SITE + 2));
    else
      continue;
    if (v != want) {
      ++bad;
    } else if (GOOD != nullptr) {
      // Counts only agreeing offset words; a relocation that patches just a segment word never
      // gets here.
      ++*GOOD;
    }
  }
  return bad;
}

namespace {

// Relocations inside the overlaid code: its near calls and jumps.
uint32_t CHECKOVERLAYBLOCK(const PLACER& P, const SEG& S, const PLACEBLOCK& B, uint32_t A) {
  const PLACEUNIT& u = UNITOF(P, S);
  // Words come from the overlay's own code, not from program memory. ADDR and A are both offsets
  // in that code, so no segment start is subtracted below.
  MEMVIEW mv{S.OVRCODE.data(), static_cast<uint32_t>(S.OVRCODE.size()), &S.OVRRELOCS};
  uint32_t bad = 0;
  for (const PLACERELOC& r : B.RELOCS) {
    if (r.KIND != PK_RELATIVE || r.UNIT != u.KEY || (r.MAP != TM_PROC && r.MAP != TM_CSEG)) continue;
    uint32_t cb = r.INDEX, ent = 0;
    if (r.MAP == TM_PROC) {
      if (r.INDEX >= u.PROCS.size() || u.PROCS[r.INDEX].first < 0) continue;
      cb = static_cast<uint32_t>(u.PROCS[r.INDEX].first);
      ent = u.PROCS[r.INDEX].second;
    }
    if (cb >= S.ADDR.size() || S.ADDR[cb] < 0) {
      ++bad;
      continue;
    }
    uint16_t want = static_cast<uint16_t>(static_cast<uint32_t>(S.ADDR[cb]) + ent + static_cast<uint32_t>(static_cast<int32_t>(r.DISP)) - (A + r.SITE + 2));
    if (mv.WORD(A + r.SITE) != want) ++bad;
  }
  return bad;
}

// S must have a unit (UNIT not negative), as UNITOF uses it as an index unchecked.
uint32_t CHECKSEG(const PLACER& P, const SEG& S) {
  uint32_t bad = 0;
  const PLACEUNIT& u = UNITOF(P, S);
  for (const TILE& t : S.TILES) {
    if (S.KIND == MS_STUB)
      bad += CHECKOVERLAYBLOCK(P, S, u.CODE[t.BLOCK], t.AT);
    else
      bad += CHECKBLOCK(P, u.CODE[t.BLOCK], t.AT, P.MEM, S.START, "");
  }
  return bad;
}

bool REFERSTO(const PLACEBLOCK& B, const std::string& UNIT) {
  for (const PLACERELOC& r : B.RELOCS)
    if (r.UNIT == UNIT) return true;
  return false;
}

// The relocations of the other placed blocks (code and typed constants)
// into the unit of S that do not match S's tiling.
uint32_t INCOMINGMISMATCHES(const PLACER& P, const SEG& S) {
  const std::string& un = UNITOF(P, S).KEY;
  uint32_t bad = 0;
  for (const auto& xp : P.SEGS) {
    const SEG& x = *xp;
    // Stubs are passed over because their tiles are offsets in overlay code, which P.MEM does not
    // hold.
    if (&x == &S || x.UNIT < 0 || !x.TILED || x.KIND == MS_STUB) continue;
    const PLACEUNIT& xu = UNITOF(P, x);
    for (const TILE& t : x.TILES)
      if (REFERSTO(xu.CODE[t.BLOCK], un)) bad += CHECKBLOCK(P, xu.CODE[t.BLOCK], t.AT, P.MEM, x.START, un);
  }
  for (const auto& [k, off] : P.CONSTPLACE) {
    const PLACEUNIT* u = PLACEDUNIT(P, k.first);
    if (u == nullptr || k.second >= u->CONSTS.size()) continue;
    const PLACEBLOCK& b = u->CONSTS[k.second];
    // Constant places are relative to DATA, hence DATASTART is added to find the words.
    if (REFERSTO(b, un)) bad += CHECKBLOCK(P, b, P.DATASTART + off, P.MEM, P.DATASTART, un);
  }
  return bad;
}

}  // namespace

void VERIFY(PLACER& P) {
  P.BAD.clear();
  for (auto& sp : P.SEGS) {
    SEG& s = *sp;
    if (s.UNIT < 0 || !s.TILED || s.TILES.empty()) continue;
    // Segments are settled one after another, so an earlier one is scored against whatever tiling
    // a later one holds at that moment.
    if (s.ALTS.size() > 1) {
      std::vector<std::pair<uint32_t, std::size_t>> scored;
      for (std::size_t i = 0; i < s.ALTS.size(); ++i) {
        // The tiling must be in place before scoring, since both counts read the segment's current
        // state.
        SETTILING(P, s, s.ALTS[i]);
        scored.emplace_back(CHECKSEG(P, s) + INCOMINGMISMATCHES(P, s), i);
      }
      // Pairs compare by count first, so this is the lowest count among the alternatives.
      uint32_t low = std::min_element(scored.begin(), scored.end())->first;
      std::vector<std::size_t> same;
      for (const auto& [n, i] : scored)
        if (n == low) same.push_back(i);
      // After the loop the segment holds the last tiling tried, so the first of the best has to be
      // set again.
      SETTILING(P, s, s.ALTS[same.front()]);
      // Tilings equally good: only the blocks they share are named.
      s.UNCERTAIN.clear();
      if (same.size() > 1) {
        // Intersects the equally good tilings. With {a, b} and {a, c} only a is common, so b of
        // the chosen tiling becomes uncertain.
        std::set<TILE> common(s.ALTS[same.front()].begin(), s.ALTS[same.front()].end());
        for (std::size_t k = 1; k < same.size(); ++k) {
          std::set<TILE> other(s.ALTS[same[k]].begin(), s.ALTS[same[k]].end()), both;
          std::set_intersection(common.begin(), common.end(), other.begin(), other.end(), std::inserter(both, both.end()));
          common = std::move(both);
        }
        for (const TILE& t : s.TILES)
          if (common.count(t) == 0) s.UNCERTAIN.insert(t);
      }
    }
    // Counts the segment's own relocations only, not the incoming ones used for scoring; a segment
    // without mismatches has no entry in BAD.
    uint32_t n = CHECKSEG(P, s);
    if (n != 0) P.BAD[&s] = n;
  }
}

}  // namespace Model::Placement
