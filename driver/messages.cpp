#include "driver/messages.h"

#include "unitimage/hex.h"
#include "unitimage/unit_formats.h"

namespace Documenter {

std::string SHOWTEXT(const std::string& S) {
  std::string t;
  for (char c : S) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      t.push_back(c);
    } else {
      t += "\\x" + UnitImage::HEXB(u);
    }
  }
  return t;
}

std::string SIGNATUREWARNING(const std::string& FILE, const uint8_t* BYTES, std::size_t COUNT) {
  // A format that is read, or one that is refused (its refusal names it).
  if (COUNT >= 4 && (UnitImage::FORMATOFSIGNATURE(BYTES) != nullptr || UnitImage::REFUSEDCOMPILER(BYTES) != nullptr))
    return std::string();
  std::string sig(reinterpret_cast<const char*>(BYTES), COUNT < 4 ? COUNT : 4);
  const UnitImage::UNITFORMAT& f = UnitImage::TPU6FORMAT;
  return SHOWTEXT(FILE) + ": signature \"" + SHOWTEXT(sig) + "\" is not that of a Turbo Pascal unit; it is read as a " +
         f.SIGNATURE + " unit (" + f.COMPILER + "), so the listing may be wrong";
}

}  // namespace Documenter
