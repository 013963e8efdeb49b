// What a program's Pascal source says about the map of the program: the
// name in its `program` heading (PROGRAM when it has none, as the compiler
// names it) and the units its uses clause names, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Model {

struct PROGRAMHEADING {
  std::string NAME;
  std::vector<std::string> USES;  // upper case
};

// Reads the heading of the source TEXT (comments { }, (* *) and // skipped).
PROGRAMHEADING READPROGRAMHEADING(std::string_view TEXT);

}  // namespace Model
