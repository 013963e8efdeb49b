/*
 * Prints whatever remains of a map once its whole entries are listed, starting at the shared
 * cursor NEXTLL, so it belongs after a section's entry loop.
 */
#include "views/listing/report_common.h"

#include "listing/listing_writer.h"
#include "unitimage/layout.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;

void PRINTPARTIALENTRY(REPORT& R, LL TABLEEND, uint16_t LINES, HEADPROC HEADINGS) {
  if (R.F.NEXTLL >= TABLEEND) return;
  PAGEOVERFLOW(R, LINES, HEADINGS);
  PRINTBYTES(R, static_cast<uint16_t>(TABLEEND - R.F.NEXTLL), 8);
  SETCOL(R, R.F.TABSTOP);
  PUTTXT(R, "Partial Entry");
}

}  // namespace Documenter
