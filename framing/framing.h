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
  // Offset of the next unit byte to be documented (32-bit: the code and
  // data of a TP 6.0 or 7.0 unit can lie beyond 64 KiB; the non-code part
  // never does).
  uint32_t NEXTLL = 0;
  // True while the image is over 65535 bytes: addresses are shown with five
  // digits, in columns 1-5.
  bool WIDEADDRESSES = false;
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
