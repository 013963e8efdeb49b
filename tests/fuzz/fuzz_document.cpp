// Fuzz target: the whole documenting run over an arbitrary unit image of 1
// to 65535 bytes, dumped and disassembled. A run may end normally or with
// the "Pointer Violation" stop; anything else (a crash, a sanitizer report,
// a hang) is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/documenter.h"
#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "unassembler/unassembler.h"
#include "unitimage/image_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE == 0 || SIZE > UnitImage::MAXIMAGESIZE) return 0;
  Platform::SETCONSOLEMODE(Platform::CONSOLE_SILENT);
  for (bool disasm : {false, true}) {
    std::string listing;
    UnitImage::UNITIMAGE image{nullptr, 0};
    Documenter::STARTIMAGERUN(DATA, SIZE, image);
    ListingWriter::OPENTXTSTRING(&listing, 60, 80);
    // Ending with the documented stop for a link outside the image is an
    // outcome like any other.
    (void)Documenter::DOCUMENTIMAGERUN(&image, disasm);
    ListingWriter::INITLISTINGWRITER();
  }
  return 0;
}
