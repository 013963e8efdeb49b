// Matching a unit's blocks against the bytes of a program: a block matches
// at a place when its bytes equal the program's wherever the unit's
// relocation entries do not patch them, and the program's relocated words
// inside it are exactly the block's segment words. A stretch is tiled by a
// unit when its blocks, some kept and some dropped, in map order and back
// to back, cover it up to less than a paragraph of zero padding.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "model/placement_unit.h"

namespace Model {

// A block (its place in its map) at an address.
struct TILE {
  uint32_t BLOCK;
  uint32_t AT;
  bool operator<(const TILE& O) const { return std::tie(BLOCK, AT) < std::tie(O.BLOCK, O.AT); }
  bool operator==(const TILE& O) const { return BLOCK == O.BLOCK && AT == O.AT; }
};
using TILING = std::vector<TILE>;

// Bytes to match blocks against, with the places of the relocated words
// among them (ascending).
struct MEMVIEW {
  const uint8_t* B = nullptr;
  uint32_t N = 0;
  const std::vector<uint32_t>* RELOCS = nullptr;
  // The block comparisons that may still be made (a bound on the work
  // whatever the program and units hold); null: unbounded.
  uint64_t* BUDGET = nullptr;
  uint16_t WORD(uint32_t AT) const { return AT < N && N - AT >= 2 ? static_cast<uint16_t>(B[AT] | (B[AT + 1] << 8)) : 0; }
};

// Does block BL match at P, ending by LIMIT?
bool MATCHES(const MEMVIEW& M, const PLACEBLOCK& BL, uint32_t P, uint32_t LIMIT);

// The ways (up to 16) to cover [START, STOP) with BLOCKS in order, back to
// back, STOP being END or less than 16 bytes before it (zero bytes between
// with PADZERO). CAPPED is set when the search reached its bound.
std::vector<TILING> TILINGS(const MEMVIEW& M, const std::vector<PLACEBLOCK>& BLOCKS, uint32_t START, uint32_t END,
                            bool PADZERO, bool& CAPPED);

// The bytes of [START, END) that a chain of BLOCKS covers (in order, not
// overlapping, each matching where it lies), and the chain.
uint32_t PARTIALMATCH(const MEMVIEW& M, const std::vector<PLACEBLOCK>& BLOCKS, uint32_t START, uint32_t END,
                      std::vector<TILE>& CHAIN);

}  // namespace Model
