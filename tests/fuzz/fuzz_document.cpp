// Fuzz target: the whole documenting run over an arbitrary unit image of 1
// to 65535 bytes, dumped, disassembled and annotated (no other unit is
// found: the resolver has no path to look in), and its JSON document with
// and without the instructions. A run may end normally or with the "Pointer
// Violation" stop; anything else (a crash, a sanitizer report, a hang) is a
// fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/documenter.h"
#include "listing/listing_writer.h"
#include "model/resolver.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "reports/annotation.h"
#include "reports/unit_json.h"
#include "unassembler/unassembler.h"
#include "unitimage/image_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE == 0 || SIZE > UnitImage::MAXIMAGESIZE) return 0;
  Platform::SETCONSOLEMODE(Platform::CONSOLE_SILENT);
  for (int mode : {0, 1, 2}) {
    std::string listing;
    UnitImage::UNITIMAGE image{nullptr, 0};
    Documenter::STARTIMAGERUN(DATA, SIZE, image);
    Annotation::NOTES notes;
    if (mode == 2) {
      Model::RESOLVER resolver = Model::MAKERESOLVER("", "");
      notes = Annotation::BUILDNOTES(&image, resolver, "/nonexistent-directory");
      Annotation::CURRENT = &notes;
    }
    ListingWriter::OPENTXTSTRING(&listing, 60, 80);
    // Ending with the documented stop for a link outside the image is an
    // outcome like any other.
    (void)Documenter::DOCUMENTIMAGERUN(&image, mode > 0);
    Annotation::CURRENT = nullptr;
    ListingWriter::INITLISTINGWRITER();
    if (mode == 2) continue;
    Documenter::STARTIMAGERUN(DATA, SIZE, image);
    Model::RESOLVER r = Model::MAKERESOLVER("", "");
    Documenter::JSONSOURCE src;
    src.HOMEDIR = "/nonexistent-directory";
    try {
      (void)Documenter::UNITJSON(&image, src, mode > 0, r);
    } catch (const Platform::POINTERVIOLATION&) {
      // A unit whose own name or header cannot be read gets no document.
    }
  }
  return 0;
}
