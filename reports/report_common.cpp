#include "reports/report_common.h"

#include "listing/listing_writer.h"

namespace Documenter {

void PRINTPARTIALENTRY(UNITHEADPTR U, LL TABLEEND, uint16_t LINES, HEADPROC HEADINGS) {
  if (NEXTLL >= TABLEEND) return;
  PAGEOVERFLOW(LINES, HEADINGS);
  PRINTBYTES(U, static_cast<uint16_t>(TABLEEND - NEXTLL), 8);
  ListingWriter::SETCOL(TABSTOP);
  ListingWriter::PUTTXT("Partial Entry");
}

std::string DONORNAMEAT(UNITHEADPTR U, uint16_t OFFSET) {
  uint32_t urult = UnitImage::GETWORD(U, UnitImage::H_URULT);
  uint32_t usrcf = UnitImage::GETWORD(U, UnitImage::H_USRCF);
  uint32_t want = urult + OFFSET;
  for (uint32_t at = urult; at < usrcf && at <= want;) {
    uint8_t len = UnitImage::GETBYTE(U, at + UnitImage::UDENAMOFFSET);
    if (at == want) return UnitImage::GETSTRING(U, static_cast<LL>(at + UnitImage::UDENAMOFFSET), 8);
    at += 3u + len;
  }
  return "???";
}

}  // namespace Documenter
