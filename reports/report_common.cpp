#include "reports/report_common.h"

#include "listing/listing_writer.h"
#include "unitimage/layout.h"

namespace Documenter {

void PRINTPARTIALENTRY(UNITHEADPTR U, LL TABLEEND, uint16_t LINES, HEADPROC HEADINGS) {
  // Leaving before the page check keeps a complete map from causing a page break, and the
  // subtraction below stays positive.
  if (FRAME->NEXTLL >= TABLEEND) return;
  PAGEOVERFLOW(LINES, HEADINGS);
  PRINTBYTES(U, static_cast<uint16_t>(TABLEEND - FRAME->NEXTLL), 8);
  ListingWriter::SETCOL(FRAME->TABSTOP);
  ListingWriter::PUTTXT("Partial Entry");
}

std::string DONORNAMEAT(UNITHEADPTR U, uint16_t OFFSET) {
  uint32_t want = static_cast<uint32_t>(UnitImage::HEADERWORD(U, UnitImage::HF_URULT)) + OFFSET;
  if (!UnitImage::ISDONORRECORD(U, want)) return "???";
  return UnitImage::GETSTRING(U, static_cast<LL>(want + UnitImage::FORMATOF(U).DONORNAMEAT), 8);
}

}  // namespace Documenter
