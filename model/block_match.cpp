/*
 * Finds where a unit's blocks lie in a program's bytes. MATCHES is the test both searches rest on:
 * it compares a block's fixed bytes and relocated words at one place and charges the budget.
 * TILINGS looks for full covers of a stretch: a memoised yes-or-no search first finds which states
 * can reach the end, and the listing then walks only through those. PARTIALMATCH needs no full
 * cover: it finds single hits by their fixed bytes and joins them into the chain that covers most.
 */
#include "model/block_match.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace Model {

namespace {

// Bounds of the searches: tilings kept, states of a tiling search, block
// matches found by their bytes.
constexpr std::size_t MAXTILINGS = 16;
constexpr std::size_t MAXSEARCHSTATES = std::size_t{1} << 21;
constexpr std::size_t MAXHITS = 4096;

// The ways (up to MAXTILINGS) to cover [START, STOP) with blocks in order,
// back to back, STOP being END or less than 16 bytes before it with zero
// bytes between (PADZERO).
struct TILER {
  const MEMVIEW& M;
  const std::vector<PLACEBLOCK>& BLOCKS;
  uint32_t END;
  bool PADZERO;
  // Answers of OK by address and next block; the two share one key, distinct while block numbers
  // stay below 2^20.
  std::unordered_map<uint64_t, bool> MEMO;
  bool CAPPED = false;
  std::vector<TILING> OUT;
  bool ISEND(uint32_t P) const {
    // With END 100, 85 is an end (15 bytes left) and 84 is not. P beyond END is refused first,
    // since END - P would wrap.
    if (P > END || END - P >= 16) return false;
    if (!PADZERO) return true;
    for (uint32_t q = P; q < END; ++q)
      if (q >= M.N || M.B[q] != 0) return false;
    return true;
  }
  bool OK(uint32_t P, uint32_t I) {
    uint64_t key = (uint64_t{P} << 20) ^ I;
    auto it = MEMO.find(key);
    if (it != MEMO.end()) return it->second;
    if (MEMO.size() >= MAXSEARCHSTATES) {
      CAPPED = true;
      return false;
    }
    bool r = ISEND(P);
    for (uint32_t j = I; !r && j < BLOCKS.size(); ++j) {
      const PLACEBLOCK& b = BLOCKS[j];
      if (b.SIZE != 0 && P + b.SIZE <= END && MATCHES(M, b, P, END) && OK(P + b.SIZE, j + 1)) r = true;
    }
    MEMO[key] = r;
    return r;
  }
  void ENUM(uint32_t P, uint32_t I, TILING& ACC) {
    if (OUT.size() >= MAXTILINGS) return;
    // An end does not stop the walk: with END 32 and P 20 the cover so far is kept, and a 12-byte
    // block matching at 20 gives a second one.
    if (ISEND(P)) OUT.push_back(ACC);
    for (uint32_t j = I; j < BLOCKS.size(); ++j) {
      const PLACEBLOCK& b = BLOCKS[j];
      if (b.SIZE != 0 && P + b.SIZE <= END && MATCHES(M, b, P, END) && OK(P + b.SIZE, j + 1)) {
        ACC.push_back(TILE{j, P});
        ENUM(P + b.SIZE, j + 1, ACC);
        ACC.pop_back();
        if (OUT.size() >= MAXTILINGS) return;
      }
    }
  }
};

}  // namespace

// Do the block's fixed bytes equal the bytes at P (the block ending by
// LIMIT), and are the relocated words inside it exactly its segment words?
bool MATCHES(const MEMVIEW& M, const PLACEBLOCK& BL, uint32_t P, uint32_t LIMIT) {
  uint32_t n = BL.SIZE;
  uint32_t lim = std::min(LIMIT, M.N);
  if (P > lim || lim - P < n) return false;
  // Only a block that fits the range is charged for; with the budget at 0 each comparison fails.
  if (M.BUDGET != nullptr) {
    if (*M.BUDGET == 0) return false;
    --*M.BUDGET;
  }
  // Most tries fail at the first byte.
  if (!BL.FIXED.empty() && M.B[P + BL.FIXED[0].first] != BL.DATA[BL.FIXED[0].first]) return false;
  for (const auto& [s, e] : BL.FIXED)
    if (std::memcmp(M.B + P + s, BL.DATA + s, e - s) != 0) return false;
  const std::vector<uint32_t>& r = *M.RELOCS;
  // Both lists must be ascending: the two bounds cut out the relocated words in [P, P + n), and
  // equal counts with equal places leave no word on one side only.
  auto it = std::lower_bound(r.begin(), r.end(), P);
  auto end = std::lower_bound(it, r.end(), P + n);
  if (static_cast<std::size_t>(end - it) != BL.SEGWORDS.size()) return false;
  for (std::size_t k = 0; it != end; ++it, ++k)
    if (*it != P + BL.SEGWORDS[k]) return false;
  return true;
}

std::vector<TILING> TILINGS(const MEMVIEW& M, const std::vector<PLACEBLOCK>& BLOCKS, uint32_t START, uint32_t END,
                            bool PADZERO, bool& CAPPED) {
  TILER t{M, BLOCKS, END, PADZERO, {}, false, {}};
  TILING acc;
  if (t.OK(START, 0)) t.ENUM(START, 0, acc);
  CAPPED = CAPPED || t.CAPPED;
  return t.OUT;
}

uint32_t PARTIALMATCH(const MEMVIEW& M, const std::vector<PLACEBLOCK>& BLOCKS, uint32_t START, uint32_t END,
                      std::vector<TILE>& CHAIN) {
  std::vector<TILE> hits;
  for (uint32_t bi = 0; bi < BLOCKS.size() && hits.size() < MAXHITS; ++bi) {
    const PLACEBLOCK& b = BLOCKS[bi];
    if (b.SIZE < 4 || b.FIXED.empty()) continue;
    auto best = *std::max_element(b.FIXED.begin(), b.FIXED.end(), [](const auto& X, const auto& Y) {
      return X.second - X.first < Y.second - Y.first;
    });
    uint32_t s0 = best.first, len = best.second - best.first;
    if (len < 4) continue;
    const uint8_t* key = b.DATA + s0;
    // Starting s0 bytes in keeps the block's own start, p - s0, from falling before START.
    uint32_t from = START + s0;
    while (from < END && END - from >= len && hits.size() < MAXHITS && (M.BUDGET == nullptr || *M.BUDGET > 0)) {
      if (M.BUDGET != nullptr) --*M.BUDGET;
      const uint8_t* f = std::search(M.B + from, M.B + END, key, key + len);
      if (f == M.B + END) break;
      uint32_t p = static_cast<uint32_t>(f - M.B);
      if (p - s0 + b.SIZE > END) break;
      if (MATCHES(M, b, p - s0, END)) hits.push_back(TILE{bi, p - s0});
      from = p + 1;
    }
  }
  std::sort(hits.begin(), hits.end(), [](const TILE& A, const TILE& B) { return std::tie(A.AT, A.BLOCK) < std::tie(B.AT, B.BLOCK); });
  // For each hit, the most bytes a chain ending there covers and the hit before it (-1: none).
  // Blocks here have at least 4 bytes, so a hit that ends by another's start sorts before it.
  // Blocks 0, 1 and 2 of 10, 8 and 5 bytes at 0, 6 and 10 give 10, 8 and 15.
  std::vector<std::pair<uint32_t, int64_t>> best;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    uint32_t sz = BLOCKS[hits[i].BLOCK].SIZE;
    std::pair<uint32_t, int64_t> top{sz, -1};
    for (std::size_t j = 0; j < i; ++j)
      if (hits[j].BLOCK < hits[i].BLOCK && hits[j].AT + BLOCKS[hits[j].BLOCK].SIZE <= hits[i].AT &&
          best[j].first + sz > top.first)
        top = {best[j].first + sz, static_cast<int64_t>(j)};
    best.push_back(top);
  }
  CHAIN.clear();
  if (best.empty()) return 0;
  std::size_t i = 0;
  for (std::size_t k = 1; k < best.size(); ++k)
    if (best[k].first > best[i].first) i = k;
  uint32_t cov = best[i].first;
  for (int64_t k = static_cast<int64_t>(i); k >= 0; k = best[static_cast<std::size_t>(k)].second)
    CHAIN.push_back(hits[static_cast<std::size_t>(k)]);
  std::reverse(CHAIN.begin(), CHAIN.end());
  return cov;
}

}  // namespace Model
