// The framing every section of the listing stands on: the report cursor,
// the caption column, the disassembly choice of the run, and the record of
// one documenting run that every section and line helper receives.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/listing_writer.h"
#include "model/unit_model.h"
#include "unitimage/image_access.h"

namespace Annotation {
struct NOTES;
}

namespace Documenter {

using UnitImage::LL;
using UnitImage::UNITHEADPTR;

// The framing state of one documenting run.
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

// The dictionary section's current location: the queued structure being
// printed, and where it ends (the next queued location, or UHPRC).
struct DICTCURSOR {
  Model::SURVEYREC WORK{0, 0, 0};
  LL LASTLL = 0;
};

// One documenting run of a listing: where it writes, the unit's model and
// image (the model's), its framing, the dictionary section's location and,
// in an annotated listing, the notes the code and data sections look up.
struct REPORT {
  ListingWriter::TEXTWRITER& W;
  const Model::UNITMODEL* M;
  UNITHEADPTR U;
  FRAMESTATE F{};
  DICTCURSOR D{};
  const Annotation::NOTES* NOTES = nullptr;
};

// The writer's operations on the run's listing.
inline void PUTTXT(REPORT& R, std::string_view S) { ListingWriter::PUTTXT(R.W, S); }
inline void SETCOL(REPORT& R, int16_t I) { ListingWriter::SETCOL(R.W, I); }
inline void NEWTXTLINE(REPORT& R) { ListingWriter::NEWTXTLINE(R.W); }
inline void NEWTXTPAGE(REPORT& R) { ListingWriter::NEWTXTPAGE(R.W); }

}  // namespace Documenter
