// Fuzz target: the decoded model and the interface text of an arbitrary
// unit image of 1 byte up to the largest its signature's format allows.
// Both must end without a crash or a sanitizer report, whatever the links
// in the image say, and soon: an input whose model and text take more than
// a time limit of processor time (100 ms, or TPULENS_FUZZ_INTERFACE_MS
// milliseconds) is a fault, reported with its time. The slowest real unit
// takes some 40 ms in a fuzzing build; libFuzzer's own -timeout counts
// whole seconds only. Other units are looked for in a directory that does
// not exist.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "model/resolver.h"
#include "model/unit_model.h"
#include "unitimage/image_access.h"
#include "views/pascal/interface_text.h"

namespace {

double TIMELIMITMS() {
  const char* text = std::getenv("TPULENS_FUZZ_INTERFACE_MS");
  double ms = text != nullptr ? std::atof(text) : 0;
  return ms > 0 ? ms : 100;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE == 0 || SIZE > UnitImage::IMAGESIZELIMIT(DATA, SIZE)) return 0;
  static const double limit = TIMELIMITMS();
  static Model::RESOLVER resolver = Model::MAKERESOLVER("/nonexistent", "");
  const std::clock_t start = std::clock();
  Model::UNITMODEL m = Model::BUILDMODEL(DATA, static_cast<uint32_t>(SIZE));
  // As in batch mode, a unit whose dictionary is not decoded (no name) gets
  // no interface.
  if (!m.NAME.empty())
    (void)Documenter::INTERFACETEXT(m, resolver, Documenter::INTERFACESOURCE{"FUZZ.TPU", "/nonexistent", ""});
  const double ms = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  if (ms > limit) {
    std::fprintf(stderr, "fuzz_interface: an input of %zu bytes took %.0f ms (limit %.0f ms)\n", SIZE, ms, limit);
    std::abort();
  }
  return 0;
}
