// Fuzz target: the whole documenting run over an arbitrary unit image of 1
// byte up to the largest its signature's format allows (65 535 bytes for
// TP 5.5 and unknown signatures, 327 680 for TP 6.0, 393 216 for TP 7.0).
// Each input gets one of five runs, chosen by its size, so
// that a mutation that keeps the size keeps the run and a crash reproduces
// from its file alone: the dump, the disassembly, the annotated disassembly
// (no other unit is found: the resolver has no path to look in), and the
// JSON document without and with the instructions. A run may end normally
// or with the "Pointer Violation" stop; anything else (a crash, a sanitizer
// report, a hang, a listing that is not closed, a document that is not
// JSON, breaks the document schema or does not map every byte of the image
// once) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "driver/documenter.h"
#include "listing/listing_writer.h"
#include "model/resolver.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "tests/fuzz/document_check.h"
#include "views/listing/annotation.h"
#include "views/json/unit_json.h"
#include "unassembler/unassembler.h"
#include "unitimage/image_access.h"

namespace {

enum RUNKIND { RUN_DUMP, RUN_DISASSEMBLY, RUN_ANNOTATED, RUN_JSON, RUN_JSONCODE, RUNKINDS };

void REQUIRE(bool HOLDS, const char* WHAT) {
  if (HOLDS) return;
  std::fprintf(stderr, "fuzz_document: %s\n", WHAT);
  std::abort();
}

// A run ends with the listing closed, the Pointer Violation stop too: its
// last byte is the end-of-file character.
void DOCUMENTRUN(UnitImage::UNITIMAGE& IMAGE, RUNKIND KIND) {
  // One string for every run: its room is kept, so a run does not grow it
  // again, and the text reaches it in large pieces.
  static std::string listing;
  listing.clear();
  static auto writer = std::make_unique<ListingWriter::TEXTWRITER>();
  ListingWriter::OPENTXTSTRING(*writer, &listing, 60, 80, true);
  if (KIND == RUN_ANNOTATED) {
    Model::RESOLVER resolver = Model::MAKERESOLVER("", "");
    Model::UNITMODEL m = Model::BUILDMODEL(IMAGE, Model::MP_ALL);
    Annotation::NOTES notes;
    try {
      notes = Annotation::BUILDNOTES(m, resolver, "/nonexistent-directory");
    } catch (const Platform::POINTERVIOLATION&) {
      // A unit whose header cannot be read gets no listing, as in batch mode.
      ListingWriter::INITLISTINGWRITER(*writer);
      return;
    }
    (void)Documenter::DOCUMENTMODELRUN(*writer, m, true, &notes);
  } else {
    (void)Documenter::DOCUMENTIMAGERUN(*writer, &IMAGE, KIND != RUN_DUMP);
  }
  ListingWriter::INITLISTINGWRITER(*writer);
  REQUIRE(!listing.empty() && listing.back() == ListingWriter::CTL_EOF, "the listing does not end with its end-of-file character");
}

// The JSON document is whole and valid whatever the image holds.
void JSONRUN(UnitImage::UNITIMAGE& IMAGE, RUNKIND KIND) {
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  Documenter::JSONSOURCE src;
  src.HOMEDIR = "/nonexistent-directory";
  std::string doc;
  try {
    doc = Documenter::UNITJSON(Model::BUILDMODEL(IMAGE, Model::MP_ALL), src, KIND == RUN_JSONCODE, r);
  } catch (const Platform::POINTERVIOLATION&) {
    // A unit whose own name or header cannot be read gets no document.
    return;
  }
  REQUIRE(doc.size() >= 3 && doc.front() == '{' && doc.compare(doc.size() - 2, 2, "}\n") == 0,
          "the JSON document is not one whole object");
  FuzzCheck::REQUIREVALIDDOCUMENT(doc, IMAGE.SIZ);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  Platform::SETCONSOLEMODE(Platform::CONSOLE_SILENT);
  const auto kind = static_cast<RUNKIND>(SIZE % RUNKINDS);
  UnitImage::UNITIMAGE image{nullptr, 0};
  // An empty image, or one larger than its format allows, is not documented.
  if (!Documenter::STARTIMAGERUN(DATA, SIZE, image)) return 0;
  if (kind == RUN_JSON || kind == RUN_JSONCODE) {
    JSONRUN(image, kind);
  } else {
    DOCUMENTRUN(image, kind);
  }
  return 0;
}
