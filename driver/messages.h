// Texts that the dialogue and batch mode share: names shown safely in
// messages, and the warning for a unit of an unknown signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Documenter {

// Printable ASCII as it is, anything else as \xNN: for unit names, typed
// names and option text in messages.
std::string SHOWTEXT(const std::string& S);

// The warning for the unit file FILE whose image starts with BYTES[0,
// COUNT), without the "tpulens: warning: " prefix: a signature of no
// Turbo Pascal unit format, read as the reference format. Empty for a
// format that is read or one that is refused.
std::string SIGNATUREWARNING(const std::string& FILE, const uint8_t* BYTES, std::size_t COUNT);

}  // namespace Documenter
