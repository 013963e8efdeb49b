/*
 * Works out at which offsets of DATA the typed constants and variables of the placed units lie.
 * Relocations in placed code blocks give the first anchors, offsets read out of the program
 * itself. The constants are then laid back to back from their end downwards, and the blocks so
 * placed give further anchors for another round. Variables have no bytes to compare, so they are
 * set at their anchors and the gaps between are filled by size. LAYOUTDATA drives this and leaves
 * the results in the PLACER, whose segments must be tiled and whose DATASTART must be set before.
 */
#include <algorithm>
#include <unordered_map>

#include "model/placement_state.h"

namespace Model::Placement {

namespace {

// ---- 7. DATA: typed constants and variables ----------------------------------------------

ANCHORS ANCHORSFROM(const PLACER& P, const std::vector<PLACEDBLOCK>& BLOCKS) {
  // An anchor is the offset a reference implies for the start of its target block: the word in the
  // program less the displacement, so a word of 0x0126 with DISP 6 gives 0x0120. All values found
  // for a block are kept in a set; more than one means that the references disagree, and
  // LAYOUTDATA then does not use the block as an anchor.
  ANCHORS anc;
  for (const PLACEDBLOCK& pb : BLOCKS)
    for (const PLACERELOC& r : pb.B->RELOCS) {
      if ((r.MAP != TM_VAR && r.MAP != TM_CONST) || (r.KIND != PK_OFFSET && r.KIND != PK_FAR)) continue;
      const PLACEUNIT* tu = PLACEDUNIT(P, r.UNIT);
      if (r.MAP == TM_VAR && (tu == nullptr || r.INDEX >= tu->VARS.size())) continue;
      uint16_t v = static_cast<uint16_t>(pb.MEM.WORD(pb.BASE + r.SITE) - static_cast<uint16_t>(r.DISP));
      anc[{r.UNIT, static_cast<uint8_t>(r.MAP), r.INDEX}].insert(v);
    }
  return anc;
}

std::vector<PLACEDBLOCK> PLACEDCODEBLOCKS(const PLACER& P) {
  std::vector<PLACEDBLOCK> out;
  for (const auto& sp : P.SEGS) {
    const SEG& s = *sp;
    if (s.UNIT < 0 || !s.TILED) continue;
    const PLACEUNIT& u = UNITOF(P, s);
    // The tiles of a stub segment count from the start of its overlay code, not of the image, so
    // they need a view of that code with its own relocations. The view only points into the
    // segment, which must stay unchanged while the list is in use.
    MEMVIEW mv = s.KIND == MS_STUB ? MEMVIEW{s.OVRCODE.data(), static_cast<uint32_t>(s.OVRCODE.size()), &s.OVRRELOCS} : P.MEM;
    for (const TILE& t : s.TILES) out.push_back(PLACEDBLOCK{&u, &u.CODE[t.BLOCK], mv, t.AT});
  }
  return out;
}

using SOLUTION = std::map<DATAKEY, uint32_t>;

// The kept CONST blocks of a run of units (in order), back to back and
// ending at END (none: after the run's last anchored block). Anchored
// blocks are kept at their anchor; a kept block's fixed bytes and segment
// words must match. Up to CAP solutions.
struct RUNSOLVER {
  const PLACER& P;
  std::vector<std::pair<const PLACEUNIT*, const PLACEBLOCK*>> BLOCKS;
  std::map<std::size_t, uint32_t> ANCH;
  std::unordered_map<uint64_t, bool> MEMO;
  std::vector<SOLUTION> SOLS;
  std::size_t CAP;
  bool FITS(std::size_t I, uint32_t Q) const {
    const PLACEBLOCK& b = *BLOCKS[I].second;
    if (Q < b.SIZE || Q - b.SIZE < 2) return false;
    uint32_t p = Q - b.SIZE;
    auto a = ANCH.find(I);
    if (a != ANCH.end() && a->second != p) return false;
    return MATCHES(P.MEM, b, P.DATASTART + p, P.MEM.N);
  }
  // Can blocks 0..I end at Q?
  bool FEASIBLE(int64_t I, uint32_t Q) {
    if (I < 0) return Q >= 2;
    // The answer depends only on the block and the end offset, not on which later blocks were
    // kept, so these two make the whole key.
    uint64_t key = (static_cast<uint64_t>(I) << 32) | Q;
    auto it = MEMO.find(key);
    if (it != MEMO.end()) return it->second;
    if (MEMO.size() >= MAXSEARCHSTATES) return false;
    std::size_t i = static_cast<std::size_t>(I);
    const PLACEBLOCK& b = *BLOCKS[i].second;
    bool anchored = ANCH.count(i) != 0;
    bool r = false;
    // Leaving a block out is tried first and is open only to blocks without an anchor. An empty
    // block takes no room, so an anchored one must have its anchor exactly at Q.
    if (!anchored && FEASIBLE(I - 1, Q)) {
      r = true;
    } else if (b.SIZE == 0) {
      r = anchored && ANCH.at(i) == Q && FEASIBLE(I - 1, Q);
    } else if (FITS(i, Q) && FEASIBLE(I - 1, Q - b.SIZE)) {
      r = true;
    }
    MEMO[key] = r;
    return r;
  }
  // Lists the layouts from the last block to the first, with ACC holding the blocks kept so far;
  // each entry is taken out again on the way back. Asking FEASIBLE before going down avoids
  // walking branches that cannot be completed.
  void ENUM(int64_t I, uint32_t Q, SOLUTION& ACC) {
    if (SOLS.size() >= CAP) return;
    if (I < 0) {
      if (Q >= 2) SOLS.push_back(ACC);
      return;
    }
    std::size_t i = static_cast<std::size_t>(I);
    const PLACEBLOCK& b = *BLOCKS[i].second;
    // Constants are keyed by the block's INDEX, and SCORECONSTS and LAYOUTDATA use that number as
    // a position in CONSTS, so the two must agree.
    DATAKEY k{BLOCKS[i].first->KEY, b.INDEX};
    bool anchored = ANCH.count(i) != 0;
    if (b.SIZE == 0) {
      if (anchored) {
        if (ANCH.at(i) == Q) {
          ACC[k] = Q;
          ENUM(I - 1, Q, ACC);
          ACC.erase(k);
        }
      } else {
        // An empty block without an anchor has no provable place: it is passed over without an
        // entry.
        ENUM(I - 1, Q, ACC);
      }
      return;
    }
    if (FITS(i, Q) && FEASIBLE(I - 1, Q - b.SIZE)) {
      ACC[k] = Q - b.SIZE;
      ENUM(I - 1, Q - b.SIZE, ACC);
      ACC.erase(k);
    }
    if (!anchored && FEASIBLE(I - 1, Q)) ENUM(I - 1, Q, ACC);
  }
};

std::vector<SOLUTION> SOLVERUN(const PLACER& P, const std::vector<const PLACEUNIT*>& RUN, bool HASEND, uint32_t END,
                               const std::map<ANCHORKEY, uint16_t>& A1, std::size_t CAP) {
  RUNSOLVER s{P, {}, {}, {}, {}, CAP};
  for (const PLACEUNIT* u : RUN)
    for (const PLACEBLOCK& b : u->CONSTS) s.BLOCKS.emplace_back(u, &b);
  // The search goes one block deeper per call: a run of more blocks than
  // this is left unplaced (a real program's units hold a few hundred).
  if (s.BLOCKS.size() > MAXRUNBLOCKS) return {};
  for (std::size_t i = 0; i < s.BLOCKS.size(); ++i) {
    auto it = A1.find({s.BLOCKS[i].first->KEY, static_cast<uint8_t>(TM_CONST), s.BLOCKS[i].second->INDEX});
    if (it != A1.end()) s.ANCH[i] = it->second;
  }
  if (s.BLOCKS.empty()) return {};
  int64_t top = static_cast<int64_t>(s.BLOCKS.size()) - 1;
  uint32_t end = END;
  // Without a known end the run is laid out from its last anchored block down: an anchor at 0x40
  // on a 6-byte block gives the end 0x46. Blocks after it stay unplaced, and a run without anchors
  // has no layout.
  if (!HASEND) {
    if (s.ANCH.empty()) return {};
    auto last = s.ANCH.rbegin();
    top = static_cast<int64_t>(last->first);
    end = last->second + s.BLOCKS[last->first].second->SIZE;
  }
  SOLUTION acc;
  s.ENUM(top, end, acc);
  return s.SOLS;
}

bool ANYCONSTS(const std::vector<const PLACEUNIT*>& RUN) {
  for (const PLACEUNIT* u : RUN)
    if (!u->CONSTS.empty()) return true;
  return false;
}

// Fewest relocations that do not match, then most that do.
std::pair<uint32_t, int64_t> SCORECONSTS(PLACER& P, const SOLUTION& SOL) {
  // SOL is laid over the constants placed so far while its blocks are checked, and the saved map
  // is put back before returning. The count of good ones is negated so that the smallest pair
  // wins: {0, -5} comes before {0, -3}, and both before {1, -9}.
  SOLUTION saved = P.CONSTPLACE;
  for (const auto& [k, v] : SOL) P.CONSTPLACE[k] = v;
  uint32_t bad = 0, good = 0;
  for (const auto& [k, off] : SOL) {
    const PLACEUNIT* u = PLACEDUNIT(P, k.first);
    if (u == nullptr) continue;
    bad += CHECKBLOCK(P, u->CONSTS[k.second], P.DATASTART + off, P.MEM, P.DATASTART, "", &good);
  }
  P.CONSTPLACE = std::move(saved);
  return {bad, -static_cast<int64_t>(good)};
}

std::string NAMELIST(const std::vector<const PLACEUNIT*>& RUN) {
  std::string s;
  for (const PLACEUNIT* u : RUN) s += (s.empty() ? "" : ", ") + u->NAME;
  return s;
}

// Places the constants of the whole chain, run by run, and returns only offsets on which the best
// layouts of a run agree. A null entry, a unit not at hand, parts two runs, because the bytes it
// takes are unknown.
SOLUTION TILECONSTS(PLACER& P, const std::vector<const PLACEUNIT*>& CHAIN, uint32_t END, const std::map<ANCHORKEY, uint16_t>& A1) {
  std::vector<std::vector<const PLACEUNIT*>> runs(1);
  for (const PLACEUNIT* u : CHAIN) {
    if (u == nullptr)
      runs.emplace_back();
    else
      runs.back().push_back(u);
  }
  SOLUTION place;
  std::vector<std::pair<std::vector<const PLACEUNIT*>, bool>> todo;
  // Only the run that closes the chain can be tied to END. If the chain ends in a null entry that
  // run is empty, and the one before it has to rely on its anchors.
  for (std::size_t i = 0; i < runs.size(); ++i) todo.emplace_back(runs[i], i + 1 == runs.size());
  std::size_t rounds = 0;
  while (!todo.empty() && ++rounds < 4096) {
    // The pair is copied out, as the erase below destroys the queue's own element.
    auto [run, last] = todo.front();
    todo.erase(todo.begin());
    if (!ANYCONSTS(run)) continue;
    std::vector<SOLUTION> sols = SOLVERUN(P, run, last, END, A1, MAXLAYOUTS);
    if (sols.empty()) {
      // A unit whose typed constants are of another build: the one whose
      // removal lets the others be placed.
      bool found = false;
      for (std::size_t k = 0; k < run.size() && !found; ++k) {
        if (run[k]->CONSTS.empty()) continue;
        std::vector<const PLACEUNIT*> left(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(k));
        std::vector<const PLACEUNIT*> right(run.begin() + static_cast<std::ptrdiff_t>(k) + 1, run.end());
        // A limit of 2 will do here, as only the existence of a layout matters. The left part
        // loses its neighbour and with it a known end, so it needs an anchor; the right part keeps
        // the end of the run.
        bool okl = !ANYCONSTS(left) || !SOLVERUN(P, left, false, 0, A1, 2).empty();
        bool okr = !ANYCONSTS(right) || !SOLVERUN(P, right, last, END, A1, 2).empty();
        if (okl && okr) {
          P.NOTES.push_back("the typed constants of " + run[k]->NAME + " do not match the program: they are not named");
          P.CONSTDIFFERS.insert(run[k]->KEY);
          // Both halves go back to the front of the queue and are solved in full there, where they
          // may be split again.
          todo.insert(todo.begin(), {{left, false}, {right, last}});
          found = true;
        }
      }
      if (!found) P.NOTES.push_back("the typed constants of " + NAMELIST(run) + " have no consistent layout: they are not named");
      continue;
    }
    if (sols.size() > 1) {
      std::vector<std::pair<std::pair<uint32_t, int64_t>, std::size_t>> scored;
      for (std::size_t i = 0; i < sols.size(); ++i) scored.emplace_back(SCORECONSTS(P, sols[i]), i);
      auto best = std::min_element(scored.begin(), scored.end())->first;
      std::vector<SOLUTION> keep;
      for (const auto& [sc, i] : scored)
        if (sc == best) keep.push_back(sols[i]);
      sols = std::move(keep);
    }
    // Layouts that score equally are cut down to what they share: a block at 0x20 in one and 0x24
    // in another is dropped, as is one that some layout leaves out. The dropped blocks are listed
    // in a note below.
    SOLUTION common = sols.front();
    for (std::size_t i = 1; i < sols.size(); ++i)
      for (auto it = common.begin(); it != common.end();) {
        auto f = sols[i].find(it->first);
        it = f == sols[i].end() || f->second != it->second ? common.erase(it) : std::next(it);
      }
    for (const auto& [k, v] : common) place[k] = v;
    if (sols.size() > 1) {
      std::set<DATAKEY> amb;
      for (const SOLUTION& s : sols)
        for (const auto& [k, v] : s)
          if (common.count(k) == 0) amb.insert(k);
      if (!amb.empty()) {
        std::string list;
        for (const DATAKEY& k : amb) list += (list.empty() ? "" : ", ") + k.first + " block " + std::to_string(k.second);
        P.NOTES.push_back("typed constants not placed for certain: " + list);
      }
    }
  }
  return place;
}

struct VARITEM {
  bool KNOWN = false;  // false: a unit not at hand (a stretch of unknown size)
  std::string UNIT;
  uint32_t BLOCK = 0, SIZE = 0;
  bool ANCHORED = false;
  uint32_t AT = 0;
};

// Choices of blocks (in order) that fill [A, B) exactly.
void SUBSETFILL(const std::vector<const VARITEM*>& C, std::size_t I, uint32_t P, uint32_t B,
                std::vector<std::pair<DATAKEY, uint32_t>>& ACC, std::vector<SOLUTION>& OUT, std::size_t& STEPS) {
  // Each block doubles the choices, so the walk is bounded both by the fills found and by the
  // steps taken, which are counted across the whole recursion.
  if (OUT.size() >= MAXFILLS || ++STEPS > (std::size_t{1} << 20)) return;
  if (I == C.size()) {
    if (P == B) {
      SOLUTION s(ACC.begin(), ACC.end());
      if (std::find(OUT.begin(), OUT.end(), s) == OUT.end()) OUT.push_back(s);
    }
    return;
  }
  const VARITEM& v = *C[I];
  if (v.SIZE == 0) {
    SUBSETFILL(C, I + 1, P, B, ACC, OUT, STEPS);
    return;
  }
  // Each block is first left out, then taken at P if it still ends by B. Filling 6 bytes from
  // blocks of 2, 4 and 6 gives two answers: the 6 alone, and the 2 with the 4.
  SUBSETFILL(C, I + 1, P, B, ACC, OUT, STEPS);
  if (P + v.SIZE <= B) {
    ACC.emplace_back(DATAKEY{v.UNIT, v.BLOCK}, P);
    SUBSETFILL(C, I + 1, P + v.SIZE, B, ACC, OUT, STEPS);
    ACC.pop_back();
  }
}

void FILLBYSIZE(PLACER& P, const std::vector<VARITEM>& SEQ) {
  std::vector<std::size_t> idx;
  for (std::size_t i = 0; i < SEQ.size(); ++i)
    if (SEQ[i].KNOWN && SEQ[i].ANCHORED) {
      idx.push_back(i);
      P.VARPLACE[{SEQ[i].UNIT, SEQ[i].BLOCK}] = SEQ[i].AT;
      P.VARANCHORED.insert({SEQ[i].UNIT, SEQ[i].BLOCK});
    }
  // Only gaps between two neighbouring anchored blocks are filled; variables before the first or
  // after the last stay unplaced.
  for (std::size_t k = 0; k + 1 < idx.size(); ++k) {
    std::size_t i = idx[k], j = idx[k + 1];
    std::vector<const VARITEM*> mid;
    bool unknown = false;
    for (std::size_t m = i + 1; m < j; ++m) {
      if (!SEQ[m].KNOWN) unknown = true;
      mid.push_back(&SEQ[m]);
    }
    // A unit of unknown size in the gap makes an exact fill meaningless, so the gap is left alone.
    if (unknown || mid.size() > MAXRUNBLOCKS) continue;
    uint32_t a = SEQ[i].AT + SEQ[i].SIZE, b = SEQ[j].AT;
    if (a > b) continue;
    std::vector<SOLUTION> sols;
    std::vector<std::pair<DATAKEY, uint32_t>> acc;
    std::size_t steps = 0;
    SUBSETFILL(mid, 0, a, b, acc, sols, steps);
    if (sols.empty()) continue;
    // As with the constants, only what the fills share is kept. Blocks of 2, 4 and 4 in a gap of 6
    // can be the 2 with either 4: the 2 is placed and neither 4 is.
    SOLUTION common = sols.front();
    for (std::size_t s = 1; s < sols.size(); ++s)
      for (auto it = common.begin(); it != common.end();) {
        auto f = sols[s].find(it->first);
        it = f == sols[s].end() || f->second != it->second ? common.erase(it) : std::next(it);
      }
    for (const auto& [key, v] : common) P.VARPLACE[key] = v;
  }
}

}  // namespace

void LAYOUTDATA(PLACER& P) {
  const std::vector<uint8_t>& img = P.E.IMAGE;
  uint32_t D = P.DATASTART;
  ANCHORS codeanc = ANCHORSFROM(P, PLACEDCODEBLOCKS(P));
  // The anchors from code stay the base of each round; those from constants are added to a fresh
  // copy, so that a constant placed differently later leaves no old anchor behind.
  ANCHORS anc = codeanc;
  P.CONSTPLACE.clear();
  P.VARPLACE.clear();
  P.VARANCHORED.clear();
  uint32_t constsend = static_cast<uint32_t>(img.size()) - D;
  const PLACEUNIT* sys = PLACEDUNIT(P, "SYSTEM");
  std::vector<const PLACEUNIT*> chain;
  // The chain follows the order of the segments, and the layouts rest on DATA keeping that order.
  // A segment without a unit, or with a STATUS, becomes a null entry.
  for (const auto& sp : P.SEGS)
    if (sp->KIND != MS_PROGRAM) chain.push_back(sp->UNIT >= 0 && sp->STATUS.empty() ? &UNITOF(P, *sp) : nullptr);
  auto single = [](const ANCHORS& A) {
    std::map<ANCHORKEY, uint16_t> out;
    for (const auto& [k, v] : A)
      if (v.size() == 1) out.emplace(k, *v.begin());
    return out;
  };
  for (int round = 0; round < 3; ++round) {
    std::map<ANCHORKEY, uint16_t> a1 = single(anc);
    bool hasend = false;
    uint32_t end = 0;
    // An anchor on the last constant block of SYSTEM gives the end of all the constants.
    if (sys != nullptr && !sys->CONSTS.empty()) {
      auto it = a1.find({"SYSTEM", static_cast<uint8_t>(TM_CONST), static_cast<uint32_t>(sys->CONSTS.size() - 1)});
      if (it != a1.end()) {
        end = it->second + sys->CONSTS.back().SIZE;
        hasend = true;
      }
    }
    if (!hasend) {
      // Otherwise the end is that of the image less at most 15 zero bytes of padding: from 0x100
      // it can go down to 0xF1 and no further.
      end = constsend;
      while (end > 2 && img[D + end - 1] == 0 && end + 15 > constsend) --end;
    }
    P.CONSTSEND = end;
    P.CONSTPLACE = TILECONSTS(P, chain, end, a1);
    std::vector<PLACEDBLOCK> cp;
    for (const auto& [k, off] : P.CONSTPLACE) {
      const PLACEUNIT* u = PLACEDUNIT(P, k.first);
      if (u != nullptr && k.second < u->CONSTS.size()) cp.push_back(PLACEDBLOCK{u, &u->CONSTS[k.second], P.MEM, D + off});
    }
    // The constants just placed hold references too. Their anchors can fix more blocks, or
    // contradict an earlier anchor and so withdraw it. Rounds stop when nothing changes, at the
    // latest after three; either way anc then belongs to the last CONSTPLACE.
    ANCHORS next = codeanc;
    for (auto& [k, v] : ANCHORSFROM(P, cp)) next[k].insert(v.begin(), v.end());
    if (next == anc) break;
    anc = std::move(next);
  }
  P.ANC = anc;
  std::map<ANCHORKEY, uint16_t> a1 = single(anc);
  // Marks the constants whose place a reference confirms, apart from those placed by fitting
  // alone.
  P.CONSTANCHORED.clear();
  for (const auto& [k, off] : P.CONSTPLACE) {
    auto it = a1.find({k.first, static_cast<uint8_t>(TM_CONST), k.second});
    if (it != a1.end() && it->second == off) P.CONSTANCHORED.insert(k);
  }
  std::vector<VARITEM> seq;
  for (const PLACEUNIT* u : chain) {
    if (u == nullptr) {
      seq.push_back(VARITEM{});
      continue;
    }
    for (uint32_t bi = 0; bi < u->VARS.size(); ++bi) {
      VARITEM v;
      v.KNOWN = true;
      v.UNIT = u->KEY;
      v.BLOCK = bi;
      v.SIZE = u->VARS[bi];
      auto it = a1.find({u->KEY, static_cast<uint8_t>(TM_VAR), bi});
      if (it != a1.end()) v.ANCHORED = true, v.AT = it->second;
      seq.push_back(v);
    }
  }
  FILLBYSIZE(P, seq);
  // The end of the last variable block of SYSTEM is taken as the end of DATA, so its place must be
  // known by now, from an anchor or a fill.
  P.DATALENGTH = 0;
  bool known = false;
  if (sys != nullptr && !sys->VARS.empty()) {
    auto it = P.VARPLACE.find({"SYSTEM", static_cast<uint32_t>(sys->VARS.size() - 1)});
    if (it != P.VARPLACE.end()) {
      P.DATALENGTH = it->second + sys->VARS.back();
      known = true;
    }
  }
  if (!known) {
    // SS counts paragraphs of 16 bytes: SS 0x200 is byte 0x2000, and with DATA at 0x1800 the
    // length is 0x800. A stack below DATA gives 0 instead of wrapping.
    uint32_t ss = uint32_t{P.E.SS} * 16;
    P.DATALENGTH = ss > D ? ss - D : 0;
    P.NOTES.push_back("the length of DATA is taken up to the stack (System's variables are not placed)");
  }
}

}  // namespace Model::Placement
