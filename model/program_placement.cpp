/*
 * Works out which unit each segment of a linked real-mode DOS program came from and turns that
 * into a map of segments, public names, data blocks and line numbers. PLACEPROGRAM runs the steps
 * on one shared PLACER: cut the image into segments, list the units whose blocks tile each one,
 * settle on owners, add units that left no code, then lay out data, measure lengths and publish.
 * Owners are recorded both in a segment's UNIT and in TAKEN, which maps a unit's key to its
 * segment and keeps a unit from being given out twice. Later steps read what earlier ones left
 * there, so their order matters.
 */
#include "model/program_placement.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "model/placement_state.h"
#include "model/unit_order.h"

namespace Model::Placement {

// Looks the upper-case key up among the units already given a segment. Null means the unit has no
// place in the program; callers test for it before reading the unit's blocks.
const PLACEUNIT* PLACEDUNIT(const PLACER& P, const std::string& KEY) {
  auto it = P.TAKEN.find(KEY);
  if (it == P.TAKEN.end() || it->second->UNIT < 0) return nullptr;
  return &UNITOF(P, *it->second);
}

// Finds the segment by pointer, giving SEGS.size() when it is absent. The index is worked out
// afresh on each call because EMPTYUNITS inserts segments and so shifts the later ones.
std::size_t INDEXOF(const PLACER& P, const SEG* S) {
  for (std::size_t i = 0; i < P.SEGS.size(); ++i)
    if (P.SEGS[i].get() == S) return i;
  return P.SEGS.size();
}

// ADDR turns a tiling round: indexed by code block, it holds where the block lies, or -1 for a
// block the tiling leaves out. It is sized from the unit's block count, so S.UNIT must be set
// before this call.
void SETTILING(PLACER& P, SEG& S, const TILING& T) {
  S.TILES = T;
  S.TILED = true;
  S.ADDR.assign(S.UNIT >= 0 ? UNITOF(P, S).CODE.size() : 0, -1);
  for (const TILE& t : T)
    if (t.BLOCK < S.ADDR.size()) S.ADDR[t.BLOCK] = t.AT;
}

// Writes the low 16 bits as four digits, filling from the right: 12Ah becomes 012A. Higher bits
// drop out.
std::string HEX4(uint32_t V) {
  static const char* D = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, V >>= 4) s[static_cast<std::size_t>(i)] = D[V & 15];
  return s;
}

namespace {

// An overlay stub at A: CD 3F 00 00, the dword offset of its code in the
// overlay file, the code size, the size of its relocations, the entry
// count, then from 20h the 5-byte entries CD 3F ofs 00.
bool PARSESTUB(const std::vector<uint8_t>& IMG, uint32_t A, uint32_t LIMIT, STUB& S) {
  // The order of the tests matters: A > LIMIT has to be ruled out before LIMIT - A, which would
  // otherwise wrap round to a huge unsigned number and pass.
  if (LIMIT > IMG.size() || A > LIMIT || LIMIT - A < 0x20) return false;
  if (IMG[A] != 0xCD || IMG[A + 1] != 0x3F || IMG[A + 2] != 0 || IMG[A + 3] != 0) return false;
  S.OVROFS = UnitImage::IMAGEWORD(IMG, A + 4) | (uint32_t{UnitImage::IMAGEWORD(IMG, A + 6)} << 16);
  S.CODESIZE = UnitImage::IMAGEWORD(IMG, A + 8);
  S.RELSIZE = UnitImage::IMAGEWORD(IMG, A + 10);
  uint32_t n = UnitImage::IMAGEWORD(IMG, A + 12);
  // Added in 64 bits so that a large address cannot wrap past the limit. With 3 entries the stub
  // takes 20h + 15 = 2Fh bytes, and all of them must lie below LIMIT before the loop reads them.
  if (uint64_t{A} + 0x20 + 5ull * n > LIMIT) return false;
  S.ENTRIES.clear();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t p = A + 0x20 + 5 * i;
    if (IMG[p] != 0xCD || IMG[p + 1] != 0x3F) return false;
    // Keeps the entry's ofs word, the routine's offset in the overlaid code; STUBFITS later
    // compares these with the entry points of a unit's routines.
    S.ENTRIES.push_back(UnitImage::IMAGEWORD(IMG, p + 2));
  }
  S.LENGTH = 0x20 + 5 * n;
  return true;
}

// ---- 1. segments: the paragraphs the relocated words hold ----------------------------

bool FINDSEGMENTS(PLACER& P) {
  const std::vector<uint8_t>& img = P.E.IMAGE;
  std::set<uint32_t> starts;
  for (uint32_t a : P.E.RELOCS) {
    // A relocated word holds a paragraph, so 0123h stands for image offset 1230h. The set drops
    // repeats and leaves the starts ascending, which the bounds below rely on.
    uint32_t t = uint32_t{UnitImage::IMAGEWORD(img, a)} * 16;
    if (t < img.size()) starts.insert(t);
  }
  if (starts.empty()) return false;
  // The highest paragraph named is taken as the data segment; code segments are looked for only
  // below it.
  P.DATASTART = *starts.rbegin();
  if (P.E.CS != 0) P.NOTES.push_back("the entry point is not in the first segment (CS = " + std::to_string(P.E.CS) + ")");
  // Offset 0 is a bound whether or not a word names it, since the program's own segment starts
  // there; the t > 0 test keeps it from being entered twice.
  std::vector<uint32_t> bounds{0};
  for (uint32_t t : starts)
    if (t > 0 && t < P.DATASTART) bounds.push_back(t);
  bounds.push_back(P.DATASTART);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    uint32_t p = bounds[i], end = bounds[i + 1];
    // The first interval gives a segment even when it is empty (p == end), so SEGS.front() exists
    // and is the program's, as LENGTHS expects. It is not tested for a stub.
    bool program = i == 0;
    // An interval may hold overlay stubs back to back that no relocation
    // points at; what follows the last one is a segment of its own.
    while (p < end || (program && p == end)) {
      STUB st;
      if (!program && PARSESTUB(img, p, end, st)) {
        auto x = std::make_unique<SEG>();
        x->START = p;
        // The next stub or segment is looked for where this one ends; the end is held to the
        // interval so that p cannot run into the following segment.
        x->END = std::min(R16(p + st.LENGTH), end);
        x->KIND = MS_STUB;
        x->HASSTUB = true;
        x->ST = st;
        x->LENGTH = st.LENGTH;
        p = x->END;
        P.SEGS.push_back(std::move(x));
        continue;
      }
      auto x = std::make_unique<SEG>();
      x->START = p;
      x->END = end;
      x->KIND = program ? MS_PROGRAM : MS_CODE;
      P.SEGS.push_back(std::move(x));
      break;
    }
  }
  return true;
}

// ---- 2. tilings of the code segments and of the overlaid code ------------------------

void TILEALL(PLACER& P) {
  for (auto& sp : P.SEGS) {
    SEG& s = *sp;
    if (s.KIND != MS_CODE) continue;
    for (std::size_t u = 0; u < P.IN.UNITS.size(); ++u) {
      const PLACEUNIT& pu = P.IN.UNITS[u];
      if (pu.CODE.empty() || !pu.FAULT.empty()) continue;
      std::vector<TILING> t = TILINGS(P.MEM, pu.CODE, s.START, s.END, true, P.CAPPED);
      if (!t.empty()) s.CANDS.emplace_back(static_cast<int32_t>(u), std::move(t));
    }
  }
  const std::vector<uint8_t>& ovr = P.IN.OVERLAY;
  if (ovr.empty()) return;
  for (auto& sp : P.SEGS) {
    SEG& s = *sp;
    if (s.KIND != MS_STUB) continue;
    const STUB& st = s.ST;
    uint64_t a = st.OVROFS, n = st.CODESIZE;
    // A stub whose code or relocations would run past the end of the overlay file gets no
    // candidates here. ASSIGN can still find its unit by other evidence.
    if (a + n + st.RELSIZE > ovr.size()) continue;
    s.HASOVRCODE = true;
    s.OVRCODE.assign(ovr.begin() + static_cast<std::ptrdiff_t>(a), ovr.begin() + static_cast<std::ptrdiff_t>(a + n));
    // The relocation words follow the code directly: with OVROFS 8, CODESIZE 100 and RELSIZE 4
    // they are read at 108 and 110.
    for (uint32_t i = 0; i < st.RELSIZE / 2u; ++i)
      s.OVRRELOCS.push_back(UnitImage::IMAGEWORD(ovr, static_cast<uint32_t>(a + n + 2 * i)));
    std::sort(s.OVRRELOCS.begin(), s.OVRRELOCS.end());
    // The view points into the segment's own OVRCODE and OVRRELOCS, so both must be complete
    // before it is made and stay unchanged while it is used. It draws on the same search budget as
    // the program image.
    MEMVIEW mv{s.OVRCODE.data(), static_cast<uint32_t>(s.OVRCODE.size()), &s.OVRRELOCS, P.MEM.BUDGET};
    uint32_t end = n % 16 != 0 ? R16(static_cast<uint32_t>(n)) : static_cast<uint32_t>(n);
    for (std::size_t u = 0; u < P.IN.UNITS.size(); ++u) {
      const PLACEUNIT& pu = P.IN.UNITS[u];
      if (pu.CODE.empty() || !pu.FAULT.empty()) continue;
      std::vector<TILING> t = TILINGS(mv, pu.CODE, 0, end, false, P.CAPPED);
      // The search may run up to the rounded end, but the stub gives the exact code size. Only
      // tilings whose last block ends there are kept: for a size of 100, a last block at 80 must
      // be 20 bytes long.
      std::vector<TILING> kept;
      for (TILING& x : t)
        if (!x.empty() && x.back().AT + pu.CODE[x.back().BLOCK].SIZE == n) kept.push_back(std::move(x));
      if (!kept.empty()) s.CANDS.emplace_back(static_cast<int32_t>(u), std::move(kept));
    }
  }
}

// ---- 3. which unit owns which segment ---------------------------------------------------

std::vector<std::string> USESOF(const PLACEUNIT& U) {
  std::vector<std::string> out;
  for (const auto& [n, i] : U.USES) out.push_back(n);
  return out;
}

bool USESUNIT(const PLACEUNIT& U, const std::string& NAME) {
  for (const auto& [n, i] : U.USES)
    if (n == NAME) return true;
  return false;
}

// The names still open to this segment. Giving a unit to one segment takes its name out of the
// sets of the others, which is how one placement can leave another segment with a single choice.
// Two unit files with the same key count as one name.
std::set<std::string> FREENAMES(const PLACER& P, const SEG& S) {
  std::set<std::string> out;
  for (const auto& [u, t] : S.CANDS) {
    const std::string& k = P.IN.UNITS[static_cast<std::size_t>(u)].KEY;
    if (P.TAKEN.find(k) == P.TAKEN.end()) out.insert(k);
  }
  return out;
}

// Gives the segment the first candidate of that name, keeps all its tilings in ALTS and starts
// with the first of them. UNIT is set ahead of SETTILING, which sizes ADDR from it. A name not
// among the candidates changes nothing.
void PUT(PLACER& P, SEG& S, const std::string& NAME) {
  for (const auto& [u, t] : S.CANDS) {
    if (P.IN.UNITS[static_cast<std::size_t>(u)].KEY != NAME) continue;
    S.UNIT = u;
    S.ALTS = t;
    S.NAME = P.IN.UNITS[static_cast<std::size_t>(u)].NAME;
    SETTILING(P, S, t.front());
    P.TAKEN[NAME] = &S;
    return;
  }
}

// The segment words of the placed blocks: a far call or pointer into unit
// X holds X's paragraph.
std::map<std::string, uint16_t> SEGMENTEVIDENCE(const PLACER& P) {
  std::map<std::string, uint16_t> ev;
  for (const auto& sp : P.SEGS) {
    const SEG& s = *sp;
    // Tiles of an overlaid unit are offsets in its overlay code, not in the image, so reading the
    // image there would give unrelated words. If several words refer to one unit, emplace keeps
    // the first.
    if (s.UNIT < 0 || s.KIND != MS_CODE || !s.TILED) continue;
    const PLACEUNIT& u = UNITOF(P, s);
    for (const TILE& t : s.TILES)
      for (const PLACERELOC& r : u.CODE[t.BLOCK].RELOCS)
        if (r.SEGAT >= 0 && (r.MAP == TM_PROC || r.MAP == TM_CSEG))
          ev.emplace(r.UNIT, P.MEM.WORD(t.AT + static_cast<uint32_t>(r.SEGAT)));
  }
  return ev;
}

// A unit's segment lies before those of the units it uses.
bool ORDEROK(const PLACER& P, const SEG& S, const std::string& NAME) {
  const PLACEUNIT* u = nullptr;
  for (const auto& [x, t] : S.CANDS)
    if (P.IN.UNITS[static_cast<std::size_t>(x)].KEY == NAME) {
      u = &P.IN.UNITS[static_cast<std::size_t>(x)];
      break;
    }
  if (u == nullptr) return false;
  // Only units already placed can rule a name out. If A uses B and B holds segment 5, segment 7
  // cannot be A; the second loop makes the same test from the side of the units that use NAME.
  std::size_t i = INDEXOF(P, &S);
  for (const std::string& dep : USESOF(*u)) {
    auto it = P.TAKEN.find(dep);
    if (it != P.TAKEN.end() && INDEXOF(P, it->second) < i) return false;
  }
  for (const auto& [n, d] : P.TAKEN)
    if (d->UNIT >= 0 && USESUNIT(UNITOF(P, *d), NAME) && INDEXOF(P, d) > i) return false;
  return true;
}

// Can a choice of the unit's blocks (in order) make up the stub's code size
// with every stub entry at a routine's entry point?
bool STUBFITS(const PLACEUNIT& U, const STUB& ST) {
  std::set<uint32_t> want(ST.ENTRIES.begin(), ST.ENTRIES.end());
  uint32_t size = ST.CODESIZE;
  std::map<uint32_t, std::vector<uint16_t>> ent;
  for (const auto& [b, e] : U.PROCS)
    if (b >= 0) ent[static_cast<uint32_t>(b)].push_back(e);
  // Maps each code size reachable so far to the most stub entries met on the way. For blocks of
  // 10, 20 and 30 bytes and a size of 40, the sizes grow from {0} to {0, 10}, then {0, 10, 20,
  // 30}, then {0, 10, 20, 30, 40}; 40 is reached by 10 + 30, leaving out the second block.
  std::map<uint32_t, int64_t> states{{0, 0}};
  for (const PLACEBLOCK& b : U.CODE) {
    // Starting from a copy of the states stands for leaving the block out; the loop then adds the
    // sizes reached by taking it.
    std::map<uint32_t, int64_t> next = states;
    for (const auto& [pos, k] : states) {
      uint32_t q = pos + b.SIZE;
      // Sizes beyond the stub's are dropped at once, which also bounds the number of states by the
      // code size plus one.
      if (q > size) continue;
      int64_t hits = 0;
      auto it = ent.find(b.INDEX);
      if (it != ent.end())
        for (uint16_t e : it->second) hits += want.count(pos + e) != 0 ? 1 : 0;
      auto& slot = next.try_emplace(q, -1).first->second;
      slot = std::max(slot, k + hits);
    }
    states = std::move(next);
  }
  auto it = states.find(size);
  return it != states.end() && it->second == static_cast<int64_t>(want.size());
}


// Tries the rules from the strongest to the weakest: a single free name, then the paragraph found
// in placed code, then the order of segments. After any success it goes back to the first rule,
// since the placement may settle others. Each round that changes something places at least one
// segment, so the loop ends. What is left gets a looser match or a STATUS that says why it has
// none.
void ASSIGN(PLACER& P) {
  std::vector<SEG*> segs;
  for (auto& sp : P.SEGS)
    if (sp->KIND == MS_CODE || sp->KIND == MS_STUB) segs.push_back(sp.get());
  bool changed = true;
  while (changed) {
    changed = false;
    for (SEG* s : segs) {
      if (s->UNIT >= 0) continue;
      // Read anew for each segment, so a unit placed earlier in this same pass no longer counts.
      std::set<std::string> nm = FREENAMES(P, *s);
      if (nm.size() == 1) {
        PUT(P, *s, *nm.begin());
        changed = true;
      }
    }
    if (!changed) {
      std::map<std::string, uint16_t> ev = SEGMENTEVIDENCE(P);
      for (SEG* s : segs) {
        if (s->UNIT >= 0) continue;
        std::vector<std::string> nm;
        for (const std::string& n : FREENAMES(P, *s)) {
          auto it = ev.find(n);
          if (it != ev.end() && it->second == s->PARA()) nm.push_back(n);
        }
        // Two names left by the evidence settle nothing; the segment then waits for another
        // placement or for the order rule.
        if (nm.size() == 1) {
          PUT(P, *s, nm.front());
          changed = true;
        }
      }
    }
    if (!changed) {
      for (SEG* s : segs) {
        if (s->UNIT >= 0) continue;
        std::vector<std::string> ok;
        for (const std::string& n : FREENAMES(P, *s))
          if (ORDEROK(P, *s, n)) ok.push_back(n);
        if (ok.size() == 1) {
          PUT(P, *s, ok.front());
          changed = true;
        }
      }
    }
  }
  // Overlay stubs whose code is not at hand: by the segment words of calls
  // into them, or by the one overlaid unit whose blocks make up the stub.
  std::map<std::string, uint16_t> ev = SEGMENTEVIDENCE(P);
  bool ovr = !P.IN.OVERLAY.empty();
  for (SEG* s : segs) {
    if (s->UNIT >= 0 || s->KIND != MS_STUB) continue;
    std::vector<std::string> hit;
    for (const auto& [n, para] : ev)
      if (para == s->PARA() && P.TAKEN.find(n) == P.TAKEN.end()) hit.push_back(n);
    std::vector<int32_t> fit;
    for (std::size_t u = 0; u < P.IN.UNITS.size(); ++u) {
      const PLACEUNIT& pu = P.IN.UNITS[u];
      // The overlay flag is required because the size and entry points alone are weak evidence; no
      // code bytes are compared here.
      if (pu.FAULT.empty() && P.TAKEN.find(pu.KEY) == P.TAKEN.end() && (pu.FLAGS & UNITFLAG_OVERLAY) != 0 &&
          STUBFITS(pu, s->ST))
        fit.push_back(static_cast<int32_t>(u));
    }
    // A single unit named by segment words wins over one that merely fits. With no such unit, or
    // with several, the fit decides if it is unique; if the one named is not at hand, u stays -1
    // and the fit is not tried.
    int32_t u = -1;
    if (hit.size() == 1) {
      auto it = P.BYNAME.find(hit.front());
      if (it != P.BYNAME.end()) u = it->second;
    } else if (fit.size() == 1) {
      u = fit.front();
    }
    if (u >= 0) {
      s->UNIT = u;
      s->NAME = P.IN.UNITS[static_cast<std::size_t>(u)].NAME;
      // The owner is known but not where its blocks lie. The STATUS text keeps PUBLICS and
      // LINEBLOCKS from naming anything in the segment, while TAKEN still withholds the unit from
      // other segments.
      s->TILED = false;
      s->STATUS = !ovr ? "overlay stub; no .OVR file: its routines are not named"
                       : "overlay stub; its code in the .OVR does not match the unit's blocks";
      P.TAKEN[P.IN.UNITS[static_cast<std::size_t>(u)].KEY] = s;
    }
  }
  // Segments that units of identical code fill whole: not told apart,
  // and never taken for another build of one of them below.
  std::set<const SEG*> alike;
  for (SEG* s : segs) {
    if (s->UNIT >= 0) continue;
    std::set<std::string> nm = FREENAMES(P, *s);
    if (!nm.empty()) alike.insert(s);
    if (!nm.empty()) {
      std::string list;
      for (const std::string& n : nm) list += (list.empty() ? "" : ", ") + n;
      s->STATUS = "identical code in units " + list + ": not told apart";
    } else if (s->KIND == MS_STUB) {
      s->STATUS = ovr ? "overlay stub; unit not at hand" : "overlay stub; no .OVR file";
    } else {
      s->STATUS = "unit not at hand";
    }
  }
  // A unit at hand whose blocks match only part of a segment: another build.
  for (SEG* s : segs) {
    if (s->UNIT >= 0 || s->KIND != MS_CODE || alike.count(s) != 0) continue;
    uint32_t bestcov = 0;
    int32_t bestu = -1;
    std::vector<TILE> bestchain;
    for (std::size_t u = 0; u < P.IN.UNITS.size(); ++u) {
      const PLACEUNIT& pu = P.IN.UNITS[u];
      if (!pu.FAULT.empty() || pu.CODE.empty() || P.TAKEN.find(pu.KEY) != P.TAKEN.end()) continue;
      std::vector<TILE> chain;
      uint32_t cov = PARTIALMATCH(P.MEM, pu.CODE, s->START, s->END, chain);
      // A strict comparison, so on equal coverage the unit listed first stays.
      if (cov > 0 && cov > bestcov) {
        bestcov = cov;
        bestu = static_cast<int32_t>(u);
        bestchain = chain;
      }
    }
    if (bestu < 0) continue;
    uint32_t size = s->END - s->START;
    // A match counts if it covers a quarter of the segment or at least 256 bytes. In a segment of
    // 1000 bytes, 200 matched bytes are too few and 250 are enough; in one of 2000 bytes, 300 pass
    // by the second limit.
    if (bestcov * 4 < size && bestcov < 256) continue;
    const PLACEUNIT& pu = P.IN.UNITS[static_cast<std::size_t>(bestu)];
    s->UNIT = bestu;
    s->NAME = pu.NAME;
    s->TILED = false;
    std::string first;
    // Walks the matched blocks as long as each begins where the last ended. With a block of 40h
    // bytes at the start and the next at 50h, the difference is reported at 0040, counted from the
    // segment's start.
    uint32_t p = s->START;
    for (const TILE& t : bestchain) {
      if (t.AT != p) {
        first = ", the first difference at " + HEX4(p - s->START);
        break;
      }
      p = t.AT + pu.CODE[t.BLOCK].SIZE;
    }
    s->STATUS = "build differs: its blocks match " + std::to_string(bestcov) + " of the segment's " +
                std::to_string(size) + " bytes" + first;
    P.TAKEN[pu.KEY] = s;
  }
  if (P.TAKEN.find("SYSTEM") == P.TAKEN.end())
    P.NOTES.push_back(std::string("System (") + (P.BYNAME.count("SYSTEM") != 0 ? "from " + P.IN.UNITS[static_cast<std::size_t>(P.BYNAME.at("SYSTEM"))].WHERE : "not at hand") +
                      ") matches no code segment: the program is not one of this Turbo Pascal, or its System differs");
}

// ---- 4. interface check values -----------------------------------------------------------

void CHECKINTERFACES(PLACER& P) {
  std::map<std::string, const SEG*> placed;
  for (const auto& sp : P.SEGS)
    if (sp->UNIT >= 0) placed.emplace(UNITOF(P, *sp).KEY, sp.get());
  for (const auto& [n, s] : placed) {
    for (const auto& [d, sig] : UNITOF(P, *s).SIGS) {
      // A unit's list also holds its own check value, which says nothing about another unit.
      if (d == n) continue;
      auto it = placed.find(d);
      if (it == placed.end()) continue;
      const PLACEUNIT& du = UNITOF(P, *it->second);
      if (du.SIG == sig) continue;
      // Several units may disagree with the same one; insert reports true the first time only, so
      // it gets one note. DATAOFFSET and PUBLICS consult the set afterwards.
      if (P.IFACEDIFFERS.insert(d).second)
        P.NOTES.push_back(UNITOF(P, *s).NAME + " was compiled against another interface of " + du.NAME + " than " +
                          du.WHERE + " holds: the variables and typed constants of " + du.NAME + " are not named");
    }
  }
}

// ---- 5. empty segments: units that left no code --------------------------------------------

void EMPTYUNITS(PLACER& P) {
  std::set<std::string> present;
  // The roots are the units the program uses, then the placed units from the last segment back to
  // the first.
  std::vector<std::string> roots = P.IN.USES;
  for (auto it = P.SEGS.rbegin(); it != P.SEGS.rend(); ++it)
    if ((*it)->UNIT >= 0) {
      present.insert(UNITOF(P, **it).KEY);
      roots.push_back(UNITOF(P, **it).KEY);
    }
  std::map<std::string, std::vector<std::pair<std::string, bool>>> uses;
  for (const auto& [n, u] : P.BYNAME) uses[n] = P.IN.UNITS[static_cast<std::size_t>(u)].USES;
  std::vector<std::string> order = INITIALIZATIONORDER(roots, uses);
  // Segments lie in the reverse of the initialization order. Say rev is A, B, C, D with A and D
  // placed: the empties come as C, then B. C goes in before D, and B before C, giving A, B, C, D.
  std::vector<std::string> rev(order.rbegin(), order.rend());
  std::vector<std::string> empties;
  for (const std::string& n : order)
    if (present.count(n) == 0) empties.push_back(n);
  for (const std::string& n : empties) {
    std::size_t i = static_cast<std::size_t>(std::find(rev.begin(), rev.end(), n) - rev.begin());
    const SEG* next = nullptr;
    for (std::size_t k = i + 1; k < rev.size() && next == nullptr; ++k)
      if (present.count(rev[k]) != 0) next = P.TAKEN.at(rev[k]);
    std::size_t idx = next == nullptr ? P.SEGS.size() : INDEXOF(P, next);
    // An empty segment starts and ends where its successor starts, or at the data segment when no
    // placed unit follows.
    uint32_t start = idx < P.SEGS.size() ? P.SEGS[idx]->START : P.DATASTART;
    auto x = std::make_unique<SEG>();
    x->START = x->END = start;
    x->KIND = MS_EMPTY;
    x->UNIT = P.BYNAME.at(n);
    x->NAME = P.IN.UNITS[static_cast<std::size_t>(x->UNIT)].NAME;
    // The pointer is taken before the move leaves x null. Inserting moves the unique_ptrs but not
    // the segments themselves, so the pointers in TAKEN stay good.
    SEG* raw = x.get();
    P.SEGS.insert(P.SEGS.begin() + static_cast<std::ptrdiff_t>(idx), std::move(x));
    // The empty tiling sets each ADDR entry to -1, so PUBLICS finds no address for the unit's
    // routines; its data can still be named.
    SETTILING(P, *raw, {});
    P.TAKEN[n] = raw;
    present.insert(n);
  }
}

// ---- 8. lengths ---------------------------------------------------------------------------

// The length of code of unknown content in [START, END): up to the zero
// padding before the next paragraph, not before the end of the last
// relocated word; a RETF or RETN with a count ends in a zero byte.
uint32_t GUESSLENGTH(const PLACER& P, uint32_t START, uint32_t END) {
  const std::vector<uint8_t>& img = P.E.IMAGE;
  const std::vector<uint32_t>& r = P.E.RELOCS;
  auto lo = std::lower_bound(r.begin(), r.end(), START);
  auto hi = std::lower_bound(lo, r.end(), END);
  // A relocated word may itself hold zeros, for instance a far call to paragraph 0, so trimming
  // must not go below its end. The binary searches need the relocations in ascending order.
  uint32_t floor = hi != lo ? *(hi - 1) + 2 : START;
  uint32_t p = END;
  while (p > std::max(START, floor) && END - p < 15 && img[p - 1] == 0) --p;
  // RETF 4 is CA 04 00. If it sits at 0Ah before zeros up to 10h, trimming stops at 0Ch, just
  // after the 04; the CA two bytes back shows that one zero belongs to the instruction, so the
  // length becomes 0Dh.
  if (p < END && p >= START + 2 && (img[p - 2] == 0xCA || img[p - 2] == 0xC2) && p > floor) ++p;
  return p - START;
}

void LENGTHS(PLACER& P) {
  for (auto& sp : P.SEGS) {
    SEG& s = *sp;
    if (s.KIND == MS_EMPTY || s.KIND == MS_STUB) continue;
    // The unit is known but its blocks are not laid out, so the length can only be estimated from
    // the bytes, and is marked so.
    if (s.UNIT >= 0 && !s.TILED) {
      s.LENGTH = GUESSLENGTH(P, s.START, s.END);
      s.LENGTHGUESSED = true;
    } else if (s.UNIT >= 0 && !s.TILES.empty()) {
      // The end of the last tile less the segment's start: START 1230h and a last block of 20h
      // bytes at 1250h give 40h.
      s.LENGTH = s.TILES.back().AT + UNITOF(P, s).CODE[s.TILES.back().BLOCK].SIZE - s.START;
    } else if (s.UNIT >= 0) {
      s.LENGTH = 0;
    } else {
      s.LENGTH = GUESSLENGTH(P, s.START, s.END);
      // The program's own segment is measured in the same way but is not marked as guessed.
      s.LENGTHGUESSED = s.KIND != MS_PROGRAM;
    }
  }
  P.SEGS.front()->NAME = P.IN.PROGRAMNAME;
}

// ---- 9. names and line numbers -------------------------------------------------------------

bool DATAOFFSET(const PLACER& P, const PLACEUNIT& U, const PLACENAME& N, uint32_t& OFF, const PLACEUNIT*& OWNER,
                uint32_t& BLOCK, bool& ISCONST, int DEPTH = 0) {
  // An absolute variable has no storage of its own, so its offset is that of the variable it
  // overlays, found by stub in the other unit. That one may be absolute too, hence the recursion;
  // the depth limit ends a chain that runs in a circle.
  if (N.KIND == PN_ABSOLUTE) {
    if (DEPTH > 8) return false;
    const PLACEUNIT* tu = PLACEDUNIT(P, N.ABSUNIT);
    // With a differing interface the recorded stub may name another entry, so it is not followed
    // into that unit; within a single unit the stubs agree.
    if (tu == nullptr || (P.IFACEDIFFERS.count(N.ABSUNIT) != 0 && tu != &U)) return false;
    for (const PLACENAME& m : tu->NAMES)
      if (m.STUB == N.ABSSTUB && m.KIND != PN_ROUTINE) return DATAOFFSET(P, *tu, m, OFF, OWNER, BLOCK, ISCONST, DEPTH + 1);
    return false;
  }
  ISCONST = N.KIND == PN_TYPEDCONST;
  if (ISCONST && P.CONSTDIFFERS.count(U.KEY) != 0) return false;
  const auto& place = ISCONST ? P.CONSTPLACE : P.VARPLACE;
  auto it = place.find({U.KEY, N.BLOCK});
  if (it == place.end()) return false;
  OFF = it->second + N.OFFSET;
  // OWNER and BLOCK tell where the storage is, which for an absolute variable can be another unit
  // than the one that declares it. PUBLICS takes the size and the kind of evidence from them.
  OWNER = &U;
  BLOCK = N.BLOCK;
  return true;
}

void PUBLICS(const PLACER& P, PROGRAMMAP& OUT) {
  MAPPUBLIC main;
  main.SEG = P.E.CS;
  main.OFS = P.E.IP;
  main.NAME = "@";
  main.KIND = MN_ENTRY;
  main.UNITNAME = P.IN.PROGRAMNAME;
  main.FILEAT = P.IN.HEADERBYTES + uint32_t{P.E.CS} * 16 + P.E.IP;
  main.MATCH = "the program's entry point";
  OUT.PUBLICS.push_back(main);
  uint16_t D = static_cast<uint16_t>(P.DATASTART >> 4);
  for (const auto& sp : P.SEGS) {
    const SEG& s = *sp;
    if (s.UNIT < 0 || !s.STATUS.empty()) continue;
    if (s.KIND != MS_EMPTY && P.BAD.count(&s) != 0) continue;
    const PLACEUNIT& u = UNITOF(P, s);
    bool stub = s.KIND == MS_STUB;
    auto add = [&](uint32_t slot, const std::string& NAME, MAPNAMEKIND K) {
      // A slot without code, a block missing from the tiling and a block whose place is uncertain
      // are passed over silently: a name is left out rather than put at a doubtful address.
      if (slot >= u.PROCS.size() || u.PROCS[slot].first < 0) return;
      uint32_t cb = static_cast<uint32_t>(u.PROCS[slot].first);
      if (cb >= s.ADDR.size() || s.ADDR[cb] < 0) return;
      uint32_t at = static_cast<uint32_t>(s.ADDR[cb]);
      if (s.UNCERTAIN.count(TILE{cb, at}) != 0) return;
      MAPPUBLIC m;
      m.SEG = static_cast<uint16_t>(s.PARA());
      // Tiles of a code segment hold image offsets, so START comes off: a block at 1250h in a
      // segment at 1230h with entry 6 gives offset 26h. Tiles of overlaid code already count from
      // its start.
      m.OFS = static_cast<uint16_t>(at + u.PROCS[slot].second - (stub ? 0 : s.START));
      m.NAME = NAME;
      m.KIND = K;
      m.UNIT = s.UNIT;
      m.UNITNAME = u.NAME;
      m.INOVERLAY = stub;
      // For overlaid code this is a position in the overlay file; otherwise it is one in the
      // program file, past its header.
      m.FILEAT = stub ? int64_t{s.ST.OVROFS} + at + u.PROCS[slot].second : int64_t{P.IN.HEADERBYTES} + at + u.PROCS[slot].second;
      m.BLOCK = cb;
      uint32_t size = u.CODE[cb].SIZE;
      // The bytes from the entry point to the end of the block, or 0 when the entry lies beyond
      // it, where the unsigned subtraction would wrap.
      m.SIZE = u.PROCS[slot].second <= size ? size - u.PROCS[slot].second : 0;
      m.MATCH = stub ? "overlaid code: bytes and relocations" : "code block: bytes and relocations";
      OUT.PUBLICS.push_back(m);
    };
    if (!u.PROCS.empty()) add(0, "@", MN_INIT);
    for (const PLACENAME& n : u.NAMES)
      if (n.KIND == PN_ROUTINE) add(n.SLOT, n.NAME, MN_ROUTINE);
  }
  for (const auto& sp : P.SEGS) {
    const SEG& s = *sp;
    if (s.UNIT < 0 || !s.STATUS.empty()) continue;
    const PLACEUNIT& u = UNITOF(P, s);
    if (P.IFACEDIFFERS.count(u.KEY) != 0) continue;
    for (const PLACENAME& n : u.NAMES) {
      if (n.KIND == PN_ROUTINE) continue;
      if (n.KIND == PN_TYPEDCONST && P.CONSTDIFFERS.count(u.KEY) != 0) continue;
      uint32_t off = 0, block = 0;
      const PLACEUNIT* owner = nullptr;
      bool isconst = false;
      if (!DATAOFFSET(P, u, n, off, owner, block, isconst)) continue;
      MAPPUBLIC m;
      m.SEG = D;
      m.OFS = static_cast<uint16_t>(off);
      m.NAME = n.NAME;
      // The absolute kind is tested first because isconst describes the storage underneath, not
      // the name itself.
      m.KIND = n.KIND == PN_ABSOLUTE ? MN_ABSOLUTE : isconst ? MN_TYPEDCONST : MN_VARIABLE;
      m.UNIT = s.UNIT;
      m.UNITNAME = u.NAME;
      m.BLOCK = block;
      m.SIZE = isconst ? owner->CONSTS[block].SIZE : owner->VARS[block];
      // Typed constants have their bytes in the image and so a position in the file; variables get
      // none.
      if (isconst && P.DATASTART + off < P.E.IMAGE.size()) m.FILEAT = int64_t{P.IN.HEADERBYTES} + P.DATASTART + off;
      DATAKEY k{owner->KEY, block};
      m.MATCH = n.KIND == PN_ABSOLUTE ? "over the variable it names"
                : isconst ? (P.CONSTANCHORED.count(k) != 0 ? "typed constants: anchored by relocations, bytes match"
                                                            : "typed constants: bytes and relocations, in order")
                          : (P.VARANCHORED.count(k) != 0 ? "variables: anchored by relocations"
                                                         : "variables: the only blocks that fill the gap");
      OUT.PUBLICS.push_back(m);
    }
  }
  // Being stable, the sort leaves names that share an address in the order they were added, so the
  // program's entry point stays ahead of a routine at the same place.
  std::stable_sort(OUT.PUBLICS.begin(), OUT.PUBLICS.end(), [](const MAPPUBLIC& A, const MAPPUBLIC& B) {
    return std::tie(A.SEG, A.OFS) < std::tie(B.SEG, B.OFS);
  });
}

void LINEBLOCKS(const PLACER& P, PROGRAMMAP& OUT) {
  for (const auto& sp : P.SEGS) {
    const SEG& s = *sp;
    if (s.UNIT < 0 || !s.TILED || s.TILES.empty() || !s.STATUS.empty() || P.BAD.count(&s) != 0) continue;
    const PLACEUNIT& u = UNITOF(P, s);
    TILING t = s.TILES;
    // Sorted by address in a copy, since the line blocks are to follow the code as it lies in the
    // segment.
    std::stable_sort(t.begin(), t.end(), [](const TILE& A, const TILE& B) { return A.AT < B.AT; });
    MAPLINEBLOCK* cur = nullptr;
    uint32_t base = s.KIND == MS_STUB ? 0 : s.START;
    for (const TILE& x : t) {
      const PLACEBLOCK& b = u.CODE[x.BLOCK];
      if (!b.HASTRACE) continue;
      for (const PLACELINE& l : b.LINES) {
        if (cur == nullptr || cur->SOURCE != b.SOURCE || l.LINE <= cur->LINES.back().LINE) {
          OUT.LINES.push_back(MAPLINEBLOCK{u.NAME, b.SOURCE, s.NAME, {}});
          // Taken again after each push_back, which may move the vector's elements.
          cur = &OUT.LINES.back();
        }
        cur->LINES.push_back(MAPLINE{l.LINE, static_cast<uint16_t>(s.PARA()), static_cast<uint16_t>(x.AT + l.AT - base)});
      }
    }
  }
}

}  // namespace

}  // namespace Model::Placement

namespace Model {

PROGRAMMAP PLACEPROGRAM(const PROGRAMINPUT& IN) {
  using namespace Placement;
  PROGRAMMAP out;
  if (IN.EXE == nullptr) {
    out.REFUSED = "no program";
    return out;
  }
  const UnitImage::EXEIMAGE& e = *IN.EXE;
  if (!e.NEWEXE.empty()) {
    out.REFUSED = "a " + e.NEWEXE + " program (protected mode or Windows), not a real-mode DOS program";
    return out;
  }
  // The members are filled by position, so this list must keep step with the declaration of
  // PLACER.
  PLACER P{IN, e, MEMVIEW{e.IMAGE.data(), static_cast<uint32_t>(e.IMAGE.size()), &e.RELOCS}, {}, {}, {}, {}, {}, {},
           {}, {}, {}, {}, {}, 0, 0, 0, {}, false};
  // Set only now because it points into P itself; P must therefore stay where it is while MEM is
  // used.
  P.MEM.BUDGET = &P.BUDGET;
  // Faulty units stay out of BYNAME, and of two units with the same key emplace keeps the first.
  for (std::size_t u = 0; u < IN.UNITS.size(); ++u)
    if (IN.UNITS[u].FAULT.empty()) P.BYNAME.emplace(IN.UNITS[u].KEY, static_cast<int32_t>(u));
  if (!FINDSEGMENTS(P)) {
    out.REFUSED = "no relocated words: not a program linked by Turbo Pascal";
    return out;
  }
  TILEALL(P);
  ASSIGN(P);
  // Runs before the interface check so that units without code, which may still own data, are
  // compared as well.
  EMPTYUNITS(P);
  CHECKINTERFACES(P);
  LAYOUTDATA(P);
  VERIFY(P);
  LAYOUTDATA(P);
  VERIFY(P);
  LENGTHS(P);
  if (P.CAPPED || P.BUDGET == 0) P.NOTES.push_back("a search for the blocks of a segment reached its bound: some segments may be left unnamed");
  if (e.RELOCSOUTSIDE != 0)
    P.NOTES.push_back(std::to_string(e.RELOCSOUTSIDE) + " relocation entries point outside the load image and were left out");
  for (const auto& sp : P.SEGS) {
    const SEG& s = *sp;
    MAPSEGMENT m;
    m.START = s.START;
    m.LENGTH = s.LENGTH;
    m.KIND = s.KIND;
    m.UNIT = s.UNIT;
    bool named = !s.NAME.empty() && (s.KIND != MS_STUB || s.UNIT >= 0);
    // A segment without a known name is shown by its paragraph, such as ?0123.
    m.NAME = named ? s.NAME : "?" + HEX4(s.PARA());
    m.STATUS = s.STATUS;
    // The count of mismatches is reported only where no earlier step has already given a reason.
    auto bad = P.BAD.find(&s);
    if (m.STATUS.empty() && bad != P.BAD.end())
      m.STATUS = std::to_string(bad->second) + " relocated places do not match the blocks of " + UNITOF(P, s).WHERE +
                 ": nothing in it is named";
    m.LENGTHGUESSED = s.LENGTHGUESSED;
    m.BLOCKS = s.TILED ? static_cast<uint32_t>(s.TILES.size()) : 0;
    if (s.HASSTUB) {
      m.OVERLAYAT = s.ST.OVROFS;
      m.OVERLAYSIZE = s.ST.CODESIZE;
    }
    out.SEGMENTS.push_back(m);
  }
  out.DATASTART = P.DATASTART;
  out.DATALENGTH = P.DATALENGTH;
  out.STACKSTART = uint32_t{e.SS} * 16;
  out.STACKLENGTH = e.SP;
  out.ENTRYCS = e.CS;
  out.ENTRYIP = e.IP;
  PUBLICS(P, out);
  LINEBLOCKS(P, out);
  std::map<std::string, int32_t> unitof;
  for (const auto& sp : P.SEGS)
    if (sp->UNIT >= 0) unitof.emplace(UNITOF(P, *sp).KEY, sp->UNIT);
  for (const auto& [k, off] : P.CONSTPLACE) {
    const PLACEUNIT* u = PLACEDUNIT(P, k.first);
    // The null test also protects the lookup below: a placed unit has an entry in unitof, whereas
    // [] on a missing key would add one that points at unit 0.
    if (u == nullptr || P.CONSTDIFFERS.count(k.first) != 0) continue;
    out.DATA.push_back(MAPDATABLOCK{unitof[k.first], k.second, true, static_cast<uint16_t>(off), u->CONSTS[k.second].SIZE,
                                    P.CONSTANCHORED.count(k) != 0 ? "anchored by relocations, bytes match"
                                                                   : "bytes and relocations, in order"});
  }
  for (const auto& [k, off] : P.VARPLACE) {
    const PLACEUNIT* u = PLACEDUNIT(P, k.first);
    if (u == nullptr) continue;
    out.DATA.push_back(MAPDATABLOCK{unitof[k.first], k.second, false, static_cast<uint16_t>(off), u->VARS[k.second],
                                    P.VARANCHORED.count(k) != 0 ? "anchored by relocations" : "the only blocks that fill the gap"});
  }
  std::stable_sort(out.DATA.begin(), out.DATA.end(), [](const MAPDATABLOCK& A, const MAPDATABLOCK& B) {
    // false sorts before true, so at the same offset a block of typed constants comes before a
    // block of variables.
    return std::make_pair(A.OFS, !A.CONST) < std::make_pair(B.OFS, !B.CONST);
  });
  out.NOTES = std::move(P.NOTES);
  // Listed for each input unit, faulty ones too, so that the UNIT indexes in the map can be used
  // directly on both lists.
  for (const PLACEUNIT& u : IN.UNITS) {
    out.UNITNAMES.push_back(u.NAME);
    out.UNITFILES.push_back(u.WHERE);
  }
  return out;
}

}  // namespace Model
