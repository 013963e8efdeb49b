// Renderers of the source-file list's DOS time and date stamps.
#pragma once

#include <cstdint>
#include <string>

namespace Documenter {

// hh:mm:ss from a packed DOS time (hours 15-11, minutes 10-5, seconds/2 4-0).
std::string FORMATTIME(uint16_t T);
// mm/dd/yyyy from a packed DOS date (years since 1980 15-9, month 8-5, day 4-0).
std::string FORMATDATE(uint16_t D);

}  // namespace Documenter
