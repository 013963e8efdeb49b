// The parameter names of the routines of the compiler maker's own units,
// which keep none (they were compiled without local symbols): the names of
// the maker's documentation, for the unit builds whose interface check
// values are known. The compiler's check value of a unit that uses them
// counts the names' lengths, so a text written with them is the one the
// compiler takes for the unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Model {

// The names of the parameters of routine ROUTINE of unit UNIT whose
// interface check value is SIG, in order; empty when not known.
std::vector<std::string> LIBRARYPARAMNAMES(const std::string& UNIT, uint16_t SIG, const std::string& ROUTINE);

}  // namespace Model
