#include "reports/report_common.h"

#include <algorithm>
#include <vector>

#include "listing/listing_writer.h"

namespace Documenter {

void PRINTPARTIALENTRY(UNITHEADPTR U, LL TABLEEND, uint16_t LINES, HEADPROC HEADINGS) {
  if (NEXTLL >= TABLEEND) return;
  PAGEOVERFLOW(LINES, HEADINGS);
  PRINTBYTES(U, static_cast<uint16_t>(TABLEEND - NEXTLL), 8);
  ListingWriter::SETCOL(TABSTOP);
  ListingWriter::PUTTXT("Partial Entry");
}

namespace {

// The starts of the donor-unit records, for the image of generation
// DONORGEN.
uint32_t DONORGEN = 0;
bool DONORSKNOWN = false;
std::vector<uint32_t> DONORS;

}  // namespace

std::string DONORNAMEAT(UNITHEADPTR U, uint16_t OFFSET) {
  uint32_t urult = UnitImage::HEADERWORD(U, UnitImage::HF_URULT);
  if (!DONORSKNOWN || DONORGEN != UnitImage::IMAGEGENERATION) {
    DONORS.clear();
    uint16_t name = UnitImage::FORMATOF(U).DONORNAMEAT;
    uint32_t usrcf = UnitImage::HEADERWORD(U, UnitImage::HF_USRCF);
    for (uint32_t at = urult; at < usrcf;) {
      DONORS.push_back(at);
      at += 1u + name + UnitImage::GETBYTE(U, at + name);
    }
    DONORGEN = UnitImage::IMAGEGENERATION;
    DONORSKNOWN = true;
  }
  uint32_t want = urult + OFFSET;
  if (!std::binary_search(DONORS.begin(), DONORS.end(), want)) return "???";
  return UnitImage::GETSTRING(U, static_cast<LL>(want + UnitImage::FORMATOF(U).DONORNAMEAT), 8);
}

}  // namespace Documenter
