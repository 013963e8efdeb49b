#include "views/listing/report_common.h"

#include "listing/listing_writer.h"
#include "unitimage/layout.h"

namespace Documenter {

void PRINTPARTIALENTRY(REPORT& R, LL TABLEEND, uint16_t LINES, HEADPROC HEADINGS) {
  if (R.F.NEXTLL >= TABLEEND) return;
  PAGEOVERFLOW(R, LINES, HEADINGS);
  PRINTBYTES(R, static_cast<uint16_t>(TABLEEND - R.F.NEXTLL), 8);
  SETCOL(R, R.F.TABSTOP);
  PUTTXT(R, "Partial Entry");
}

std::string_view DONORNAMEAT(UNITHEADPTR U, uint16_t OFFSET) {
  uint32_t want = static_cast<uint32_t>(UnitImage::HEADERWORD(U, UnitImage::HF_URULT)) + OFFSET;
  if (!UnitImage::ISDONORRECORD(U, want)) return "???";
  return UnitImage::GETSTRINGVIEW(U, static_cast<LL>(want + UnitImage::FORMATOF(U).DONORNAMEAT), 8);
}

std::vector<CODELINE> TRACECODELINES(UNITHEADPTR U, UnitImage::PTR T) {
  std::vector<CODELINE> lines;
  uint32_t n = UnitImage::GETTREXECSIZE(U, T);
  uint32_t base = UnitImage::TREXECAT(U, T);
  uint16_t line = UnitImage::GETTRACEREC(U, static_cast<LL>(T)).TRBEG;
  bool fifteen = UnitImage::FORMATOF(U).LONGCOUNTS;
  for (uint32_t k = 1; k <= n; ++k) {
    uint16_t high = 0;
    uint8_t lead = UnitImage::GETBYTE(U, base + k - 1);
    if (UnitImage::TRLONGCOUNT(U, lead)) {
      if (fifteen) high = static_cast<uint16_t>((lead & 0x7F) << 8);
      ++k;
    }
    if (k > n) break;
    uint16_t count = static_cast<uint16_t>(high + UnitImage::GETBYTE(U, base + k - 1));
    if (count > 0) lines.push_back(CODELINE{line, count, k == 1 ? 'B' : k == n ? 'E' : '\0'});
    ++line;
  }
  return lines;
}

uint16_t RELODONOR(UNITHEADPTR U, const UnitImage::RELOLISTENTRY& E) {
  if (!UnitImage::FORMATOF(U).RELOUNITHIGH) return E.RLODNR;
  return static_cast<uint16_t>(E.RLODNR | ((E.RLOFLG & 0x0F) << 8));
}

bool RELOFLAGSKNOWN(UNITHEADPTR U, const UnitImage::RELOLISTENTRY& E) {
  return UnitImage::FORMATOF(U).RELOUNITHIGH || (E.RLOFLG & 0x0F) == 0;
}

}  // namespace Documenter
