// The unit as one JSON document: every record of the file with its offset
// and size, decoded from the unit model and read through the same layouts
// as the listing, so that the items without offset-carrying items inside
// them cover every byte of the file exactly once.
#pragma once

#include <cstdint>
#include <string>

#include "model/resolver.h"
#include "model/unit_model.h"
#include "unitimage/image_access.h"

namespace Documenter {

struct JSONSOURCE {
  std::string FILENAME;     // the file the unit was read from, as named
  uint32_t MEMBER = 0;      // 1-based place in a library, 0 for a unit file
  uint32_t MEMBERAT = 0;    // where the member starts in the library
  std::string HOMEDIR;      // where the units it refers to are looked for first
  std::string HOMELIBRARY;  // the library it is a member of ("" = none), searched first
};

// The document of the unit of model M (read whole: its meanings and its
// structures), with the decoded instructions when DISASM; the units that
// relocation entries refer to are found through R. A structure that lies
// outside the file is left out and named in the document's "faults"; the
// document is always whole.
std::string UNITJSON(const Model::UNITMODEL& M, const JSONSOURCE& SOURCE, bool DISASM, Model::RESOLVER& R);

}  // namespace Documenter
