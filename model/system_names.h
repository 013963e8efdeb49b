// Names of the System unit's helper routines: the routines the compiler
// calls by PROC map slot (string loads and stores, Write and Read of each
// type, the stack, range and I/O checks, long arithmetic ...). Most System
// builds name none of them in their dictionary; the names were worked out
// from the compiler's own units (the code of each slot compared with the
// one TP 7.0 System that names them, and the calls of user units compiled
// against the build, read with their Pascal sources) and are kept here as
// a table per build.
#pragma once

#include <cstdint>
#include <string>

#include "model/unit_model.h"

namespace Model {

// The helper name of PROC map slot SLOT (its offset in the map) of System
// unit M, as the TP 7.0 System spells it; empty when M is no System build
// whose names are known (by format, interface check value and code size)
// or the slot has none.
std::string SYSTEMHELPERNAME(const UNITMODEL& M, uint16_t SLOT);

}  // namespace Model
