// tpulens --map PROG.EXE...: the map of each DOS program built by Turbo
// Pascal (PROG.MAP, or PROG.JSON with --json; PROG.SYM too with --symbols),
// from the program and the units it was built with: those in the program's
// directory, in --units PATH, found by name along the resolver's search,
// and the compiler's library (TURBO.TPL beside the program, in --units
// directories or along PATH).
#pragma once

#include "driver/batch_run.h"

namespace Documenter {

// Maps every FILE of B's options; the status is B's.
void RUNPROGRAMMAPS(BATCHRUN& B);

}  // namespace Documenter
