// The framing every section of the listing stands on: the report cursor,
// the caption column and the disassembly choice of the run.
#pragma once

#include <cstdint>

#include "unitimage/image_access.h"

namespace Documenter {

using UnitImage::LL;
using UnitImage::UNITHEADPTR;

// True when the code is to be disassembled.
extern bool DISASSEMBLY;
// Caption column (1-based).
extern int16_t TABSTOP;
// LL of the next unit byte to be documented.
extern LL NEXTLL;

}  // namespace Documenter
