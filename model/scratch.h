// The working arrays that reading a unit's model takes and gives back, all
// in their clear state again: each is 64 K entries or more, and clearing
// them for every unit took longer than reading most units. Whoever reads
// many units in a row (a batch job) keeps one SCRATCH for all of them and
// hands it to every reading; a reading without one makes its own arrays.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/survey.h"
#include "model/xref_maps.h"
#include "platform/zeroed_array.h"

namespace Model {

// The marks of the walks along lists of links (hash chains, the members of
// a record, the unit list), so that a walk that comes back to a place it
// has been to stops there. Each walk marks its places with a number of its
// own and puts the marks back as they were when it ends: a walk inside
// another (a routine's local table, walked while the routine's entry is
// read from a chain) sees none of the outer walk's marks, and the marks
// are all zero again between walks. One mark for every offset a link (a
// word) can hold, made on first use.
struct WALKMARKS {
  Platform::ZEROEDARRAY<uint32_t> MARK;
  std::vector<std::pair<uint16_t, uint32_t>> SAVED;  // the marks to put back: offset, mark before
  uint32_t LAST = 0;                                 // the number of the walk begun last
};

struct SCRATCH {
  SURVEYSPARES SURVEY;
  SCANMARKS XREF;
  WALKMARKS WALKS;
};

}  // namespace Model
