// The memory a model takes: its record, the heap blocks of its strings,
// arrays, maps and look-ups, and the image's bytes it holds. A cache of
// models bounds itself by this, not by the size of the units' files, which
// a model exceeds several times over.
#pragma once

#include <cstddef>

#include "model/unit_model.h"

namespace Model {

// An estimate in bytes of what the allocator hands out for M: every
// container's reserved room and, for each node of a map, its links and the
// allocator's own header. On the TP 7.0 units of the corpus it is never
// below what the allocator reports: 4 to 40 % above it for units over 5 KB,
// up to some 3.7 times for the smallest. The cross-reference tables of a
// model's structures are left out, as the resolver's models have none.
std::size_t MODELFOOTPRINT(const UNITMODEL& M);

}  // namespace Model
