// The map of a program as a JSON document (tpulens --map --json; its
// schema is man/tpulens-map.schema.json): the segments with their units,
// extents and file offsets; each named routine, typed-constant block and
// variable block with its unit, seg:ofs, file offset, size and how its
// place was found; the line numbers; what could not be told.
#pragma once

#include <string>

#include "model/program_placement.h"

namespace Documenter {

std::string MAPJSON(const Model::PROGRAMMAP& MAP, const std::string& PROGRAMFILE, uint32_t HEADERBYTES);

}  // namespace Documenter
