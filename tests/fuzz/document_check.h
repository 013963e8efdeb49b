// The checks the fuzz targets make of each JSON document they get: it is
// JSON, valid under the document schema (read at run time from
// TPULENS_SCHEMA, else from the schema file of the source tree the target
// was built from, so that the check follows the schema as it changes), and,
// when the size of the unit's file is given, its items map every byte of
// the file once. A document that fails, or a schema that cannot be read or
// used whole, ends the run with a message (std::abort).
#pragma once

#include <cstdint>
#include <string>

namespace FuzzCheck {

void REQUIREVALIDDOCUMENT(const std::string& TEXT, uint64_t FILESIZE = 0);

}  // namespace FuzzCheck
