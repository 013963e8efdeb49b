// The standard types of the System unit (Integer, Word, Byte, Longint,
// Real, Char, Boolean, String, Text, Pointer, ...) by their places in
// System's file, for each System build the program knows: a unit refers to
// them by those places, so their names can be told when System itself is
// nowhere to be read. The places were read from the compilers' own
// libraries; builds with one interface check value share them.
#pragma once

#include <cstdint>
#include <string>

#include "model/unit_model.h"

namespace Model {

// A model of the System build of format SIGNATURE ("TPU6", "TPU9", "TPUQ")
// whose interface check value is SIG that holds only the standard types:
// their descriptors at their places and the names of the named ones in
// its interface (String, OpenString and the untyped file are unnamed, as
// in System). A model without a name for a build whose places are not
// known.
UNITMODEL SYSTEMSTANDIN(const std::string& SIGNATURE, uint16_t SIG);

}  // namespace Model
