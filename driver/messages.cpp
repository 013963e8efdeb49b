/*
 * Builds the message texts about a unit's signature and size. Compiler names, signatures and
 * limits come from the format descriptions, so the texts follow any change there. The file name
 * and the signature bytes shown in the warning are escaped first.
 */
#include "driver/messages.h"

#include <iterator>

#include "unitimage/hex.h"
#include "unitimage/unit_formats.h"

namespace Documenter {

std::string SHOWTEXT(const std::string& S) {
  std::string t;
  for (char c : S) {
    // Taken as unsigned so that bytes from 80h up compare as 128 to 255. Byte 07h becomes \x07; a
    // backslash is printable and stays single.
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
  // An image shorter than four bytes shows what it has: two bytes give a two-character signature,
  // none an empty one.
  std::string sig(reinterpret_cast<const char*>(BYTES), COUNT < 4 ? COUNT : 4);
  const UnitImage::UNITFORMAT& f = UnitImage::TPU6FORMAT;
  return SHOWTEXT(FILE) + ": signature \"" + SHOWTEXT(sig) + "\" is not that of a Turbo Pascal unit; it is read as a " +
         f.SIGNATURE + " unit (" + f.COMPILER + "), so the listing may be wrong";
}

std::string EACHFORMATSLIMIT() {
  const UnitImage::UNITFORMAT* const formats[] = {&UnitImage::TPU6FORMAT, &UnitImage::TPU9FORMAT,
                                                  &UnitImage::TPUQFORMAT};
  std::string text;
  for (std::size_t i = 0; i < std::size(formats); ++i) {
    const UnitImage::UNITFORMAT& f = *formats[i];
    // "Turbo Pascal 5.5" the first time, then the version alone.
    std::string compiler = f.COMPILER;
    // In "Turbo Pascal 6.0" the last space is at index 12, so the text from index 13 on is "6.0".
    // A name without a space would be kept whole, since npos + 1 is 0.
    std::size_t space = compiler.rfind(' ');
    text += i == 0 ? std::to_string(f.MAXUNITSIZE) + " bytes for " + compiler
                   : std::string(i + 1 == std::size(formats) ? " and " : ", ") + std::to_string(f.MAXUNITSIZE) +
                         " for " + compiler.substr(space + 1);
  }
  return text;
}

std::string TOOLARGEFORUNIT(uint64_t SIZE, const UnitImage::UNITFORMAT* FORMAT) {
  // With no known format there is no single limit to quote, so the limits of the three formats are
  // listed.
  if (FORMAT == nullptr) return std::to_string(SIZE) + " bytes: a unit file holds at most " + EACHFORMATSLIMIT();
  return std::to_string(SIZE) + " bytes: a " + FORMAT->COMPILER + " unit (\"" + FORMAT->SIGNATURE +
         "\") holds at most " + std::to_string(FORMAT->MAXUNITSIZE) + " bytes";
}

}  // namespace Documenter
