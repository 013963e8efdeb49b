// The memory a model takes: its record, the heap blocks of its strings,
// arrays, maps and look-ups, and the image's bytes it holds. A cache of
// models bounds itself by this, not by the size of the units' files, which
// a model exceeds several times over.
#pragma once

#include <cstddef>

#include "model/unit_model.h"

namespace Model {

// An estimate in bytes that does not fall short of what the allocator is
// asked for: every container's reserved room and, for each node of a map, its
// links and the allocator's own header are counted.
std::size_t MODELFOOTPRINT(const UNITMODEL& M);

}  // namespace Model
