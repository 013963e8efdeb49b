// Fuzz target: the decoded model and the interface text of an arbitrary
// unit image of 1 to 65535 bytes. Both must end (bounded work) without a
// crash or a sanitizer report, whatever the links in the image say. Other
// units are looked for in a directory that does not exist.
#include <cstddef>
#include <cstdint>

#include "model/resolver.h"
#include "model/unit_model.h"
#include "views/pascal/interface_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE == 0 || SIZE > 65535) return 0;
  static Model::RESOLVER resolver = Model::MAKERESOLVER("/nonexistent", "");
  Model::UNITMODEL m = Model::BUILDMODEL(DATA, static_cast<uint32_t>(SIZE));
  (void)Documenter::INTERFACETEXT(m, resolver, Documenter::INTERFACESOURCE{"FUZZ.TPU", "/nonexistent", ""});
  return 0;
}
