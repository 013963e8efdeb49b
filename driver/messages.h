// Texts that the dialogue and batch mode share: names shown safely in
// messages, and the warning for a unit of an unknown signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "unitimage/unit_formats.h"

namespace Documenter {

// Printable ASCII as it is, anything else as \xNN: for unit names, typed
// names and option text in messages.
std::string SHOWTEXT(const std::string& S);

// The warning for the unit file FILE whose image starts with BYTES[0,
// COUNT), without the "tpulens: warning: " prefix: a signature of no
// Turbo Pascal unit format, read as the reference format. Empty for a
// format that is read or one that is refused.
std::string SIGNATUREWARNING(const std::string& FILE, const uint8_t* BYTES, std::size_t COUNT);

// The most bytes a unit file of each format holds: "65535 bytes for Turbo
// Pascal 5.5, 327680 for 6.0 and 393216 for 7.0".
std::string EACHFORMATSLIMIT();
// Why a file of SIZE bytes is not a unit: "70144 bytes: a Turbo Pascal 5.5
// unit ("TPU6") holds at most 65535 bytes" for the format of its signature,
// or with every format's limit when the signature is that of none (FORMAT
// null).
std::string TOOLARGEFORUNIT(uint64_t SIZE, const UnitImage::UNITFORMAT* FORMAT);

}  // namespace Documenter
