// The order in which the compiler initialises the units of a program
// (the reverse of their code segments' order), worked out from the units'
// uses lists: depth first from System and the program's uses, a unit after
// the units it uses. A unit that uses (in its implementation) a unit still
// being loaded waits until that one is done; once waiting, it leaves its
// other implementation-used units not yet loaded for later.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Model {

// ROOTS: the program's uses and other units known to be in it; USES: per
// unit (upper case) the units it uses, true for those of its interface.
std::vector<std::string> INITIALIZATIONORDER(const std::vector<std::string>& ROOTS,
                                             const std::map<std::string, std::vector<std::pair<std::string, bool>>>& USES);

}  // namespace Model
