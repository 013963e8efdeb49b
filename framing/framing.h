// The framing every section of the listing stands on: the report cursor,
// the caption column and the disassembly choice of the run.
#pragma once

#include <cstdint>

#include "unitimage/image_access.h"

namespace Documenter {

using UnitImage::LL;
using UnitImage::UNITHEADPTR;

// The framing state of one documenting run. A run owns its record and
// points FRAME at it while it runs (each thread has its own FRAME, which
// outside a run points at a spare record of that thread).
struct FRAMESTATE {
  bool DISASSEMBLY = false;  // true when the code is to be disassembled
  int16_t TABSTOP = 36;      // caption column (1-based)
  LL NEXTLL = 0;             // LL of the next unit byte to be documented
  // The console progress line: where it started and when.
  int16_t NOTEX = 0;
  int16_t NOTEY = 0;
  int32_t NOTETIME = 0;
  // The heading lines the PROC map repeats after a page break (they follow
  // the format's record size).
  const char* const* PROCHEADINGLINES = nullptr;
};

extern thread_local FRAMESTATE* FRAME;

}  // namespace Documenter
